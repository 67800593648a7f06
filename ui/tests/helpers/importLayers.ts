// The interface's floors and the rule between them: a module imports only from its own floor or
// the ones below, and no chain of imports leads back to where it started. Read from the source
// text, so a new file is held to the rule before anything runs it.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, posix, relative } from 'node:path'

/**
 * Lowest first. Assets (the language files, the style sheets) import nothing; the root files
 * (main.ts, App.vue) sit on top and may import anything.
 */
export const FLOORS = ['assets', 'platform', 'app', 'stores', 'composables', 'components', 'views', 'shell', 'root'] as const
export type Floor = (typeof FLOORS)[number]

const FOLDER_FLOORS: Record<string, Floor> = {
  locales: 'assets',
  styles: 'assets',
  platform: 'platform',
  app: 'app',
  stores: 'stores',
  composables: 'composables',
  components: 'components',
  views: 'views',
  shell: 'shell',
}

/** The floor of a path relative to src/; null for a folder that has none yet. */
export function floorOf(path: string): Floor | null {
  const parts = path.split('/')
  if (parts.length === 1) return 'root'
  return FOLDER_FLOORS[parts[0]] ?? null
}

const SPECIFIER = /\bfrom\s*['"]([^'"]+)['"]|\bimport\s*['"]([^'"]+)['"]|\bimport\(\s*['"]([^'"]+)['"]\s*\)/g

/** The script of a source file without its comments (a .vue file's <script> blocks only). */
function scriptText(path: string, text: string): string {
  const code = path.endsWith('.vue')
    ? [...text.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g)].map((m) => m[1]).join('\n')
    : text
  return code.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '')
}

/** Each module's relative imports, resolved to paths of the tree. */
export function importGraph(files: Record<string, string>): Map<string, string[]> {
  const graph = new Map<string, string[]>()
  for (const [path, text] of Object.entries(files)) {
    if (!/\.(ts|vue)$/.test(path)) continue
    const targets: string[] = []
    for (const match of scriptText(path, text).matchAll(SPECIFIER)) {
      const spec = match[1] ?? match[2] ?? match[3]
      if (!spec.startsWith('.')) continue
      const base = posix.normalize(posix.join(posix.dirname(path), spec))
      const target = [base, `${base}.ts`, `${base}.vue`, `${base}/index.ts`].find((c) => c in files)
      if (target !== undefined && !targets.includes(target)) targets.push(target)
    }
    graph.set(path, targets)
  }
  return graph
}

/** Every import chain that comes back to its start, each as the modules it passes (Tarjan). */
export function importCycles(graph: Map<string, string[]>): string[][] {
  const index = new Map<string, number>()
  const low = new Map<string, number>()
  const stack: string[] = []
  const onStack = new Set<string>()
  const cycles: string[][] = []
  let next = 0
  const visit = (node: string): void => {
    index.set(node, next)
    low.set(node, next)
    next++
    stack.push(node)
    onStack.add(node)
    for (const target of graph.get(node) ?? []) {
      if (!index.has(target)) {
        visit(target)
        low.set(node, Math.min(low.get(node)!, low.get(target)!))
      } else if (onStack.has(target)) {
        low.set(node, Math.min(low.get(node)!, index.get(target)!))
      }
    }
    if (low.get(node) !== index.get(node)) return
    const component: string[] = []
    let member: string
    do {
      member = stack.pop()!
      onStack.delete(member)
      component.push(member)
    } while (member !== node)
    if (component.length > 1 || (graph.get(node) ?? []).includes(node)) cycles.push(component.sort())
  }
  for (const node of [...graph.keys()].sort()) if (!index.has(node)) visit(node)
  return cycles
}

/** What breaks the rule, one line each: modules outside any floor, imports that go up, cycles. */
export function layerViolations(files: Record<string, string>): string[] {
  const problems: string[] = []
  const graph = importGraph(files)
  for (const [from, targets] of graph) {
    const fromFloor = floorOf(from)
    if (fromFloor === null) {
      problems.push(`${from}: in no floor (${FLOORS.join(' < ')})`)
      continue
    }
    for (const to of targets) {
      const toFloor = floorOf(to)
      if (toFloor !== null && FLOORS.indexOf(toFloor) > FLOORS.indexOf(fromFloor))
        problems.push(`${from} (${fromFloor}) imports ${to} (${toFloor}) from a higher floor`)
    }
  }
  for (const cycle of importCycles(graph)) problems.push(`import cycle: ${cycle.join(' -> ')}`)
  return problems
}

/** The text of every file under `root`, by its path relative to it. */
export function readTree(root: string): Record<string, string> {
  const files: Record<string, string> = {}
  const walk = (dir: string): void => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name)
      if (statSync(path).isDirectory()) walk(path)
      else files[relative(root, path).split('\\').join('/')] = readFileSync(path, 'utf8')
    }
  }
  walk(root)
  return files
}

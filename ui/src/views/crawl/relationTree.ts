// The site relation tree: the workbench's rows arranged by the page each was found on. Keys ignore
// letter case and trailing slashes, so a parent written either way finds its page. The walk shows
// every key once, which also cuts cycles of parents.
export interface TreeSourceRow {
  url?: string
  parent_url?: string
  status_code?: number
}

export interface TreeModel<R extends TreeSourceRow = TreeSourceRow> {
  /** Each key's row (a later row with the same key replaces an earlier one). */
  rows: Map<string, R>
  /** Keys in the order in which they first appear in the rows. */
  order: string[]
  /** Each key's parent key; '' when its row names no parent. */
  parents: Map<string, string>
  /** Keys of the rows found on a key, in row order (a key of two rows is listed twice). */
  children: Map<string, string[]>
  roots: string[]
}

export interface VisibleNode {
  key: string
  url: string
  depth: number
  hasChildren: boolean
  childCount: number
}

/** A URL's key: trimmed, trailing slashes removed, lower case; null for the empty text. */
export function treeKey(url: unknown): string | null {
  if (typeof url !== 'string') return null
  const key = url.trim().replace(/\/+$/, '').toLowerCase()
  return key === '' ? null : key
}

export function buildTreeModel<R extends TreeSourceRow>(list: readonly R[]): TreeModel<R> {
  const rows = new Map<string, R>()
  const order: string[] = []
  for (const row of list) {
    const key = treeKey(row.url)
    if (key === null) continue
    if (!rows.has(key)) order.push(key)
    rows.set(key, row)
  }
  const parents = new Map<string, string>()
  for (const [key, row] of rows) parents.set(key, treeKey(row.parent_url) ?? '')
  const children = new Map<string, string[]>()
  for (const row of list) {
    const key = treeKey(row.url)
    const parent = treeKey(row.parent_url)
    if (key === null || parent === null) continue
    const siblings = children.get(parent)
    if (siblings) siblings.push(key)
    else children.set(parent, [key])
  }
  const roots: string[] = []
  const rooted = new Set<string>()
  for (const row of list) {
    const key = treeKey(row.url)
    if (key === null || rooted.has(key)) continue
    const parent = parents.get(key) ?? ''
    if (parent === '' || !rows.has(parent)) {
      rooted.add(key)
      roots.push(key)
    }
  }
  return { rows, order, parents, children, roots }
}

/** The rows on screen: depth first from every root, into the children of expanded keys only. */
export function visibleNodes(model: TreeModel, expanded: ReadonlySet<string>): VisibleNode[] {
  const out: VisibleNode[] = []
  const shown = new Set<string>()
  // An explicit stack: a chain of pagination pages can be thousands of levels deep.
  const stack: Array<[string, number]> = []
  for (let i = model.roots.length - 1; i >= 0; i--) stack.push([model.roots[i], 0])
  while (stack.length > 0) {
    const [key, depth] = stack.pop()!
    if (shown.has(key)) continue
    shown.add(key)
    const kids = model.children.get(key) ?? []
    out.push({ key, url: model.rows.get(key)?.url ?? key, depth, hasChildren: kids.length > 0, childCount: kids.length })
    if (kids.length > 0 && expanded.has(key)) for (let i = kids.length - 1; i >= 0; i--) stack.push([kids[i], depth + 1])
  }
  return out
}

/** A key and its ancestors, from the key up, stopping at a repeat or an empty parent. */
export function ancestry(model: TreeModel, url: string): string[] {
  const chain: string[] = []
  let key = treeKey(url)
  const seen = new Set<string>()
  while (key !== null && key !== '' && !seen.has(key)) {
    seen.add(key)
    chain.push(key)
    key = model.parents.get(key) ?? null
  }
  return chain
}

/** Adds a URL's key and those of all its ancestors to the expanded set. */
export function expandPath(model: TreeModel, url: string, expanded: Set<string>): void {
  for (const key of ancestry(model, url)) expanded.add(key)
}

/** The first node, in order of first appearance, whose URL holds the text in any letter case. */
export function searchTree(model: TreeModel, text: string): string | null {
  const needle = text.trim().toLowerCase()
  if (needle === '') return null
  for (const key of model.order) {
    const url = model.rows.get(key)?.url ?? ''
    if (url.toLowerCase().includes(needle)) return url
  }
  return null
}

const LABEL_LIMIT = 64

/** Host, path and query of a URL (the text itself when it does not parse), cut at 64 characters. */
export function displayLabel(url: string): string {
  let label: string
  try {
    const parsed = new URL(url)
    label = parsed.host + parsed.pathname + parsed.search
  } catch {
    label = url
  }
  return label.length > LABEL_LIMIT ? `${label.slice(0, LABEL_LIMIT)}…` : label
}

/** The chain from the top ancestor down to the focused node, each with its URL (its key without a row). */
export function breadcrumb(model: TreeModel, focusedUrl: string): Array<{ key: string; url: string }> {
  return ancestry(model, focusedUrl)
    .reverse()
    .map((key) => ({ key, url: model.rows.get(key)?.url ?? key }))
}

/** The style class of a status: below 300, below 400, below 500, other; none without a row. */
export function statusClass(status: unknown): 'ok' | 'redirect' | 'client' | 'server' | 'none' {
  if (typeof status !== 'number') return 'none'
  if (status < 300) return 'ok'
  if (status < 400) return 'redirect'
  if (status < 500) return 'client'
  return 'server'
}

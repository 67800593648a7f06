// Assembles the document editor's library folder, public/libs/editor-external/, from the locked
// npm packages, so that the editor loads KaTeX, Mermaid, Plyr, ECharts and its file icons from
// the interface itself instead of a public CDN. The editor asks for `${cdnUrl}/libs/<name>/…`
// and `${cdnUrl}/icons/file/<type>.svg`. Run before every build; copies only what changed.
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs'
import { dirname, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = dirname(dirname(fileURLToPath(import.meta.url)))
const target = join(root, 'public', 'libs', 'editor-external')

/** The folder of an installed package: the interface's own dependencies, as npm ci placed them. */
function packageDir(name) {
  const dir = join(root, 'node_modules', name)
  if (!existsSync(join(dir, 'package.json'))) throw new Error(`${name} is not installed: run npm ci in ui/`)
  return dir
}

/** [source file, file inside the target folder] */
const files = []
const add = (pkg, from, to) => files.push([join(packageDir(pkg), from), to])

add('katex', 'dist/katex.min.js', 'libs/katex/katex.min.js')
add('katex', 'dist/katex.min.css', 'libs/katex/katex.min.css')
for (const font of readdirSync(join(packageDir('katex'), 'dist/fonts')).filter((f) => f.endsWith('.woff2')))
  add('katex', `dist/fonts/${font}`, `libs/katex/fonts/${font}`)
add('mermaid', 'dist/mermaid.min.js', 'libs/mermaid/mermaid.min.js')
for (const name of ['plyr.css', 'plyr.svg']) add('plyr', `dist/${name}`, `libs/plyr/${name}`)
add('echarts', 'dist/echarts.min.js', 'libs/echarts/echarts.min.js')
const icons = join(packageDir('@umoteam/editor-external'), 'icons/file')
for (const icon of readdirSync(icons).filter((f) => f.endsWith('.svg')))
  files.push([join(icons, icon), `icons/file/${icon}`])

// The video player fetches its control icons from its public CDN unless told otherwise, and the
// editor does not tell it: its default is pointed at the copy above (relative to the page).
const PLYR_CDN_ICONS = /iconUrl:"https:\/\/cdn\.plyr\.io\/[^"]*\/plyr\.svg"/
const plyrScript = readFileSync(join(packageDir('plyr'), 'dist/plyr.min.js'), 'utf8')
if (!PLYR_CDN_ICONS.test(plyrScript)) throw new Error('plyr.min.js no longer names its icon sprite as expected: check the player icons')
const localPlyr = plyrScript.replace(PLYR_CDN_ICONS, 'iconUrl:"libs/editor-external/libs/plyr/plyr.svg"')
const plyrDest = join(target, 'libs/plyr/plyr.min.js')
mkdirSync(dirname(plyrDest), { recursive: true })
if (!existsSync(plyrDest) || readFileSync(plyrDest, 'utf8') !== localPlyr) writeFileSync(plyrDest, localPlyr)

let copied = 0
for (const [source, inside] of files) {
  const dest = join(target, inside)
  const from = statSync(source)
  if (existsSync(dest)) {
    const to = statSync(dest)
    if (to.size === from.size && to.mtimeMs >= from.mtimeMs) continue
  }
  mkdirSync(dirname(dest), { recursive: true })
  copyFileSync(source, dest)
  copied++
}
console.log(`editor libraries: ${files.length + 1} files in ${relative(root, target)} (${copied} copied)`)

// A page's source made safe to hand to the browser's HTML parser. Thousands of nested elements
// cost the parser time that grows with the square of the depth (each start tag looks through the
// open elements): 20,000 nested <div>s held the window for seconds. The browser keeps no tree
// deeper than a few hundred levels anyway, so tags below that depth are left out (their text
// stays). A page within the depth is returned as it is.

/** The deepest nesting kept; the browser's own tree stops at 512 levels. */
export const MAX_NESTING = 512

const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source', 'track', 'wbr', 'keygen', 'frame'])
// Ended by the next sibling's start without an end tag of their own: they never nest deeply.
const OPTIONAL_END = new Set(['p', 'li', 'dt', 'dd', 'option', 'optgroup', 'tr', 'td', 'th', 'tbody', 'thead', 'tfoot', 'colgroup', 'caption', 'rb', 'rt', 'rp', 'rtc', 'html', 'head', 'body'])
// Their content is text up to their own end tag.
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes'])

const TAG_NAME = /^<(\/?)([a-zA-Z][a-zA-Z0-9-]*)/

/** The source with every tag below `maxDepth` nested elements left out; one pass over it. */
export function capNesting(html: string, maxDepth = MAX_NESTING): string {
  const lower = html.toLowerCase()
  const kept: string[] = []
  let copiedTo = 0
  let depth = 0
  let gt = -1
  let i = 0
  for (;;) {
    const lt = html.indexOf('<', i)
    if (lt < 0) break
    if (html.startsWith('<!--', lt)) {
      const end = html.indexOf('-->', lt + 4)
      if (end < 0) break
      i = end + 3
      continue
    }
    if (gt < lt) gt = html.indexOf('>', lt)
    if (gt < 0) break
    const tag = TAG_NAME.exec(html.slice(lt, Math.min(gt + 1, lt + 80)))
    if (!tag) {
      i = lt + 1
      continue
    }
    const closing = tag[1] === '/'
    const name = tag[2].toLowerCase()
    let next = gt + 1
    if (!closing && RAW_TEXT.has(name)) {
      const end = lower.indexOf(`</${name}`, next)
      next = end < 0 ? html.length : end
    }
    if (!VOID.has(name) && !OPTIONAL_END.has(name) && !(html[gt - 1] === '/' && !closing)) {
      const deep = closing ? depth > maxDepth : depth + 1 > maxDepth
      depth = closing ? Math.max(0, depth - 1) : depth + 1
      if (deep && !RAW_TEXT.has(name)) {
        kept.push(html.slice(copiedTo, lt))
        copiedTo = gt + 1
      }
    }
    i = next
  }
  if (kept.length === 0) return html
  kept.push(html.slice(copiedTo))
  return kept.join('')
}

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

// Read where a tag opens, without copying the rest of the page.
const TAG_NAME = /<(\/?)([a-zA-Z][a-zA-Z0-9-]*)/y

/** The source with every tag below `maxDepth` nested elements left out; one pass over it. */
export function capNesting(html: string, maxDepth = MAX_NESTING): string {
  const steps = capNestingSteps(html, maxDepth)
  for (let step = steps.next(); ; step = steps.next()) if (step.done) return step.value
}

/** Tags read between two pauses of capNestingSteps. */
export const TAGS_PER_STEP = 10000

/**
 * capNesting with a pause every few thousand tags: a page of tens of thousands of nested tags
 * took the window a tenth of a second to cut.
 */
export function* capNestingSteps(html: string, maxDepth = MAX_NESTING): Generator<void, string> {
  const kept: string[] = []
  // Where each raw-text element's end tag is looked for, in any letter case.
  const closers = new Map<string, RegExp>()
  let copiedTo = 0
  let depth = 0
  let gt = -1
  let i = 0
  for (let tags = 1; ; tags++) {
    if (tags % TAGS_PER_STEP === 0) yield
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
    TAG_NAME.lastIndex = lt
    const tag = TAG_NAME.exec(html)
    if (!tag) {
      i = lt + 1
      continue
    }
    const closing = tag[1] === '/'
    const name = tag[2].toLowerCase()
    let next = gt + 1
    if (!closing && RAW_TEXT.has(name)) {
      let closer = closers.get(name)
      if (!closer) closers.set(name, (closer = new RegExp(`</${name}`, 'ig')))
      closer.lastIndex = next
      const end = closer.exec(html)
      next = end === null ? html.length : end.index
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

/** Characters handed to the parser at a time. */
export const PARSE_PIECE = 32 * 1024
/** The parser keeps going while a task has run for less than this many milliseconds. */
export const PARSE_BUDGET_MS = 30

/** Resolves in a later task, so the window draws and takes input before the next slice. */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0))
}

/**
 * The page parsed as DOMParser parses it (scripts never run, nothing is loaded), tags below the
 * kept depth left out, but fed to the parser a piece at a time with a pause whenever a task has
 * run for a while: one parse of a 1 MB page held the window for a quarter of a second. The
 * engine's parser takes written input incrementally, so the tree is the one a single parse makes.
 * Null once `stillWanted` says no.
 */
export async function parseHtmlInSlices(
  html: string,
  stillWanted: () => boolean = () => true,
  pause: () => Promise<void> = nextTask,
  piece = PARSE_PIECE,
): Promise<Document | null> {
  // The cut of a large page is a slice of its own, or several for a page of many tags.
  const steps = capNestingSteps(html)
  let step = steps.next()
  for (; !step.done; step = steps.next()) {
    await pause()
    if (!stillWanted()) return null
  }
  const source = step.value
  await pause()
  if (!stillWanted()) return null
  const doc = document.implementation.createHTMLDocument('')
  doc.open()
  let sliceStart = performance.now()
  for (let at = 0; at < source.length; ) {
    let end = Math.min(source.length, at + piece)
    const last = source.charCodeAt(end - 1)
    if (end < source.length && last >= 0xd800 && last <= 0xdbff) end += 1
    doc.write(source.slice(at, end))
    at = end
    if (at < source.length && performance.now() - sliceStart >= PARSE_BUDGET_MS) {
      await pause()
      if (!stillWanted()) {
        doc.close()
        return null
      }
      sliceStart = performance.now()
    }
  }
  doc.close()
  return doc
}

// A site's post edited in place. The document editor holds only paragraphs, headings and lists in
// its own model: block comments and their attributes, shortcodes, figures, classes and character
// references would not survive a round trip through it. So a post is split into its blocks (the
// block editor's comment delimiters, or for classic content its top-level elements and paragraphs),
// the editor gets the blocks it can hold, each marked with its place, and every other block as a
// protected island it shows but cannot change. Saving rebuilds the post from its own bytes: a block
// the user did not touch comes back as it was, a changed text is written into the block's own
// markup, and only a block whose structure the user changed is taken from the editor, when the
// editor held all of it. Anything else is refused rather than written damaged.

/** The mark of an editable block on the editor's nodes, and of an island. */
export const SEGMENT_ATTRIBUTE = 'data-qv-seg'
export const ISLAND_ATTRIBUTE = 'data-qv-island'

export interface Segment {
  /** The block's exact text in the post: head + body + tail. */
  head: string
  body: string
  tail: string
  /** Block name ("core/paragraph"), element name ("p") or "text", "shortcode", "comment", "html". */
  name: string
  editable: boolean
  /** A paragraph of classic text without its own element: the editor sees it inside a <p>. */
  wrapped: boolean
}

export interface PostDocument {
  segments: Segment[]
  /** gaps[i]: the white space before segments[i]; gaps[segments.length]: after the last. */
  gaps: string[]
  /** The post is written in blocks: new content the user adds becomes blocks too. */
  blocks: boolean
}

/** A change the editor cannot make without damaging the block `name`. */
export class EditRefused extends Error {
  constructor(readonly block: string) {
    super(`edit refused: ${block}`)
  }
}

/** How a block is named to the user: "image", "gallery", "shortcode", "paragraph", "<figure>". */
export function blockLabel(name: string): string {
  if (name.startsWith('core/')) return name.slice('core/'.length)
  if (name === 'text') return 'paragraph'
  if (name === 'shortcode' || name === 'comment' || name === 'html' || name.includes('/')) return name
  return `<${name}>`
}

const raw = (s: Segment) => s.head + s.body + s.tail

// The block grammar's delimiter: <!-- wp:name {json} --> / <!-- /wp:name --> / <!-- wp:name /-->.
const DELIMITER = /<!--\s+(\/)?wp:([a-z][a-z0-9_-]*\/)?([a-z][a-z0-9_-]*)\s+(\{[\s\S]*?\}\s+)?(\/)?-->/g

const EDITABLE_BLOCKS = new Set(['core/paragraph', 'core/heading', 'core/list'])
const EDITABLE_ELEMENTS = new Set(['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol'])
const BLOCK_ELEMENTS = new Set([
  'address', 'article', 'aside', 'audio', 'blockquote', 'canvas', 'details', 'div', 'dl', 'embed', 'fieldset',
  'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'iframe', 'li',
  'main', 'math', 'nav', 'noscript', 'object', 'ol', 'p', 'pre', 'script', 'section', 'select', 'style', 'svg',
  'table', 'template', 'textarea', 'ul', 'video',
])
const VOID_ELEMENTS = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr',
])
// Elements whose content is not markup: a tag inside them is text.
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title'])
const SHORTCODE = /\[\/?[a-zA-Z][\w-]*(?:\s[^\]]*)?\/?\]/

// A tag (attribute values may hold ">" inside quotes), a comment, or a CDATA-like bogus comment.
const MARKUP = /<!--[\s\S]*?(?:-->|$)|<\/?([a-zA-Z][^\s/>]*)(?:[^>"']|"[^"]*"|'[^']*')*>/g

interface Token {
  start: number
  end: number
  /** Lower-case element name; '' for a comment. */
  name: string
  closing: boolean
  selfClosing: boolean
}

function tokens(html: string): Token[] {
  const out: Token[] = []
  MARKUP.lastIndex = 0
  for (let m = MARKUP.exec(html); m; m = MARKUP.exec(html)) {
    const text = m[0]
    const name = (m[1] ?? '').toLowerCase()
    out.push({ start: m.index, end: m.index + text.length, name, closing: text.startsWith('</'), selfClosing: text.endsWith('/>') })
    if (name && RAW_TEXT.has(name) && !text.startsWith('</')) {
      const close = html.toLowerCase().indexOf(`</${name}`, MARKUP.lastIndex)
      MARKUP.lastIndex = close < 0 ? html.length : close
    }
  }
  return out
}

function isBlank(text: string): boolean {
  return /^\s*$/.test(text)
}

/** Splits freeform HTML into top-level units, with the white space between them. */
function splitFreeform(html: string, into: PostDocument): void {
  const all = tokens(html)
  let pos = 0
  let runStart = 0
  const pushUnit = (head: string, body: string, tail: string, name: string, editable: boolean, wrapped: boolean) => {
    into.segments.push({ head, body, tail, name, editable, wrapped })
    into.gaps.push('')
  }
  const addGap = (text: string) => {
    into.gaps[into.gaps.length - 1] += text
  }
  // Classic text between elements: paragraphs apart at blank lines, as the site renders them.
  const flushRun = (end: number) => {
    const run = html.slice(runStart, end)
    const pieces = run.split(/(\n[ \t]*\n\s*)/)
    for (let i = 0; i < pieces.length; i++) {
      const piece = pieces[i]
      if (i % 2 === 1 || isBlank(piece)) {
        addGap(piece)
        continue
      }
      const lead = piece.match(/^\s*/)![0]
      const trail = piece.match(/\s*$/)![0]
      addGap(lead)
      const body = piece.slice(lead.length, piece.length - trail.length)
      const shortcode = SHORTCODE.test(body)
      pushUnit('', body, '', shortcode ? 'shortcode' : 'text', !shortcode, true)
      addGap(trail)
    }
  }
  for (let i = 0; i < all.length; i++) {
    const t = all[i]
    if (t.start < pos) continue
    const comment = t.name === ''
    if (!comment && (t.closing || !BLOCK_ELEMENTS.has(t.name))) continue
    flushRun(t.start)
    if (comment) {
      pushUnit('', html.slice(t.start, t.end), '', 'comment', false, false)
      pos = runStart = t.end
      continue
    }
    // The element up to its matching end tag; an unclosed one takes the rest.
    let end = html.length
    if (VOID_ELEMENTS.has(t.name) || t.selfClosing) end = t.end
    else {
      let depth = 0
      for (let j = i; j < all.length; j++) {
        const u = all[j]
        if (u.name !== t.name || u.selfClosing) continue
        depth += u.closing ? -1 : 1
        if (depth === 0) {
          end = u.end
          break
        }
      }
    }
    const body = html.slice(t.start, end)
    const editable = EDITABLE_ELEMENTS.has(t.name) && isClosedElement(body, t.name) && !SHORTCODE.test(body)
    pushUnit('', body, '', t.name, editable, false)
    pos = runStart = end
  }
  flushRun(html.length)
}

function isClosedElement(body: string, name: string): boolean {
  return new RegExp(`</${name}\\s*>$`, 'i').test(body)
}

/** The post's blocks; a post whose delimiters do not pair up is one protected block. */
export function splitPost(content: string): PostDocument {
  const doc: PostDocument = { segments: [], gaps: [''], blocks: false }
  const found: Array<{ start: number; end: number; closer: boolean; void: boolean; name: string }> = []
  DELIMITER.lastIndex = 0
  for (let m = DELIMITER.exec(content); m; m = DELIMITER.exec(content))
    found.push({ start: m.index, end: m.index + m[0].length, closer: !!m[1], void: !!m[5], name: (m[2] ?? 'core/') + m[3] })
  if (found.length === 0) {
    splitFreeform(content, doc)
    return finish(doc)
  }
  doc.blocks = true
  let pos = 0
  let k = 0
  while (k < found.length) {
    const open = found[k]
    if (open.closer) return wholeIsland(content)
    if (open.start > pos) splitFreeform(content.slice(pos, open.start), doc)
    if (open.void) {
      doc.segments.push({ head: content.slice(open.start, open.end), body: '', tail: '', name: open.name, editable: false, wrapped: false })
      doc.gaps.push('')
      pos = open.end
      k++
      continue
    }
    // Its closer: the first one that brings the nesting back to zero.
    let depth = 0
    let close = -1
    for (let j = k; j < found.length; j++) {
      if (found[j].void) continue
      depth += found[j].closer ? -1 : 1
      if (depth === 0) {
        close = j
        break
      }
    }
    if (close < 0 || found[close].name !== open.name) return wholeIsland(content)
    const inner = content.slice(open.end, found[close].start)
    const lead = inner.match(/^\s*/)![0]
    const trail = inner.length > lead.length ? inner.match(/\s*$/)![0] : ''
    const body = inner.slice(lead.length, inner.length - trail.length)
    const element = /^<([a-zA-Z][a-zA-Z0-9]*)/.exec(body)?.[1]?.toLowerCase() ?? ''
    const single = element !== '' && isSingleElement(body, element)
    doc.segments.push({
      head: content.slice(open.start, open.end) + lead,
      body,
      tail: trail + content.slice(found[close].start, found[close].end),
      name: open.name,
      editable: EDITABLE_BLOCKS.has(open.name) && single && EDITABLE_ELEMENTS.has(element) && !SHORTCODE.test(body),
      wrapped: false,
    })
    doc.gaps.push('')
    pos = found[close].end
    k = close + 1
  }
  if (pos < content.length) splitFreeform(content.slice(pos), doc)
  return finish(doc)
}

function isSingleElement(body: string, name: string): boolean {
  const probe: PostDocument = { segments: [], gaps: [''], blocks: false }
  // Inner block delimiters (a list's items) are markup of the block itself here.
  splitFreeform(body.replace(DELIMITER, (d) => ' '.repeat(d.length)), probe)
  return probe.segments.length === 1 && probe.segments[0].name === name && isClosedElement(body, name)
}

function wholeIsland(content: string): PostDocument {
  const lead = content.match(/^\s*/)![0]
  const trail = content.length > lead.length ? content.match(/\s*$/)![0] : ''
  const body = content.slice(lead.length, content.length - trail.length)
  return { segments: [{ head: '', body, tail: '', name: 'html', editable: false, wrapped: false }], gaps: [lead, trail], blocks: true }
}

function finish(doc: PostDocument): PostDocument {
  // Units split off a block's freeform neighbours may leave an empty gap list entry at the end.
  while (doc.gaps.length < doc.segments.length + 1) doc.gaps.push('')
  return doc
}

/** The post as it was: every block and gap in order (the identity of splitPost). */
export function joinPost(doc: PostDocument): string {
  return doc.segments.map((s, i) => doc.gaps[i] + raw(s)).join('') + doc.gaps[doc.segments.length]
}

function escapeAttribute(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
}

function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\u00a0/g, '&nbsp;')
}

/** A short look at a protected block: its source, cut after a few lines. */
function islandSummary(s: Segment): string {
  const text = raw(s).trim()
  return text.length > 400 ? text.slice(0, 400) + '…' : text
}

/** The addresses of a protected block's first few images, shown small in its island. */
function islandImages(s: Segment): string[] {
  if (!s.body.includes('<img')) return []
  return Array.from(fragment(s.body).querySelectorAll('img'))
    .map((img) => img.getAttribute('src') ?? '')
    .filter((src) => src !== '' && !src.startsWith('data:'))
    .slice(0, 4)
}

/** What the editor is given: the editable blocks marked with their place, islands in between. */
export function editorHtml(doc: PostDocument, islandLabel: (name: string) => string): string {
  return doc.segments
    .map((s, i) => {
      if (!s.editable) {
        const images = islandImages(s)
          .map((src) => `<img src="${escapeAttribute(src)}" alt="">`)
          .join('')
        return (
          `<div ${ISLAND_ATTRIBUTE}="${i}" data-label="${escapeAttribute(islandLabel(s.name))}">` +
          `<pre>${escapeAttribute(islandSummary(s))}</pre>${images}</div>`
        )
      }
      if (s.wrapped) return `<p ${SEGMENT_ATTRIBUTE}="${i}">${s.body}</p>`
      return s.body.replace(/^<([a-zA-Z][a-zA-Z0-9]*)/, `<$1 ${SEGMENT_ATTRIBUTE}="${i}"`)
    })
    .join('')
}

// ---- reading the editor's HTML back ----

interface Group {
  seg: number | null
  island: boolean
  nodes: Node[]
}

function fragment(html: string): DocumentFragment {
  const template = document.createElement('template')
  template.innerHTML = html
  return template.content
}

function markOf(node: Node): { seg: number | null; island: boolean } {
  if (!(node instanceof Element)) return { seg: null, island: false }
  const island = node.getAttribute(ISLAND_ATTRIBUTE)
  if (island !== null && /^\d+$/.test(island)) return { seg: Number(island), island: true }
  const seg = node.getAttribute(SEGMENT_ATTRIBUTE)
  return { seg: seg !== null && /^\d+$/.test(seg) ? Number(seg) : null, island: false }
}

/** The editor's top-level nodes, consecutive ones of the same block together. */
function groups(html: string): Group[] {
  const out: Group[] = []
  for (const node of Array.from(fragment(html).childNodes)) {
    if (node.nodeType === Node.TEXT_NODE && isBlank(node.textContent ?? '')) continue
    if (node.nodeType === Node.COMMENT_NODE) continue
    const { seg, island } = markOf(node)
    // The empty paragraph the editor keeps at the end of its document (or one the user left) adds nothing.
    if (seg === null && node instanceof Element && node.localName === 'p' && isBlank(node.textContent ?? '') &&
        Array.from(node.children).every((child) => child.localName === 'br'))
      continue
    const last = out[out.length - 1]
    if (last && !island && !last.island && last.seg === seg) last.nodes.push(node)
    else out.push({ seg, island, nodes: [node] })
  }
  return out
}

function outer(nodes: Node[]): string {
  return nodes.map((n) => (n instanceof Element ? n.outerHTML : escapeText(n.textContent ?? ''))).join('')
}

/** The nodes' text in document order. */
function textOf(nodes: Node[]): string {
  return nodes.map((n) => n.textContent ?? '').join('')
}

/** The element structure and attributes, without the text. */
function skeleton(nodes: Node[]): string {
  const walk = (n: Node): string => {
    if (!(n instanceof Element)) return ''
    const attrs = Array.from(n.attributes)
      .map((a) => `${a.name}=${JSON.stringify(a.value)}`)
      .sort()
      .join(' ')
    return `<${n.localName} ${attrs}>${Array.from(n.childNodes).map(walk).join('')}</>`
  }
  return nodes.map(walk).join('')
}

interface RawChar {
  ch: string
  start: number
  end: number
}

let decoder: HTMLElement | null = null

function decodeReference(ref: string): string {
  decoder ??= document.createElement('div')
  decoder.innerHTML = ref
  return decoder.textContent ?? ref
}

/** The text characters of raw markup that are not white space, each with where it stands. */
function rawCharacters(html: string): RawChar[] {
  const out: RawChar[] = []
  const take = (from: number, to: number) => {
    const ref = /&(?:#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z][a-zA-Z0-9]*);?/g
    let i = from
    while (i < to) {
      ref.lastIndex = i
      const m = html[i] === '&' ? ref.exec(html) : null
      if (m && m.index === i && i + m[0].length <= to) {
        const decoded = decodeReference(m[0])
        for (const ch of decoded) if (!/\s/.test(ch) || ch === '\u00a0') out.push({ ch, start: i, end: i + m[0].length })
        i += m[0].length
        continue
      }
      const ch = html[i]
      if (!/\s/.test(ch) || ch === '\u00a0') out.push({ ch, start: i, end: i + 1 })
      i++
    }
  }
  let pos = 0
  for (const t of tokens(html)) {
    take(pos, t.start)
    pos = t.end
  }
  take(pos, html.length)
  return out
}

const isSpace = (ch: string) => /\s/.test(ch) && ch !== '\u00a0'

/**
 * The block's own markup with the editor's text change written into it: only the characters the
 * user changed are replaced, so references, attributes and comments around them stay as they
 * were. Null when the change is not a change of text alone, or the text cannot be matched.
 */
function patchText(body: string, before: Node[], after: Node[], wrapped: boolean): string | null {
  if (skeleton(before) !== skeleton(after)) return null
  const t1 = textOf(before)
  const t2 = textOf(after)
  const chars = rawCharacters(body)
  const shown = Array.from(t1).filter((ch) => !isSpace(ch))
  if (shown.join('') !== chars.map((c) => c.ch).join('')) return null
  // The changed stretch: what lies between the common beginning and end.
  let a = 0
  while (a < t1.length && a < t2.length && t1[a] === t2[a]) a++
  let z = 0
  while (z < t1.length - a && z < t2.length - a && t1[t1.length - 1 - z] === t2[t2.length - 1 - z]) z++
  const b = t1.length - z
  const replacement = t2.slice(a, t2.length - z)
  const shownBefore = (k: number) => Array.from(t1.slice(0, k)).filter((ch) => !isSpace(ch)).length
  // Where a position of the text stands in the markup: after the character before it, or before
  // the one after it when white space is between.
  const rootEnd = wrapped ? body.length : body.lastIndexOf('</')
  const place = (k: number, leaning: 'start' | 'end'): number => {
    const n = shownBefore(k)
    const prevIsText = k > 0 && !isSpace(t1[k - 1])
    const nextIsText = k < t1.length && !isSpace(t1[k])
    if (leaning === 'start') {
      if (prevIsText && n > 0) return chars[n - 1].end
      if (n < chars.length) return chars[n].start
      return chars.length > 0 ? chars[chars.length - 1].end : rootEnd
    }
    if (nextIsText && n < chars.length) return chars[n].start
    if (n > 0) return chars[n - 1].end
    return chars.length > 0 ? chars[0].start : rootEnd
  }
  const from = place(a, 'start')
  const to = b === a ? from : Math.max(from, place(b, 'end'))
  if (from < 0 || to < from) return null
  // Markup inside the replaced stretch stays; only its text goes.
  const kept = tokens(body.slice(from, to))
    .map((t) => body.slice(from + t.start, from + t.end))
    .join('')
  return body.slice(0, from) + escapeText(replacement) + kept + body.slice(to)
}

/** Compares two pieces of markup as documents: names, attributes and text, white space aside. */
function sameMarkup(a: Node[], b: Node[]): boolean {
  const norm = (nodes: Node[]): string =>
    nodes
      .map((n) => {
        if (n instanceof Element) {
          const attrs = Array.from(n.attributes)
            .filter((x) => x.name !== SEGMENT_ATTRIBUTE)
            .map((x) => `${x.name}=${JSON.stringify(x.value)}`)
            .sort()
            .join(' ')
          return `<${n.localName} ${attrs}>${norm(Array.from(n.childNodes))}</>`
        }
        if (n.nodeType === Node.TEXT_NODE) return (n.textContent ?? '').replace(/\s+/g, ' ')
        return ''
      })
      .join('')
      .replace(/\s+/g, ' ')
      .replace(/ ?(<|>) ?/g, '$1')
  return norm(a) === norm(b)
}

/** The editor's markup without its own marks and working attributes. */
function cleaned(nodes: Node[]): Node[] {
  return nodes.map((n) => {
    const copy = n.cloneNode(true)
    if (copy instanceof Element) {
      for (const el of [copy, ...Array.from(copy.querySelectorAll('*'))]) {
        el.removeAttribute(SEGMENT_ATTRIBUTE)
        el.removeAttribute('data-toc-id')
        if (/^h[1-6]$/.test(el.localName)) el.removeAttribute('id')
        if (el.localName === 'ul' || el.localName === 'ol') el.removeAttribute('data-type')
        // A list item holding one paragraph is the plain item the post had.
        if (el.localName === 'li' && el.children.length === 1 && el.firstElementChild?.localName === 'p' && el.childNodes.length === 1)
          el.replaceChildren(...Array.from(el.firstElementChild.childNodes))
      }
    }
    return copy
  })
}

const BLOCK_OF: Record<string, (el: Element) => string> = {
  p: () => 'wp:paragraph',
  h1: () => 'wp:heading {"level":1}',
  h2: () => 'wp:heading',
  h3: () => 'wp:heading {"level":3}',
  h4: () => 'wp:heading {"level":4}',
  h5: () => 'wp:heading {"level":5}',
  h6: () => 'wp:heading {"level":6}',
  ul: () => 'wp:list',
  ol: () => 'wp:list {"ordered":true}',
}

/** New content of a block post as blocks: paragraphs, headings and lists as such, the rest as HTML. */
function asBlocks(nodes: Node[]): string {
  return nodes
    .map((n) => {
      if (!(n instanceof Element)) return `<!-- wp:paragraph -->\n<p>${escapeText(n.textContent ?? '')}</p>\n<!-- /wp:paragraph -->`
      const kind = BLOCK_OF[n.localName]
      if (!kind) return `<!-- wp:html -->\n${n.outerHTML}\n<!-- /wp:html -->`
      const comment = kind(n)
      const name = comment.split(' ')[0]
      let html = n.outerHTML
      if (name === 'wp:list') {
        const items = Array.from(n.children)
          .map((li) => `<!-- wp:list-item -->\n${li.outerHTML}\n<!-- /wp:list-item -->`)
          .join('\n\n')
        html = `<${n.localName}>${items}</${n.localName}>`
      }
      return `<!-- ${comment} -->\n${html}\n<!-- /${name} -->`
    })
    .join('\n\n')
}

function startTag(body: string): string {
  return /^<[^>]*>/.exec(body)?.[0] ?? ''
}

/**
 * A block whose structure the user changed, from the editor, when the editor held all of it: the
 * block's own element keeps its start tag (classes, ids) and takes the editor's content.
 */
function rebuild(doc: PostDocument, s: Segment, before: Node[], after: Node[]): string | null {
  // Comments inside the block (a list's item blocks) are not in the editor's model.
  if (s.body.includes('<!--')) return null
  const original = Array.from(fragment(s.wrapped ? `<p>${s.body}</p>` : s.body).childNodes).filter(
    (n) => !(n.nodeType === Node.TEXT_NODE && isBlank(n.textContent ?? '')),
  )
  const base = cleaned(before)
  const now = cleaned(after)
  const single = (nodes: Node[]) => (nodes.length === 1 && nodes[0] instanceof Element ? (nodes[0] as Element) : null)
  const root = single(original)
  const baseRoot = single(base)
  if (!root || !baseRoot || root.localName !== baseRoot.localName) return null
  if (!sameMarkup(Array.from(root.childNodes), Array.from(baseRoot.childNodes))) return null
  const nowRoot = single(now)
  if (nowRoot && nowRoot.localName === root.localName) {
    if (s.wrapped) return nowRoot.innerHTML
    return s.head + startTag(s.body) + nowRoot.innerHTML + `</${nowRoot.localName}>` + s.tail
  }
  if (s.wrapped) return now.map((n) => (n instanceof Element && n.localName === 'p' ? n.innerHTML : outer([n]))).join('\n\n')
  // The block became other blocks (split, or turned into a heading): written as new blocks.
  return doc.blocks && s.head.startsWith('<!--') ? asBlocks(now) : outer(now)
}

/**
 * The post after the user's edits: `before` is the editor's HTML as the post was loaded, `after`
 * its HTML now. Throws EditRefused when a changed block cannot be written without damage.
 */
export function applyEdits(doc: PostDocument, before: string, after: string): string {
  const baseline = new Map<number, Node[]>()
  for (const g of groups(before)) if (g.seg !== null && !g.island && !baseline.has(g.seg)) baseline.set(g.seg, g.nodes)
  const pieces: Array<{ seg: number | null; text: string }> = []
  const used = new Set<number>()
  for (const g of groups(after)) {
    const s = g.seg !== null ? doc.segments[g.seg] : undefined
    if (g.island && s) {
      pieces.push({ seg: used.has(g.seg!) ? null : g.seg, text: raw(s) })
      used.add(g.seg!)
      continue
    }
    const base = g.seg !== null ? baseline.get(g.seg) : undefined
    if (!s || !base || !s.editable || used.has(g.seg!)) {
      const fresh = cleaned(g.nodes)
      pieces.push({ seg: null, text: doc.blocks ? asBlocks(fresh) : outer(fresh) })
      continue
    }
    used.add(g.seg!)
    if (outer(g.nodes) === outer(base)) {
      pieces.push({ seg: g.seg, text: raw(s) })
      continue
    }
    const patched = patchText(s.body, base, g.nodes, s.wrapped)
    if (patched !== null) {
      pieces.push({ seg: g.seg, text: s.head + patched + s.tail })
      continue
    }
    const rebuilt = rebuild(doc, s, base, g.nodes)
    if (rebuilt === null) throw new EditRefused(s.name)
    pieces.push({ seg: g.seg, text: rebuilt })
  }
  let out = ''
  let previous: number | null | undefined
  for (const [k, p] of pieces.entries()) {
    if (k === 0) out += p.seg === 0 ? doc.gaps[0] : ''
    else out += p.seg !== null && previous !== null && previous !== undefined && p.seg === previous + 1 ? doc.gaps[p.seg] : '\n\n'
    out += p.text
    previous = p.seg
  }
  const last = doc.segments.length
  return out + (previous === last - 1 || pieces.length === 0 ? doc.gaps[last] : '')
}

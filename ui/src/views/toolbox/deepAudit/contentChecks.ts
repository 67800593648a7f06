// Content quality: amount of text, headings, text-to-markup ratio, authorship and dates, thin or
// placeholder pages, language mix, markup habits, comments and the most frequent words.
import { checkGroup, type AuditInput, type CheckGroup } from './auditFrame'
import { ELEMENTS_PER_STEP, all, bodyRawText, collapseWhitespace, count, headingLevels, headingOrderOk, htmlInner, ratioText } from './auditDom'

export const CONTENT_CATEGORY = '内容'

const DEPRECATED_TAGS = ['font', 'center', 'marquee', 'blink', 'strike', 'big', 'tt']

const STOP_WORDS = new Set([
  'the', 'a', 'an', 'is', 'are', 'was', 'were', 'be', 'been', 'and', 'or', 'but', 'of', 'in', 'to', 'for', 'with',
  'on', 'at', 'by', 'from', 'this', 'that', 'it', 'its',
  '的', '了', '在', '是', '我', '有', '和', '就', '不', '人', '都', '一', '一个', '上', '也', '很', '到', '说', '要',
  '去', '你', '会', '着', '没有', '看',
  '.com', 'http',
])

/** Pauses where a sliced audit may give the window a turn: each step reads the whole page. */
export function* contentChecks(input: AuditInput): Generator<void> {
  const g = checkGroup(input, CONTENT_CATEGORY, 'content')
  const raw = bodyRawText(g.doc)
  const text = collapseWhitespace(raw)
  textAmountChecks(g, text)
  headingChecks(g)
  ratioCheck(g, text)
  yield
  signalChecks(g, raw, text)
  yield
  markupChecks(g, text)
  yield
  yield* topKeywords(g, text)
}

function textAmountChecks(g: CheckGroup, text: string): void {
  const length = text.length
  const value = g.v('chars', { n: length })
  if (length < 50) g.add('wc', g.n('wc'), 'error', value, g.a('wcLow'))
  else if (length < 300) g.add('wc', g.n('wc'), 'warning', value, g.a('wcMin'))
  else g.add('wc', g.n('wc'), 'good', value)
}

function headingChecks(g: CheckGroup): void {
  const { doc } = g
  const h1s = all(doc, 'h1')
  if (h1s.length === 0) g.add('h1', g.n('h1'), 'error', g.v('missing'), g.a('h1Missing'))
  else if (h1s.length > 1) g.add('h1', g.n('h1'), 'warning', g.v('count', { n: h1s.length }), g.a('h1Multi'))
  else g.add('h1', g.n('h1'), 'good', (h1s[0].textContent ?? '').trim().slice(0, 60))

  if (h1s.length === 1 && h1s[0].querySelector('img')) g.add('h1img', g.n('h1Image'), 'error', g.v('h1OnlyImage'), g.a('h1Text'))
  else g.add('h1img', g.n('h1Image'), 'good', g.v('h1Text'))

  const h2Texts = all(doc, 'h2').map((h) => (h.textContent ?? '').trim())
  if (h2Texts.length === 0) g.add('h2', g.n('h2'), 'info', g.v('notUsed'), g.a('h2'))
  else g.add('h2', g.n('h2'), 'good', g.v('count', { n: h2Texts.length }))

  const duplicates = h2Texts.length - new Set(h2Texts).size
  if (duplicates > 0) g.add('h2dup', g.n('h2Dup'), 'warning', g.v('dupCount', { n: duplicates }))
  else g.add('h2dup', g.n('h2Unique'), 'good', g.v(h2Texts.length > 0 ? 'noDup' : 'noH2'))

  const long = h2Texts.filter((t) => t.length > 100).length
  if (long > 0) g.add('h2long', g.n('h2Long'), 'info', g.v('longH2', { n: long }), g.a('h2Long'))
  else g.add('h2long', g.n('h2Long'), 'good', g.v('none'))

  if (headingOrderOk(headingLevels(doc))) g.add('horder', g.n('horder'), 'good', g.v('orderOk'))
  else g.add('horder', g.n('horder'), 'warning', g.v('orderSkip'), g.a('horder'))
}

function ratioCheck(g: CheckGroup, text: string): void {
  const markup = htmlInner(g.doc).length - text.length
  const ratio = text.length === 0 ? 0 : text.length / (markup === 0 ? 1 : markup)
  const value = g.v('ratio', { r: ratioText(ratio, 1) })
  if (ratio < 0.1) g.add('ratio', g.n('ratio'), 'warning', value, g.a('ratio'))
  else if (ratio > 1) g.add('ratio', g.n('ratio'), 'good', value)
  else g.add('ratio', g.n('ratio'), 'info', value)
}

function signalChecks(g: CheckGroup, raw: string, text: string): void {
  const { doc } = g
  if (doc.querySelector('meta[name="author"], a[rel="author"], [rel="author"]')) g.add('author', g.n('author'), 'good', g.v('marked'))
  else g.add('author', g.n('author'), 'info', g.v('notMarked'), g.a('author'))

  if (doc.querySelector('time[datetime], meta[property="article:published_time"], [itemprop="datePublished"]'))
    g.add('date', g.n('date'), 'good', g.v('marked'))
  else g.add('date', g.n('date'), 'info', g.v('notMarked'), g.a('date'))

  if (doc.querySelector('[itemprop="contactPoint"], [itemprop="email"], [itemprop="telephone"], .contact, [class*="contact"]'))
    g.add('contact', g.n('contact'), 'good', g.v('yes'))
  else g.add('contact', g.n('contact'), 'info', g.v('notDetected'), g.a('contact'))

  if (text.length < 200 && count(doc, 'a, article, main, .content, .main') < 5)
    g.add('soft404', g.n('soft404'), 'warning', g.v('soft404Issue'), g.a('soft404'))
  else g.add('soft404', g.n('soft404'), 'good', g.v('none'))

  if (/lorem ipsum|测试文案|test text|placeholder text/i.test(raw)) g.add('lorem', g.n('placeholder'), 'error', g.v('loremDetected'))
  else g.add('lorem', g.n('placeholder'), 'good', g.v('none'))

  const { han, latin } = scriptCounts(raw)
  if (han > 50 && latin > 50) g.add('lang-mm', g.n('langMixed'), 'info', g.v('zhEnMixed'), g.a('langMixed'))
  else g.add('lang-mm', g.n('lang'), 'good', g.v(han > latin ? 'mainlyZh' : 'mainlyEn'))
}

// Counted code unit by code unit: a list of every match of a 1 MB page holds the window for long.
function scriptCounts(raw: string): { han: number; latin: number } {
  let han = 0
  let latin = 0
  for (let i = 0; i < raw.length; i++) {
    const c = raw.charCodeAt(i)
    if (c >= 0x4e00 && c <= 0x9fff) han++
    else if ((c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a)) latin++
  }
  return { han, latin }
}

function markupChecks(g: CheckGroup, text: string): void {
  const { doc } = g
  const iframes = count(doc, 'iframe')
  if (iframes > 0) g.add('iframes', g.n('iframe'), 'info', g.v('count', { n: iframes }))
  else g.add('iframes', g.n('iframe'), 'good', g.v('none'))

  const deprecated = DEPRECATED_TAGS.filter((tag) => doc.querySelector(tag) !== null)
  if (deprecated.length > 0)
    g.add('deprecated', g.n('deprecated'), 'warning', deprecated.join(', '), g.a('deprecated', { tags: deprecated.join(', ') }))
  else g.add('deprecated', g.n('deprecated'), 'good', g.v('none'))

  const styled = count(doc, '[style]')
  g.add('inlinestyle', g.n('inlineStyle'), styled > 20 ? 'warning' : 'good', g.v('count', { n: styled }), styled > 20 ? g.a('inlineStyle') : '')

  const bold = count(doc, 'b, strong')
  if (bold === 0) g.add('bold', g.n('bold'), 'info', g.v('notUsed'), g.a('bold'))
  else if (bold > 30) g.add('bold', g.n('bold'), 'info', g.v('boldMany', { n: bold }))
  else g.add('bold', g.n('bold'), 'good', g.v('count', { n: bold }))

  const tables = count(doc, 'table')
  g.add('table', g.n('table'), 'good', tables > 0 ? g.v('count', { n: tables }) : g.v('none'))

  const paragraphs = count(doc, 'p')
  if (paragraphs < 3) g.add('paragraph', g.n('paragraph'), 'info', g.v('paras', { n: paragraphs }), g.a('paragraph'))
  else g.add('paragraph', g.n('paragraph'), 'good', g.v('paras', { n: paragraphs }))

  const items = count(doc, 'li')
  if (items > 0) g.add('lists', g.n('lists'), 'good', g.v('liCount', { n: items }))
  else g.add('lists', g.n('lists'), 'info', g.v('notUsed'), g.a('lists'))

  const quotes = count(doc, 'blockquote')
  if (quotes > 0) g.add('blockquote', g.n('blockquote'), 'good', g.v('count', { n: quotes }))
  else g.add('blockquote', g.n('blockquote'), 'info', g.v('none'), g.a('blockquote'))

  if (/\uFFFD|\\x[0-9a-f]{2}|&#x[0-9a-f]+;/i.test(text)) g.add('garbled', g.n('garbled'), 'error', g.v('garbledDetected'), g.a('garbled'))
  else g.add('garbled', g.n('garbled'), 'good', g.v('none'))

  const empty = all(doc, 'p, div').filter(
    (el) => (el.textContent ?? '').trim() === '' && el.querySelector('img, iframe, video') === null,
  ).length
  g.add('emptyelem', g.n('emptyElem'), empty > 5 ? 'warning' : 'good', g.v('count', { n: empty }), empty > 5 ? g.a('emptyElem') : '')

  const forms = count(doc, 'form')
  if (forms > 0) g.add('formcnt', g.n('forms'), 'info', g.v('formCount', { n: forms }))
  else g.add('formcnt', g.n('forms'), 'good', g.v('none'))

  const commentChars = commentLength(doc)
  g.add(
    'comments',
    g.n('comments'),
    commentChars > 1000 ? 'info' : 'good',
    g.v('chars', { n: commentChars }),
    commentChars > 1000 ? g.a('comments') : '',
  )
}

/** The serialised length of every comment of the document, "<!--" and "-->" included. */
function commentLength(doc: Document): number {
  const walker = doc.createTreeWalker(doc, 0x80 /* NodeFilter.SHOW_COMMENT */)
  let total = 0
  for (let node = walker.nextNode(); node; node = walker.nextNode()) total += (node.nodeValue ?? '').length + 7
  return total
}

/**
 * The three most frequent words. The counts live in a plain object, so ties keep its key order:
 * integer words first in numeric order, then the others as they first occurred.
 */
function* topKeywords(g: CheckGroup, text: string): Generator<void> {
  const counts: Record<string, number> = Object.create(null)
  // The words one by one rather than a list of them all, pausing every few thousand.
  const lower = text.toLowerCase()
  const word = /\S+/g
  let seen = 0
  for (let match = word.exec(lower); match !== null; match = word.exec(lower)) {
    const w = match[0]
    if (w.length >= 2 && !STOP_WORDS.has(w)) counts[w] = (counts[w] ?? 0) + 1
    if (++seen % (4 * ELEMENTS_PER_STEP) === 0) yield
  }
  const top = Object.entries(counts)
    .sort((x, y) => y[1] - x[1])
    .slice(0, 3)
    .map(([word, n]) => `${word}(${n})`)
  g.add('topkws', g.n('topKws'), 'info', top.join(', '))
}

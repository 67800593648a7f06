// Small readers of the parsed page shared by the check groups.

export function count(root: ParentNode, selector: string): number {
  return root.querySelectorAll(selector).length
}

export function all(root: ParentNode, selector: string): Element[] {
  return Array.from(root.querySelectorAll(selector))
}

/** Elements (or words) a check goes through between two pauses of a sliced audit. */
export const ELEMENTS_PER_STEP = 5000

export function attr(el: Element | null | undefined, name: string): string {
  return el?.getAttribute(name) ?? ''
}

/** The trimmed `content` of the first element matching the selector, or "". */
export function contentOf(doc: Document, selector: string): string {
  return attr(doc.querySelector(selector), 'content').trim()
}

/** The `<meta>` elements of a name, compared in any letter case as HTML compares it. */
export function metaNamed(doc: Document, name: string): Element[] {
  return all(doc, 'meta[name]').filter((el) => el.getAttribute('name')!.toLowerCase() === name)
}

export function textOf(el: Element | null | undefined): string {
  return el?.textContent ?? ''
}

// The body's text and the page written out again cost a while on a large page and several groups
// read them: each is made once per parsed page (the checks never change the page).
const bodyTexts = new WeakMap<Document, string>()
const markups = new WeakMap<Document, string>()

/** The text content of body (of the whole document without one); script and style text included. */
export function bodyRawText(doc: Document): string {
  let text = bodyTexts.get(doc)
  if (text === undefined) {
    text = textOf(doc.body ?? doc.documentElement)
    bodyTexts.set(doc, text)
  }
  return text
}

/** Runs of two or more whitespace characters made one space, then trimmed. */
export function collapseWhitespace(text: string): string {
  return text.replace(/\s{2,}/g, ' ').trim()
}

export function htmlInner(doc: Document): string {
  let markup = markups.get(doc)
  if (markup === undefined) {
    markup = doc.documentElement?.innerHTML ?? ''
    markups.set(doc, markup)
  }
  return markup
}

/** `href` resolved against `base`, or null when either does not parse. */
export function resolveUrl(href: string, base: string): URL | null {
  try {
    return new URL(href, base)
  } catch {
    return null
  }
}

export function parseUrl(text: string): URL | null {
  try {
    return new URL(text)
  } catch {
    return null
  }
}

export function withoutTrailingSlash(text: string): string {
  return text.endsWith('/') ? text.slice(0, -1) : text
}

/** The page address in the parser's form (so "https://a.com" and "https://a.com/" compare equal); the text itself when it does not parse. */
export function pageHref(pageUrl: string): string {
  return parseUrl(pageUrl)?.href ?? pageUrl
}

/** Whether `href`, resolved against the page, is the page itself (one trailing "/" ignored). */
export function refersToPage(href: string, pageUrl: string, ignoreCase = false): boolean {
  const resolved = resolveUrl(href, pageUrl)
  if (!resolved) return false
  let a = withoutTrailingSlash(resolved.href)
  let b = withoutTrailingSlash(pageHref(pageUrl))
  if (ignoreCase) {
    a = a.toLowerCase()
    b = b.toLowerCase()
  }
  return a === b
}

/** Heading levels of h1 to h6 in document order. */
export function headingLevels(doc: Document): number[] {
  return all(doc, 'h1, h2, h3, h4, h5, h6').map((h) => Number(h.tagName.charAt(1)))
}

/** True when no heading rises more than one level above the one before it (the first counts from 0). */
export function headingOrderOk(levels: number[]): boolean {
  let previous = 0
  for (const level of levels) {
    if (level > previous + 1) return false
    previous = level
  }
  return true
}

/** The lower-cased content of the first meta element of that name, or "". */
export function robotsContent(doc: Document, name = 'robots'): string {
  return attr(doc.querySelector(`meta[name="${name}"]`), 'content').toLowerCase()
}

export function ratioText(ratio: number, decimals: number): string {
  return (ratio * 100).toFixed(decimals)
}

// Text helpers of the publishing view: an article's HTML as plain words, a title as a URL slug,
// and the tag names a user typed or a model suggested.

/**
 * The words of an HTML text: scripts, styles and tags become blanks, character references the
 * characters they stand for (a title "It&#8217;s &amp; more" reads "It’s & more").
 */
export function htmlToPlainText(html: string): string {
  const words = html
    .replace(/<script[^>]*>[\s\S]*?<\/script>/gi, ' ')
    .replace(/<style[^>]*>[\s\S]*?<\/style>/gi, ' ')
    .replace(/<[^>]+>/g, ' ')
  return decodeCharacterReferences(words).replace(/\s+/g, ' ').trim()
}

/** The text with its character references decoded, by the browser's own parser (no markup is left to run). */
export function decodeCharacterReferences(text: string): string {
  if (!text.includes('&')) return text
  return new DOMParser().parseFromString(`<!doctype html><body>${text.replace(/</g, '&lt;')}`, 'text/html').body.textContent ?? ''
}

/**
 * A slug from a title: lower case, blanks and common punctuation (CJK full-width marks included)
 * to "-", anything but ASCII letters, digits, "_", "-" and CJK ideographs dropped. Accented
 * letters are dropped, not transliterated.
 */
export function slugify(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[\s，。！？、；：·「」『』（）()【】《》/"'\\]+/g, '-')
    .replace(/[^a-z0-9_\-\u4e00-\u9fa5]/g, '')
    .replace(/-+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '')
}

/** Tag names from one text, split at commas (ASCII and full-width) only: a name may hold blanks. */
export function splitTagNames(text: string): string[] {
  return text
    .split(/[,，]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '')
}

/** Length in characters as a reader counts them (a character outside the BMP counts once). */
export function charCount(text: string): number {
  return Array.from(text).length
}

// Text helpers of the publishing view: an article's HTML as plain words, a title as a URL slug,
// and the tag names a user typed or a model suggested.

/** The words of an HTML text: scripts, styles, tags and character references become blanks. */
export function htmlToPlainText(html: string): string {
  return html
    .replace(/<script[^>]*>[\s\S]*?<\/script>/gi, ' ')
    .replace(/<style[^>]*>[\s\S]*?<\/style>/gi, ' ')
    .replace(/<[^>]+>/g, ' ')
    .replace(/&[a-z0-9#]+;/gi, ' ')
    .replace(/\s+/g, ' ')
    .trim()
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

/** Tag names from one text, split at commas (ASCII and full-width), enumeration commas and blanks. */
export function splitTagNames(text: string): string[] {
  return text
    .split(/[，,、\s]+/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '')
}

/** Length in characters as a reader counts them (a character outside the BMP counts once). */
export function charCount(text: string): number {
  return Array.from(text).length
}

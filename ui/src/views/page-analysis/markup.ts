// Markup that the analysis views build themselves from page text: the highlighted page source and
// texts with the keyword marked. Every character of the page text is escaped here, so what leaves
// these functions holds no markup but our own.
import hljs from 'highlight.js/lib/core'
import xml from 'highlight.js/lib/languages/xml'

hljs.registerLanguage('xml', xml)

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c])
}

/** The page source with XML highlighting; escaped plain text when highlighting fails. */
export function highlightSource(source: string): string {
  try {
    return hljs.highlight(source, { language: 'xml', ignoreIllegals: true }).value
  } catch {
    return source.replace(/[&<>]/g, (c) => ESCAPES[c])
  }
}

/**
 * The text escaped, with every occurrence of the keyword (case-insensitive, left to right, not
 * overlapping) wrapped in <mark class="kw-hit">.
 */
export function markKeyword(text: string, keyword: string): string {
  if (keyword === '') return escapeHtml(text)
  const pattern = new RegExp(keyword.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'giu')
  let out = ''
  let last = 0
  for (const match of text.matchAll(pattern)) {
    const start = match.index ?? 0
    out += escapeHtml(text.slice(last, start)) + `<mark class="kw-hit">${escapeHtml(match[0])}</mark>`
    last = start + match[0].length
  }
  return out + escapeHtml(text.slice(last))
}

// The local SEO checks of an article being edited: title and content length, the title's core
// word in the text, subheadings, image alt texts, links and the meta description. Each check
// gives one item with a severity and a message key of the view's locale group.
import { charCount, decodeCharacterReferences, htmlToPlainText } from './articleText'

export type SeoSeverity = 'good' | 'warning' | 'error'

export interface SeoCheckItem {
  severity: SeoSeverity
  /** Key inside the `statisticalAnalysis` locale group. */
  key: string
  values?: Record<string, string | number>
}

export interface SeoCheckInput {
  title: string
  content: string
  meta_description: string
}

/** The longest piece of the title split at blanks and commas; the first of equally long ones. */
export function coreWord(title: string): string {
  let best = ''
  for (const piece of title.split(/[\s,，、]+/)) if (charCount(piece) > charCount(best)) best = piece
  return best
}

function hasAltText(imgTag: string): boolean {
  return /\salt\s*=\s*(?:"[^"]+"|'[^']+')/i.test(imgTag) || /\salt="/i.test(imgTag)
}

export function runSeoChecks(form: SeoCheckInput): SeoCheckItem[] {
  const items: SeoCheckItem[] = []
  // A site stores titles and excerpts with character references ("Chips&#8217;"): counted as the
  // characters a reader sees.
  const fullTitle = decodeCharacterReferences(form.title)

  const title = fullTitle.trim()
  const titleLen = charCount(title)
  if (titleLen === 0) items.push({ severity: 'error', key: 'seoTitleEmpty' })
  else if (titleLen < 10) items.push({ severity: 'warning', key: 'seoTitleShort', values: { len: titleLen } })
  else if (titleLen > 60) items.push({ severity: 'warning', key: 'seoTitleLong', values: { len: titleLen } })
  else items.push({ severity: 'good', key: 'seoTitleGood', values: { len: titleLen } })

  const text = htmlToPlainText(form.content)
  const textLen = charCount(text)
  if (textLen < 300) items.push({ severity: 'error', key: 'seoContentShort', values: { len: textLen } })
  else if (textLen < 600) items.push({ severity: 'warning', key: 'seoContentMedium', values: { len: textLen } })
  else items.push({ severity: 'good', key: 'seoContentGood', values: { len: textLen } })

  const kw = coreWord(fullTitle)
  if (kw !== '') {
    const found = text.toLowerCase().includes(kw.toLowerCase())
    items.push({ severity: found ? 'good' : 'warning', key: found ? 'seoKeywordFound' : 'seoKeywordMissing', values: { kw } })
  }

  const h2 = (form.content.match(/<h2[\s>]/gi) ?? []).length
  const h3 = (form.content.match(/<h3[\s>]/gi) ?? []).length
  if (h2 === 0 && h3 === 0) items.push({ severity: 'warning', key: 'seoNoHeadings' })
  else items.push({ severity: 'good', key: 'seoHeadingsGood', values: { h2, h3 } })

  const images = form.content.match(/<img\b[^>]*>/gi) ?? []
  const missing = images.filter((tag) => !hasAltText(tag)).length
  if (images.length === 0) items.push({ severity: 'warning', key: 'seoNoImages' })
  else if (missing > 0) items.push({ severity: 'warning', key: 'seoMissingAlt', values: { missing, total: images.length } })
  else items.push({ severity: 'good', key: 'seoAltGood', values: { total: images.length } })

  const links = (form.content.match(/<a\s(?:[^>]*\s)?href\b/gi) ?? []).length
  if (links === 0) items.push({ severity: 'warning', key: 'seoNoLinks' })
  else items.push({ severity: 'good', key: 'seoLinksGood', values: { count: links } })

  const meta = decodeCharacterReferences(form.meta_description).trim()
  const metaLen = charCount(meta)
  if (metaLen === 0) items.push({ severity: 'warning', key: 'seoMetaEmpty' })
  else if (metaLen > 160) items.push({ severity: 'warning', key: 'seoMetaLong', values: { len: metaLen } })
  else items.push({ severity: 'good', key: 'seoMetaGood', values: { len: metaLen } })

  return items
}

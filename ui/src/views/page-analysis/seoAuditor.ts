// Further page checks that the interface runs itself on a page's HTML, after the back end's audit:
// Open Graph, JSON-LD required properties, site icons, alternate languages, pagination, and
// verification/analytics tags. Scores are on a 0 to 100 scale; no item is ever an "error".
import type { AuditItem } from '../../app/analysisWrappers'
import { capNesting, nextTask, parseHtmlInSlices } from '../../app/htmlNesting'

type Translate = (key: string, values?: Record<string, unknown>) => string

let translate: Translate = (key) => key

/** Installs the translate function; until then every text is its key. */
export function setSeoAuditorTranslator(fn: Translate): void {
  translate = fn
}

export function getSeoAuditorTranslator(): Translate {
  return translate
}

const t = (key: string, values?: Record<string, unknown>) => translate(`seoAuditor.${key}`, values)

const OG_PROPERTIES = ['og:title', 'og:description', 'og:type', 'og:url', 'og:image'] as const

const REQUIRED_PROPERTIES: Record<string, readonly string[]> = {
  Article: ['headline', 'datePublished', 'author', 'publisher'],
  BlogPosting: ['headline', 'datePublished', 'author', 'publisher'],
  Product: ['name', 'image', 'offers'],
  Organization: ['name', 'url', 'logo'],
  WebSite: ['name', 'url'],
  BreadcrumbList: ['itemListElement'],
  Event: ['name', 'startDate', 'location'],
  Recipe: ['name', 'recipeIngredient'],
  HowTo: ['name', 'step'],
  Course: ['name', 'provider'],
  JobPosting: ['title', 'hiringOrganization'],
  VideoObject: ['name', 'thumbnailUrl', 'description'],
  Person: ['name'],
  FAQPage: ['mainEntity'],
}

// Script hosts of Google Tag Manager and Google Analytics.
const ANALYTICS_MARKERS = ['gtag', 'googletagmanager.com', 'google-analytics.com']

function item(
  name: string,
  status: 'good' | 'warning' | 'info',
  statusText: string,
  score: number,
  description: string,
  fixHint: string,
  examples: string[],
): AuditItem {
  return { name, status, status_text: statusText, score, description, fix_hint: fixHint, examples }
}

function openGraphCheck(doc: Document): AuditItem {
  const missing = OG_PROPERTIES.filter(
    (property) => (doc.querySelector(`meta[property="${property}"]`)?.getAttribute('content') ?? '').trim() === '',
  )
  const lines = (properties: readonly string[]) => properties.map((p) => `<meta property="${p}" content="...">`).join('\n')
  if (missing.length === OG_PROPERTIES.length)
    return item(t('og.name'), 'warning', t('og.statusWarn'), 40, t('og.descNone'), t('og.fixAll', { tags: lines(OG_PROPERTIES) }), [
      ...OG_PROPERTIES,
    ])
  if (missing.length === 0)
    return item(t('og.name'), 'good', t('og.statusGood'), 100, t('og.descComplete'), t('og.fixMissing', { tags: '' }), [])
  return item(
    t('og.name'),
    'warning',
    t('og.statusWarn'),
    60,
    t('og.descMissing', { tags: missing.join('、') }),
    t('og.fixMissing', { tags: lines(missing) }),
    missing,
  )
}

function isMissing(value: unknown): boolean {
  return value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0)
}

function jsonLdCheck(doc: Document): AuditItem {
  const scripts = [...doc.querySelectorAll('script[type="application/ld+json"]')]
  if (scripts.length === 0)
    return item(t('jsonld.name'), 'info', t('jsonld.statusNotConfigured'), 50, t('jsonld.descNone'), t('jsonld.fixBasic'), [])

  const issues: string[] = []
  const types: string[] = []
  for (const script of scripts) {
    let block: unknown
    try {
      block = JSON.parse(script.textContent ?? '')
    } catch {
      issues.push(t('jsonld.issueParse'))
      continue
    }
    const graph = block !== null && typeof block === 'object' ? (block as Record<string, unknown>)['@graph'] : undefined
    const entries = Array.isArray(block) ? block : Array.isArray(graph) ? graph : [block]
    for (const entry of entries) {
      if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) continue
      const record = entry as Record<string, unknown>
      if (!record['@type']) {
        issues.push(t('jsonld.issueNoType'))
        continue
      }
      const type = String(record['@type'])
      types.push(type)
      const missing = (REQUIRED_PROPERTIES[type] ?? []).filter((property) => isMissing(record[property]))
      if (missing.length > 0) issues.push(t('jsonld.issueMissingFields', { type, fields: missing.join('/') }))
    }
  }
  if (issues.length > 0)
    return item(t('jsonld.name'), 'warning', t('jsonld.statusWarn'), 60, issues.join('；'), t('jsonld.fixWithExample'), issues)
  const distinct = [...new Set(types)]
  const typeText = distinct.length > 0 ? distinct.join('、') : t('jsonld.unknown')
  return item(
    t('jsonld.name'),
    'good',
    t('jsonld.statusGood'),
    100,
    t('jsonld.descComplete', { types: typeText }),
    t('jsonld.fixWithExample'),
    [],
  )
}

function faviconCheck(doc: Document): AuditItem {
  const favicon = doc.querySelector('link[rel~="icon"], link[rel="shortcut icon"]') !== null
  const touchIcon = doc.querySelector('link[rel="apple-touch-icon"]') !== null
  const description = touchIcon ? t('favicon.descBoth') : favicon ? t('favicon.descOnlyFavicon') : t('favicon.descNone')
  return favicon
    ? item(t('favicon.name'), 'good', t('favicon.statusGood'), 100, description, t('favicon.fix'), [])
    : item(t('favicon.name'), 'warning', t('favicon.statusWarn'), 50, description, t('favicon.fix'), [t('favicon.example')])
}

function hreflangCheck(doc: Document): AuditItem {
  const links = [...doc.querySelectorAll('link[rel="alternate"][hreflang]')]
  const hrefs = links.map((link) => link.getAttribute('href') ?? '')
  const n = links.length
  return n > 0
    ? item(t('hreflang.name'), 'good', t('hreflang.statusGood', { n }), 100, t('hreflang.descPresent', { n }), t('hreflang.fix'), hrefs)
    : item(t('hreflang.name'), 'info', t('hreflang.statusIgnore'), 70, t('hreflang.descNone'), t('hreflang.fix'), hrefs)
}

function paginationCheck(doc: Document): AuditItem | null {
  const prev = doc.querySelector('link[rel="prev"]') !== null
  const next = doc.querySelector('link[rel="next"]') !== null
  if (!prev && !next) return null
  const word = (present: boolean) => (present ? t('pagination.yes') : t('pagination.no'))
  return item(
    t('pagination.name'),
    'good',
    t('pagination.statusGood'),
    100,
    t('pagination.desc', { prev: word(prev), next: word(next) }),
    t('pagination.fix'),
    [],
  )
}

function verificationCheck(doc: Document, html: string): AuditItem {
  const verification = doc.querySelector('meta[name="google-site-verification"]') !== null
  // The page's own text: the parsed tree written out again says the same, at many times the cost.
  const markup = html.toLowerCase()
  const analytics = ANALYTICS_MARKERS.some((marker) => markup.includes(marker))
  if (!verification && !analytics)
    return item(t('verification.name'), 'info', t('verification.statusNotConfigured'), 60, t('verification.descNone'), t('verification.fix'), [])
  const found = [verification ? t('verification.gsc') : '', analytics ? t('verification.ga') : ''].filter((s) => s !== '')
  return item(
    t('verification.name'),
    'good',
    t('verification.statusGood'),
    90,
    t('verification.descPresent', { tags: found.join('、') }),
    t('verification.fix'),
    [],
  )
}

function checksOf(doc: Document, html: string): AuditItem[] {
  const pagination = paginationCheck(doc)
  return [
    openGraphCheck(doc),
    jsonLdCheck(doc),
    faviconCheck(doc),
    hreflangCheck(doc),
    ...(pagination ? [pagination] : []),
    verificationCheck(doc, html),
  ]
}

/** The interface's further checks of a page, in their fixed order; [] for an empty page text. */
export function runSeoAuditorChecks(html: string | null | undefined, _url?: string): AuditItem[] {
  if (!html) return []
  return checksOf(new DOMParser().parseFromString(capNesting(html), 'text/html'), html)
}

/**
 * The same checks with the page parsed in slices, so a large page does not hold the window; null
 * once `stillWanted` says no.
 */
export async function runSeoAuditorChecksInSlices(
  html: string | null | undefined,
  stillWanted: () => boolean = () => true,
): Promise<AuditItem[] | null> {
  if (!html) return []
  // The page's answer was read in this task: the parse starts in the next.
  await nextTask()
  if (!stillWanted()) return null
  const doc = await parseHtmlInSlices(html, stillWanted)
  if (doc === null) return null
  await nextTask()
  return stillWanted() ? checksOf(doc, html) : null
}

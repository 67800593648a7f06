// Labels of the URL Inspection API's answer. The keys are the service's own state names and
// coverage texts, matched exactly as it sends them; each known value has a label in the locale
// group "searchConsole.inspectValue" and is marked good, warning or neutral. A value the table
// does not know is shown as the service sent it.

export type CardClass = 'ok' | 'warn' | ''

interface Shown {
  /** A locale key below "searchConsole.inspectValue.", or the text itself when `raw` is set. */
  label: string
  raw?: boolean
  cls: CardClass
}

const known = (key: string, cls: CardClass = ''): Shown => ({ label: `searchConsole.inspectValue.${key}`, cls })

const VERDICT: Record<string, Shown> = {
  PASS: known('passed', 'ok'),
  FAIL: known('failed', 'warn'),
  NEUTRAL: known('neutral'),
  VERDICT_UNSPECIFIED: known('unknown'),
}

const COVERAGE: Record<string, Shown> = {
  'Submitted and indexed': known('submittedIndexed', 'ok'),
  'Indexed, not submitted in sitemap': known('indexedNotSubmitted', 'ok'),
  'URL is unknown to Google': known('unknownToGoogle', 'warn'),
  'Crawled - currently not indexed': known('crawledNotIndexed', 'warn'),
  'Discovered - currently not indexed': known('discoveredNotIndexed', 'warn'),
  'Page with redirect': known('pageWithRedirect'),
  'Excluded by robots.txt': known('excludedByRobots'),
  'Blocked due to other 4xx/5xx': known('blocked4xx5xx'),
  'Duplicate without user-selected canonical': known('duplicateNoCanonical', 'warn'),
  'Duplicate, Google chose different canonical than user': known('duplicateGoogleCanonical', 'warn'),
  'Duplicate, submitted URL not selected as canonical': known('duplicateSubmittedNotCanonical', 'warn'),
  'Alternate page with proper canonical tag': known('alternateCanonical'),
  'Soft 404': known('soft404', 'warn'),
}

const INDEXING: Record<string, Shown> = {
  INDEXED: known('indexed', 'ok'),
  INDEXING_ALLOWED: known('indexingAllowed', 'ok'),
  BLOCKED_BY_META_TAG: known('blockedByMeta', 'warn'),
  BLOCKED_BY_HTTP_HEADER: known('blockedByHeader', 'warn'),
  BLOCKED_BY_ROBOTS_TXT: known('blockedByRobots', 'warn'),
  INDEXING_STATE_UNSPECIFIED: known('unknown'),
}

const FETCH: Record<string, Shown> = {
  SUCCESSFUL: known('fetchSuccessful', 'ok'),
  PAGE_FETCH_STATE_UNSPECIFIED: known('unknown'),
}

const ROBOTS: Record<string, Shown> = {
  ALLOWED: known('allowed', 'ok'),
  ROBOTS_TXT_STATE_UNSPECIFIED: known('unknown'),
}

const MOBILE: Record<string, Shown> = {
  PASS: known('passed'),
  FAIL: known('failed'),
  VERDICT_UNSPECIFIED: known('unknown'),
}

const EMPTY = '—'

function shown(value: unknown, table: Record<string, Shown>, otherClass: (v: string) => CardClass = () => ''): Shown {
  if (value === undefined || value === null || value === '') return { label: EMPTY, raw: true, cls: '' }
  const text = String(value)
  return table[text] ?? { label: text, raw: true, cls: otherClass(text) }
}

export interface InspectionCard {
  /** A locale key, or a fixed text when `fixed` is set. */
  title: string
  fixed?: boolean
  /** The value's locale key, or the value itself when `valueRaw` is set. */
  value: string
  valueRaw: boolean
  cls: CardClass
}

type Json = Record<string, unknown> | undefined

/** The seven cards of an inspection result, in order. */
export function inspectionCards(result: unknown): InspectionCard[] {
  const r = (result ?? {}) as Record<string, unknown>
  const index = r.indexStatusResult as Json
  const mobile = r.mobileUsabilityResult as Json
  const card = (title: string, s: Shown, fixed = false): InspectionCard => ({
    title,
    value: s.label,
    valueRaw: s.raw === true,
    cls: s.cls,
    fixed,
  })
  const lastCrawl = index?.lastCrawlTime
  return [
    card('searchConsole.lblVerdict', shown(index?.verdict, VERDICT)),
    card(
      'searchConsole.lblCoverage',
      shown(index?.coverageState, COVERAGE, (v) =>
        v.startsWith('Indexed') ? 'ok' : v.startsWith('Duplicate') || v.includes('not indexed') ? 'warn' : '',
      ),
    ),
    card('searchConsole.lblIndexing', shown(index?.indexingState, INDEXING, (v) => (v.startsWith('BLOCKED') ? 'warn' : ''))),
    card('searchConsole.lblFetch', shown(index?.pageFetchState, FETCH)),
    card('robots.txt', shown(index?.robotsTxtState, ROBOTS), true),
    card('searchConsole.lblMobile', shown(mobile?.verdict, MOBILE)),
    card('searchConsole.lblLastCrawl', {
      label: lastCrawl === undefined || lastCrawl === null || lastCrawl === '' ? EMPTY : String(lastCrawl),
      raw: true,
      cls: '',
    }),
  ]
}

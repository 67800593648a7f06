// Labels of the URL Inspection API's answer. The keys are the service's own state names and
// coverage texts, matched exactly as it sends them; the labels are fixed Chinese texts in both
// interface languages, and each state is marked good, warning or neutral.

export type CardClass = 'ok' | 'warn' | ''

interface Shown {
  label: string
  cls: CardClass
}

const VERDICT: Record<string, Shown> = {
  PASS: { label: '已通过', cls: 'ok' },
  FAIL: { label: '未通过', cls: 'warn' },
  NEUTRAL: { label: '中性（无强信号）', cls: '' },
  VERDICT_UNSPECIFIED: { label: '未知', cls: '' },
}

const COVERAGE: Record<string, Shown> = {
  'Submitted and indexed': { label: '已提交且已收录', cls: 'ok' },
  'Indexed, not submitted in sitemap': { label: '已收录（未提交站点地图）', cls: 'ok' },
  'URL is unknown to Google': { label: 'Google 未知此网址（未收录）', cls: 'warn' },
  'Crawled - currently not indexed': { label: '已抓取，暂未收录', cls: 'warn' },
  'Discovered - currently not indexed': { label: '已发现，暂未收录', cls: 'warn' },
  'Page with redirect': { label: '存在重定向', cls: '' },
  'Excluded by robots.txt': { label: '被 robots.txt 排除', cls: '' },
  'Blocked due to other 4xx/5xx': { label: '因 4xx/5xx 被屏蔽', cls: '' },
  'Duplicate without user-selected canonical': { label: '重复网页（未指定规范网址）', cls: 'warn' },
  'Duplicate, Google chose different canonical than user': { label: '重复网页（Google 选择了不同的规范网址）', cls: 'warn' },
  'Duplicate, submitted URL not selected as canonical': { label: '重复网页（提交的网址未被选为规范网址）', cls: 'warn' },
  'Alternate page with proper canonical tag': { label: '备用网页（含正确的规范标记）', cls: '' },
  'Soft 404': { label: '软 404', cls: 'warn' },
}

const INDEXING: Record<string, Shown> = {
  INDEXED: { label: '已索引', cls: 'ok' },
  INDEXING_ALLOWED: { label: '允许索引', cls: 'ok' },
  BLOCKED_BY_META_TAG: { label: '被 meta 标签阻止', cls: 'warn' },
  BLOCKED_BY_HTTP_HEADER: { label: '被 HTTP 头阻止', cls: 'warn' },
  BLOCKED_BY_ROBOTS_TXT: { label: '被 robots.txt 阻止', cls: 'warn' },
  INDEXING_STATE_UNSPECIFIED: { label: '未知', cls: '' },
}

const FETCH: Record<string, Shown> = {
  SUCCESSFUL: { label: '抓取成功', cls: 'ok' },
  PAGE_FETCH_STATE_UNSPECIFIED: { label: '未知', cls: '' },
}

const ROBOTS: Record<string, Shown> = {
  ALLOWED: { label: '允许', cls: 'ok' },
  ROBOTS_TXT_STATE_UNSPECIFIED: { label: '未知', cls: '' },
}

const MOBILE: Record<string, Shown> = {
  PASS: { label: '通过', cls: '' },
  FAIL: { label: '未通过', cls: '' },
  VERDICT_UNSPECIFIED: { label: '未知', cls: '' },
}

const EMPTY = '—'

function shown(value: unknown, table: Record<string, Shown>, otherClass: (v: string) => CardClass = () => ''): Shown {
  if (value === undefined || value === null || value === '') return { label: EMPTY, cls: '' }
  const text = String(value)
  return table[text] ?? { label: text, cls: otherClass(text) }
}

export interface InspectionCard {
  /** A locale key, or a fixed text when `fixed` is set. */
  title: string
  fixed?: boolean
  value: string
  cls: CardClass
}

type Json = Record<string, unknown> | undefined

/** The seven cards of an inspection result, in order. */
export function inspectionCards(result: unknown): InspectionCard[] {
  const r = (result ?? {}) as Record<string, unknown>
  const index = r.indexStatusResult as Json
  const mobile = r.mobileUsabilityResult as Json
  const card = (title: string, s: Shown, fixed = false): InspectionCard => ({ title, value: s.label, cls: s.cls, fixed })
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
      cls: '',
    }),
  ]
}

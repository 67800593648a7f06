// The commands of the page, keyword and duplicate analysis views. Inside the desktop window the
// back end fetches the page (no cross-origin limits there) and analyses the text it got; in a plain
// browser each wrapper answers a fixed demonstration result under a reserved example host, so the
// views can still be shown.
import { callCommand, currentLocale, fetchText, isDesktopApp, withLocale } from './commandWrappers'
import { nextTask } from './htmlNesting'
import type { SeoCheck } from './crawlHistoryWrappers'

/** An audit item; the interface's own checks reuse the shape with scores on a 0 to 100 scale. */
export type AuditItem = Omit<SeoCheck, 'status'> & { status: string }

export interface HeadingCount {
  level: number
  count: number
}

export interface PageLink {
  url: string
  status_code: number
  text: string
}

export interface ResourceRecord {
  url: string
  status_code: number
  /** Images only: their alt text. */
  size?: string
}

export interface StructuredDataItem {
  format: string
  /** The block's type names joined with ", "; empty when none could be read. */
  types: string
  raw: string
  valid: boolean
  issues: string[]
}

export interface PageAnalysisResult {
  url: string
  title: string
  meta_description: string
  word_count: number
  char_count: number
  heading_count: HeadingCount[]
  image_count: number
  link_count: number
  html_source: string
  external_links: PageLink[]
  images: ResourceRecord[]
  js_files: ResourceRecord[]
  css_files: ResourceRecord[]
  status_code: number
  seo_results: AuditItem[]
  seo_score: number
  structured_data: StructuredDataItem[]
}

export interface KeywordSectionMatch {
  region: string
  contained: boolean
  weight: number
}

/** The answer of `analyze_keyword_in_page`: camelCase keys. */
export interface KeywordInPageResult {
  keyword: string
  url: string
  title: string
  metaKeywords: string
  description: string
  h1: string
  h2: string
  h3: string
  body: string
  tags: string
  score: number
  level: string
  matches: KeywordSectionMatch[]
  hitCount: number
  weightedScore: number
  matchRate: number
  health: string
  suggestion: string
}

/** Timings in ms (CLS unitless); null where the page reported none. */
export interface PagePerf {
  url: string
  ttfb: number | null
  fcp: number | null
  lcp: number | null
  cls: number | null
  inp: number | null
  load: number | null
  score: string
  checked_at: number
  /** Present (true) when the page never settled and its figures are those at the measurement's bound. */
  cut_short?: boolean
}

export interface DuplicatePage {
  id: number
  url: string
  title: string
  word_count: number
}

export interface DuplicateGroup {
  similarity: number
  pages: DuplicatePage[]
  suggested_canonical: string
}

export interface DuplicateReport {
  total_pages: number
  hashed_pages: number
  groups: DuplicateGroup[]
}

/** The eight sections of a page that a keyword is looked for in, with their weights. */
export const KEYWORD_SECTIONS: ReadonlyArray<{ region: string; weight: number }> = [
  { region: '标题 (Title)', weight: 20 },
  { region: 'Meta Keywords', weight: 15 },
  { region: '描述 (Description)', weight: 15 },
  { region: 'H1 主标题', weight: 15 },
  { region: 'H2 子标题', weight: 10 },
  { region: 'H3 子标题', weight: 10 },
  { region: '正文 (Body)', weight: 10 },
  { region: 'Tags / 语义标签', weight: 5 },
]

/** Fetches the page and analyses it, with the audit's texts in the stored interface language. */
export async function analyzePage(url: string): Promise<PageAnalysisResult> {
  if (!isDesktopApp()) return demoPageAnalysis(url)
  const html = await fetchText(url)
  // Sending the page back costs about as much as taking it in: in a task of its own.
  await nextTask()
  return callCommand<PageAnalysisResult>('analyze_page', withLocale({ html, url }))
}

/** Fetches the page and tells in which of its sections the keyword occurs. */
export async function analyzeKeyword(keyword: string, url: string): Promise<KeywordInPageResult> {
  if (!isDesktopApp()) return demoKeywordResult(keyword, url)
  const html = await fetchText(url)
  return callCommand<KeywordInPageResult>('analyze_keyword_in_page', { html, keyword, url })
}

/** Core Web Vitals of the page, measured in the program's own browser; nothing is stored. */
export async function measurePage(url: string): Promise<PagePerf> {
  if (!isDesktopApp())
    return { url, ttfb: 120, fcp: 800, lcp: 2100, cls: 0.05, inp: 120, load: 1500, score: 'good', checked_at: Math.floor(Date.now() / 1000) }
  return callCommand<PagePerf>('measure_performance', withLocale({ url, taskId: null }))
}

/** Near-duplicate groups of a stored crawl; `maxDistance` is the widest fingerprint distance. */
export async function detectDuplicates(taskId: number, maxDistance = 3): Promise<DuplicateReport> {
  if (!isDesktopApp()) return demoDuplicateReport()
  return callCommand<DuplicateReport>('detect_duplicates', withLocale({ taskId, maxDistance }))
}

// ---- demonstration answers of a plain browser ----

const DEMO_SITE = 'https://www.example.com'

export function demoDuplicateReport(): DuplicateReport {
  const pages = [
    { id: 1, url: `${DEMO_SITE}/a`, title: '示例页面 A', word_count: 820 },
    { id: 2, url: `${DEMO_SITE}/a?ref=nav`, title: '示例页面 A', word_count: 820 },
  ]
  return { total_pages: 20, hashed_pages: 18, groups: [{ similarity: 96.9, pages, suggested_canonical: pages[0].url }] }
}

/** Sections that hold the keyword when the address mentions it: title, description, H1 and body. */
export function demoKeywordResult(keyword: string, url: string): KeywordInPageResult {
  const hit = keyword !== '' && url.toLowerCase().includes(keyword.toLowerCase())
  const found = new Set(hit ? [0, 2, 3, 6] : [])
  const matches = KEYWORD_SECTIONS.map(({ region, weight }, i) => ({ region, contained: found.has(i), weight }))
  const weightedScore = matches.reduce((sum, m) => sum + (m.contained ? m.weight : 0), 0)
  const word = hit ? keyword : 'Example'
  return {
    keyword,
    url,
    title: `${word} — Example Domain`,
    metaKeywords: 'example, demo',
    description: `A demonstration page about ${word}.`,
    h1: `${word} guide`,
    h2: 'Getting started',
    h3: '',
    body: `${word} guide Getting started This page is a demonstration.`,
    tags: '',
    score: weightedScore,
    level: weightedScore >= 90 ? 'A' : weightedScore >= 70 ? 'B' : weightedScore >= 50 ? 'C' : 'D',
    matches,
    hitCount: found.size,
    weightedScore,
    matchRate: Math.floor((found.size * 100) / 8),
    health: weightedScore >= 75 ? '优' : weightedScore >= 50 ? '中' : '差',
    suggestion: '',
  }
}

const DEMO_HTML = `<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>Example Domain — Demo Page</title>
  <meta name="description" content="A demonstration page for the page analysis view.">
  <meta property="og:title" content="Example Domain">
  <meta property="og:type" content="website">
  <link rel="icon" href="/favicon.ico">
  <link rel="stylesheet" href="/css/site.css">
  <script type="application/ld+json">{"@context":"https://schema.org","@type":"WebSite","name":"Example Domain","url":"${DEMO_SITE}/"}</script>
  <script src="/js/app.js"></script>
</head>
<body>
  <h1>Example Domain</h1>
  <h2>About this page</h2>
  <p>This page is shown when the interface runs in a plain browser.</p>
  <img src="/img/hero.png" alt="Hero image">
  <img src="/img/logo.png">
  <a href="/about">About</a>
  <a href="https://www.iana.org/domains/example">More information</a>
</body>
</html>`

type DemoCheck = [name: string, status: SeoCheck['status'], statusText: string, description: string, fixHint: string]

const DEMO_CHECKS: Record<'en' | 'zh', DemoCheck[]> = {
  en: [
    ['Page title', 'good', 'Good', 'The title has 27 characters, within the recommended 10–60.', ''],
    ['Meta description', 'warning', 'Too short', 'The description has 49 characters; 120–160 is recommended.', 'Write a description of 120–160 characters that summarises the page.'],
    ['H1 heading', 'good', 'Good', 'Exactly one H1 heading was found.', ''],
    ['Image alt text', 'error', 'Missing', '1 of 2 images has no alt attribute.', 'Describe every meaningful image in its alt attribute.'],
    ['Canonical link', 'info', 'Not set', 'The page declares no canonical address.', '<link rel="canonical" href="https://www.example.com/">'],
  ],
  zh: [
    ['页面标题', 'good', '良好', '标题长度 27 个字符，在建议的 10–60 之间。', ''],
    ['Meta 描述', 'warning', '过短', '描述长度 49 个字符，建议 120–160 个字符。', '撰写 120–160 个字符、概括页面内容的描述。'],
    ['H1 标题', 'good', '良好', '找到且仅找到一个 H1 标题。', ''],
    ['图片 alt 文本', 'error', '缺失', '2 张图片中有 1 张缺少 alt 属性。', '为每张有意义的图片填写 alt 属性。'],
    ['规范链接', 'info', '未设置', '页面未声明规范地址。', '<link rel="canonical" href="https://www.example.com/">'],
  ],
}

const STATUS_SCORES: Record<SeoCheck['status'], number> = { good: 10, warning: 5, error: 0, info: 8 }

/** A fixed analysis of a small example page; the audit texts follow the stored language. */
export function demoPageAnalysis(url: string): PageAnalysisResult {
  const checks = DEMO_CHECKS[currentLocale() === 'zh-CN' ? 'zh' : 'en']
  return {
    url,
    title: 'Example Domain — Demo Page',
    meta_description: 'A demonstration page for the page analysis view.',
    word_count: 96,
    char_count: 1187,
    heading_count: [
      { level: 1, count: 1 },
      { level: 2, count: 1 },
    ],
    image_count: 2,
    link_count: 2,
    html_source: DEMO_HTML,
    external_links: [{ url: 'https://www.iana.org/domains/example', status_code: 0, text: 'More information' }],
    images: [
      { url: '/img/hero.png', status_code: 0, size: 'Hero image' },
      { url: '/img/logo.png', status_code: 0, size: '' },
    ],
    js_files: [{ url: '/js/app.js', status_code: 0 }],
    css_files: [{ url: '/css/site.css', status_code: 0 }],
    status_code: 0,
    seo_results: checks.map(([name, status, status_text, description, fix_hint]) => ({
      name,
      status,
      status_text,
      score: STATUS_SCORES[status],
      description,
      fix_hint,
      examples: status === 'error' ? ['/img/logo.png'] : [],
    })),
    seo_score: 85,
    structured_data: [
      {
        format: 'JSON-LD',
        types: 'WebSite',
        raw: `{"@context":"https://schema.org","@type":"WebSite","name":"Example Domain","url":"${DEMO_SITE}/"}`,
        valid: true,
        issues: [],
      },
    ],
  }
}

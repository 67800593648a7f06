// Running and steering a crawl: crawl_url with its live events, pause, cancel, and removing stored
// crawls. Outside the desktop window the crawl answers three sample pages and the four controls do
// nothing; nothing is sent.
import { callCommand, isDesktopApp, withLocale } from './commandWrappers'
import type { SeoCheck } from './crawlHistoryWrappers'

/**
 * One crawled page as `crawl_url` answers it and `crawl-page` carries it: the lists are arrays.
 * The program sends pages without their audit (read from storage when a page is shown) and names
 * the crawl's task in each event; the sample pages outside the desktop window carry their audit.
 */
export interface CrawlResult {
  url: string
  status_code: number
  title: string
  keywords: string
  meta_description: string
  external_links: string[]
  internal_links: string[]
  js_files: string[]
  css_files: string[]
  parent_url: string
  seo_audit?: SeoCheck[]
  h1: string
  h2: string
  h3: string
  content_type: string
  page_size: number
  word_count: number
  /** Why the page could not be fetched or read, in the crawl's language; '' for a fetched page. */
  error: string
  /** The crawl's task (events only). */
  task_id?: number
}

/** The answer of a crawl of more than 5,000 pages: its pages are in storage, under this task. */
export interface StoredCrawlAnswer {
  task_id: number
  total: number
}

export type CrawlAnswer = CrawlResult[] | StoredCrawlAnswer

/** The payload of `crawl-progress`. */
export interface CrawlProgress {
  crawled: number
  queue: number
  current: string
  task_id?: number
}

export interface CrawlUrlArgs {
  url: string
  /** 0: unlimited. */
  maxDepth: number
  /** 0: unlimited. */
  maxPages: number
  concurrency?: number
  resumeTaskId?: number
  renderMode?: string
  /** The audit's target keywords; leave out when there are none. */
  keywords?: string[]
}

/**
 * Crawls a site and answers every page of this run once it is over (pages and progress arrive
 * meanwhile as events). `demoLocale` only chooses the language of the sample answer outside the
 * desktop window; the command itself gets the stored interface language.
 */
export async function crawlUrl(args: CrawlUrlArgs, demoLocale?: string): Promise<CrawlAnswer> {
  if (!isDesktopApp()) return demoCrawlResults(args.url, demoLocale)
  // The arguments go as the caller built them; a member left undefined is not sent.
  const payload = Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined))
  console.log('[crawlUrl] crawl_url', payload)
  try {
    const answer = await callCommand<CrawlAnswer>('crawl_url', withLocale(payload))
    console.log('[crawlUrl] answered pages:', Array.isArray(answer) ? answer.length : answer.total)
    return answer
  } catch (error) {
    console.error('[crawlUrl] failed:', error)
    throw error
  }
}

export async function setCrawlPaused(paused: boolean): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('set_crawl_paused', { paused })
}

/** Stops a running crawl; the pages it already has are still answered. */
export async function cancelCrawl(): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('cancel_crawl', {})
}

/** Removes one stored crawl with its pages. */
export async function deleteCrawlTask(taskId: number): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('delete_crawl_task', withLocale({ taskId }))
}

/** Removes every stored crawl. */
export async function clearCrawlHistory(): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('clear_crawl_history', withLocale({}))
}

// ---- the sample answer of a plain browser ----

type Texts = { zh: string; en: string }

const SAMPLE_CHECKS: Array<{ name: Texts; status: SeoCheck['status']; description: Texts; fix_hint: string }> = [
  {
    name: { zh: '页面标题', en: 'Page title' },
    status: 'good',
    description: { zh: '标题长度合适（52 个字符）。', en: 'The title has a good length (52 characters).' },
    fix_hint: '',
  },
  {
    name: { zh: 'Meta 描述', en: 'Meta description' },
    status: 'warning',
    description: { zh: '描述偏短（68 个字符），建议 80～160 个字符。', en: 'The description is short (68 characters); 80 to 160 are suggested.' },
    fix_hint: '<meta name="description" content="…">',
  },
  {
    name: { zh: 'H1 标题', en: 'H1 heading' },
    status: 'good',
    description: { zh: '页面有且只有一个 H1。', en: 'The page has exactly one H1.' },
    fix_hint: '',
  },
  {
    name: { zh: '图片 alt 属性', en: 'Image alt text' },
    status: 'error',
    description: { zh: '3 张图片缺少 alt 属性。', en: '3 images have no alt text.' },
    fix_hint: '<img src="…" alt="…">',
  },
  {
    name: { zh: '结构化数据', en: 'Structured data' },
    status: 'info',
    description: { zh: '未发现 JSON-LD 结构化数据。', en: 'No JSON-LD structured data was found.' },
    fix_hint: '',
  },
]

const STATUS_TEXT: Record<SeoCheck['status'], Texts> = {
  good: { zh: '良好', en: 'Good' },
  warning: { zh: '警告', en: 'Warning' },
  error: { zh: '错误', en: 'Error' },
  info: { zh: '提示', en: 'Info' },
}

const SAMPLE_PAGES: Array<{ path: string; title: Texts; h1: Texts }> = [
  { path: '/', title: { zh: '示例网站 - 首页', en: 'Example site - Home' }, h1: { zh: '欢迎访问示例网站', en: 'Welcome to the example site' } },
  { path: '/about', title: { zh: '关于我们 - 示例网站', en: 'About us - Example site' }, h1: { zh: '关于我们', en: 'About us' } },
  { path: '/services', title: { zh: '服务项目 - 示例网站', en: 'Services - Example site' }, h1: { zh: '我们的服务', en: 'Our services' } },
]

/** Three sample pages: the given address followed by "/", "/about" and "/services", five sample checks each. */
export function demoCrawlResults(url: string, locale?: string): CrawlResult[] {
  const lang: keyof Texts = locale === 'en-US' ? 'en' : 'zh'
  const base = url
  const checks: SeoCheck[] = SAMPLE_CHECKS.map((c) => ({
    name: c.name[lang],
    status: c.status,
    status_text: STATUS_TEXT[c.status][lang],
    score: { good: 10, warning: 5, error: 0, info: 8 }[c.status],
    description: c.description[lang],
    fix_hint: c.fix_hint,
    examples: [],
  }))
  return SAMPLE_PAGES.map((page, i) => ({
    url: base + page.path,
    status_code: 200,
    title: page.title[lang],
    keywords: lang === 'en' ? 'example, demo' : '示例, 演示',
    meta_description: lang === 'en' ? 'A sample page shown while no crawler is connected.' : '未连接抓取程序时显示的示例页面。',
    external_links: ['https://www.example.org/', 'https://www.example.net/partner'],
    internal_links: SAMPLE_PAGES.filter((_, j) => j !== i).map((p) => base + p.path),
    js_files: [base + '/assets/app.js'],
    css_files: [base + '/assets/site.css'],
    parent_url: i === 0 ? '' : base + '/',
    seo_audit: checks.map((c) => ({ ...c })),
    h1: page.h1[lang],
    h2: '',
    h3: '',
    content_type: 'text/html; charset=utf-8',
    page_size: 18432 + i * 2048,
    word_count: 420 + i * 35,
    error: '',
  }))
}

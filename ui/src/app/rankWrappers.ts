// Rank research: where the results for one keyword stand on Bing or Google now, and the manual
// capture window in which the user opens a results page, captures the pages shown and finishes
// them into results. Outside the desktop window research and finishing answer ten sample results
// and the window wrappers do nothing; nothing is sent.
import { callCommand, currentLocale, isDesktopApp, listenEvent, withLocale } from './commandWrappers'
import type { Unlisten } from '../platform/bridge'

/** One researched or captured search result; `keywords`, `h1` and `status_code` come from the result's own page. */
export interface RankResult {
  keyword: string
  engine: string
  /** From 1. */
  rank: number
  url: string
  title: string
  description: string
  keywords: string
  h1: string
  /** 0 when the page was not fetched or did not answer. */
  status_code: number
}

export interface ResearchOptions {
  keyword: string
  /** Exactly "bing" searches Bing; anything else Google. Default "google". */
  engine?: string
  /** True: answer from the results page alone. Default false. */
  skipSeo?: boolean
  /** Default "CN". */
  region?: string
  /** Default "zh-CN". */
  language?: string
}

/** Payload of `manual_captured`: pages captured since the window opened, results parsed from them together. */
export interface ManualCaptured {
  page: number
  count: number
}

/** Payload of `manual_capture_error`. */
export interface ManualCaptureError {
  message: string
  /** Only when a piece of the page could not be decoded. */
  detail?: string
}

/** Payload of `rank-research-progress` and `manual_seo_progress`: result pages fetched so far. */
export interface RankProgress {
  current: number
  total: number
  keyword: string
}

/** Renders the engine's results page in a hidden window and answers its results ranked from 1. */
export async function researchRanks(options: ResearchOptions): Promise<RankResult[]> {
  const args = {
    keyword: options.keyword,
    engine: options.engine ?? 'google',
    skipSeo: options.skipSeo ?? false,
    region: options.region ?? 'CN',
    language: options.language ?? 'zh-CN',
  }
  if (!isDesktopApp()) return demoRankResults(args.keyword, args.engine)
  return callCommand<RankResult[]>('research_ranks', withLocale(args))
}

/** Opens the results page for the keyword in the visible capture window (replacing an open one). */
export async function startManualCapture(keyword: string, engine: string, region?: string, language?: string): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('start_manual_capture', withLocale({ keyword, engine, region, language }))
}

/** Asks the window for the page it shows; `manual_captured` reports it. */
export async function captureManualHtml(): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('capture_manual_html', withLocale())
}

/** Follows the results page's link to its next page, if it has one. */
export async function manualNextPage(): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('manual_next_page', withLocale())
}

/** The captured pages as results ranked from 1, each address once; the window closes on success. */
export async function finishManualCapture(skipSeo = false): Promise<RankResult[]> {
  if (!isDesktopApp()) return demoRankResults('手动抓取', 'google')
  return callCommand<RankResult[]>('finish_manual_capture', withLocale({ skipSeo }))
}

/** Closes the capture window; what was captured stays for finishing. */
export async function closeManualCapture(): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('close_manual_capture', withLocale())
}

export function listenManualCaptured(handler: (payload: ManualCaptured) => void): Promise<Unlisten> {
  return listenEvent<ManualCaptured>('manual_captured', handler)
}

export function listenManualCaptureError(handler: (payload: ManualCaptureError) => void): Promise<Unlisten> {
  return listenEvent<ManualCaptureError>('manual_capture_error', handler)
}

// ---- the sample answer of a plain browser ----

const SAMPLE_PAGES = [
  { path: '/', en: 'Home', zh: '首页' },
  { path: '/guide', en: 'Complete guide', zh: '完全指南' },
  { path: '/blog/tips', en: 'Ten practical tips', zh: '十个实用技巧' },
  { path: '/compare', en: 'Comparison and reviews', zh: '对比与评测' },
  { path: '/faq', en: 'Frequently asked questions', zh: '常见问题' },
  { path: '/pricing', en: 'Prices', zh: '价格' },
  { path: '/blog/beginners', en: 'For beginners', zh: '新手入门' },
  { path: '/tools', en: 'Tools', zh: '工具' },
  { path: '/cases', en: 'Case studies', zh: '案例研究' },
  { path: '/about', en: 'About us', zh: '关于我们' },
]

/** Ten sample results on a demonstration site for the keyword and engine, ranks 1 to 10, status 200. */
export function demoRankResults(keyword: string, engine: string): RankResult[] {
  const en = currentLocale() === 'en-US'
  return SAMPLE_PAGES.map((page, i) => ({
    keyword,
    engine,
    rank: i + 1,
    url: `https://www.example.com${page.path}`,
    title: en ? `${keyword} - ${page.en} | Example site` : `${keyword} - ${page.zh} | 示例网站`,
    description: en
      ? `A sample result shown while no search engine is connected (${page.en.toLowerCase()}).`
      : `未连接搜索引擎时显示的示例结果（${page.zh}）。`,
    keywords: en ? `${keyword}, example` : `${keyword}, 示例`,
    h1: en ? page.en : page.zh,
    status_code: 200,
  }))
}

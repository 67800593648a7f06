// The link database of a crawl (its external links grouped by linked domain) and the keyword
// metrics kept beside it. Outside the desktop window the readers answer empty values and the two
// writers do nothing; nothing is sent.
import { callCommand, isDesktopApp, withLocale } from './commandWrappers'

/** The link database of one crawl; `top` holds [domain, links] pairs, most linked first (≤ 50). */
export interface LinkDbSummary {
  total: number
  domains: number
  top: [string, number][]
}

/** One external link of a crawled page. */
export interface Backlink {
  id: number
  from_domain: string
  to_url: string
  to_domain: string
  anchor: string
  /** Unix seconds. */
  first_seen: number
}

export interface KeywordMetric {
  keyword: string
  volume: number
  difficulty: number
  source: string
  /** Unix seconds. */
  last_updated: number
}

/** One entry to record: [keyword, volume, difficulty, source]. Volume and difficulty must be whole numbers. */
export type KeywordMetricItem = [string, number, number, string]

const DEFAULT_LIMIT = 500

/** Replaces the task's link rows with the external links its stored pages hold now. */
export async function rebuildLinkDb(taskId: number): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('rebuild_link_db', withLocale({ taskId }))
}

export async function getLinkDbSummary(taskId: number): Promise<LinkDbSummary> {
  if (!isDesktopApp()) return { total: 0, domains: 0, top: [] }
  return callCommand<LinkDbSummary>('get_link_db_summary', withLocale({ taskId }))
}

/** The task's link rows, newest first. */
export async function getBacklinksList(taskId: number, limit: number = DEFAULT_LIMIT): Promise<Backlink[]> {
  if (!isDesktopApp()) return []
  return callCommand<Backlink[]>('get_backlinks_list', withLocale({ taskId, limit }))
}

/** Records each item; an item of a keyword and source already stored replaces its figures. */
export async function recordKeywordMetrics(items: KeywordMetricItem[]): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('record_keyword_metrics', withLocale({ items }))
}

/** Keyword metrics of every source, highest volume first. */
export async function getKeywordMetricsList(limit: number = DEFAULT_LIMIT): Promise<KeywordMetric[]> {
  if (!isDesktopApp()) return []
  return callCommand<KeywordMetric[]>('get_keyword_metrics_list', withLocale({ limit }))
}

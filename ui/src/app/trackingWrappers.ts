// Rank tracking (keywords with a target domain, their rank history, checks on request and the
// back end's own scheduled checks), keyword suggestions, the dominant-URL list and the SerpAPI
// proxy. Outside the desktop window nothing is sent: the tracking wrappers answer sample rows or
// do nothing, suggestions answer sample keywords, the dominant-URL list is empty, and the SerpAPI
// proxy is not there (its client calls the service itself in a plain browser).
import type { Unlisten } from '../platform/bridge'
import { callCommand, isDesktopApp, listenEvent, withLocale } from './commandWrappers'

/** Exactly "bing" tracks Bing; the back end stores anything else as "google". */
export type TrackedEngine = 'google' | 'bing'
/** The back end stores anything else as "daily". */
export type TrackFrequency = 'daily' | 'weekly' | 'manual'

/** Rank positions: from 1; -1 not among the results; -2 no such check yet. */
export interface TrackedKeyword {
  id: number
  keyword: string
  engine: TrackedEngine
  /** Lower-case host without scheme, path or "www.". */
  target_domain: string
  frequency: TrackFrequency
  /** Unix seconds of the next scheduled check (9999999999: never). */
  next_run_at: number
  /** False: paused, left out of scheduled checks. */
  active: boolean
  /** Decimal Unix seconds. */
  created_at: string
  latest_position: number
  /** '' when never checked or not ranked. */
  latest_url: string
  /** Unix seconds; 0 when never checked. */
  latest_checked_at: number
  prev_position: number
  /** Checks in a row that stored nothing since the latest snapshot (each one puts the next scheduled check off longer). */
  failures?: number
  /** What the last of them met: "blocked" (robot check), "status", "network" or "other"; '' when none. */
  last_error_kind?: string
  /** Its detail: the status code, or the client's reason. */
  last_error?: string
  /** Unix seconds of that failure; 0 when none. */
  last_error_at?: number
}

export interface RankSnapshot {
  id: number
  checked_at: number
  /** From 1, or -1 when not ranked. */
  position: number
  ranking_url: string
  title: string
  source: 'auto' | 'manual'
  /** JSON text of up to ten {position, title, url} objects ("[]" for a manual entry). */
  serp_top10: string
}

/** The outcome of checking one keyword; `success` exactly when a snapshot was stored. */
export interface RankCheckResult {
  keyword_id: number
  /** '' when the keyword does not exist. */
  keyword: string
  success: boolean
  position: number
  /** '' on success; otherwise the back end's text, such as a robot-check notice. */
  error: string
}

export interface KeywordSuggestion {
  keyword: string
  source: 'google' | 'bing'
}

/** The interface's words for the suggestion services' language and region. */
export type SuggestionLanguage = 'english' | 'german' | 'french' | 'chinese'
export type SuggestionRegion = 'us' | 'germany' | 'uk' | 'france' | 'china'

const DAY = 86400

/** Tracks each non-empty line for the domain; one id per line sent, an existing keyword's own id. */
export async function addTrackedKeywords(
  keywords: string[],
  engine: string,
  targetDomain: string,
  frequency: string,
): Promise<number[]> {
  if (!isDesktopApp()) return keywords.map((_, i) => i + 1)
  return callCommand<number[]>('add_tracked_keywords', withLocale({ keywords, engine, targetDomain, frequency }))
}

/** Every tracked keyword, newest first, with its latest and previous rank. */
export async function getTrackedKeywords(): Promise<TrackedKeyword[]> {
  if (!isDesktopApp()) return demoTrackedKeywords()
  return callCommand<TrackedKeyword[]>('get_tracked_keywords', withLocale())
}

/** Deletes the keyword with its whole history. */
export async function removeTrackedKeyword(id: number): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('remove_tracked_keyword', withLocale({ id }))
}

/** Pauses (false) or resumes (true) the keyword's scheduled checks. */
export async function toggleTrackedKeyword(id: number, active: boolean): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('toggle_tracked_keyword', withLocale({ id, active }))
}

/** The keyword's checks of the last `days` days (at least one), oldest first. */
export async function getRankHistory(keywordId: number, days: number): Promise<RankSnapshot[]> {
  if (!isDesktopApp()) return demoRankHistory(days)
  return callCommand<RankSnapshot[]>('get_rank_history', withLocale({ keywordId, days }))
}

/**
 * Checks the keywords one after another, 8 to 14 s apart, and answers when all are done: one
 * record per id, in order. `rank-check-done` follows.
 */
export async function runRankCheck(ids: number[]): Promise<RankCheckResult[]> {
  if (!isDesktopApp()) return ids.map((id) => ({ keyword_id: id, keyword: '', success: true, position: 9, error: '' }))
  return callCommand<RankCheckResult[]>('run_rank_check', withLocale({ ids }))
}

/** Records a rank by hand (-1: not ranked); it postpones the next scheduled check by one period. */
export async function saveManualRank(keywordId: number, position: number, rankingUrl: string, title: string): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('save_manual_rank', withLocale({ keywordId, position, rankingUrl, title }))
}

/** Called after every check run and every scheduled pass that checked something. */
export function listenRankCheckDone(handler: () => void): Promise<Unlisten> {
  return listenEvent<null>('rank-check-done', () => handler())
}

/** What users type after the keyword: Google's suggestions, then Bing's. */
export async function getKeywordSuggestions(
  keyword: string,
  language: SuggestionLanguage | string,
  region: SuggestionRegion | string,
): Promise<KeywordSuggestion[]> {
  if (!isDesktopApp()) return demoSuggestions(keyword)
  return callCommand<KeywordSuggestion[]>('get_keyword_suggestions', { keyword, language, region })
}

/** The platforms whose pages crowd result pages, as stored (not normalised); [] in a plain browser. */
export async function getDominantUrls(): Promise<string[]> {
  if (!isDesktopApp()) return []
  return callCommand<string[]>('get_dominant_urls', {})
}

export interface SerpApiRequest {
  /** "/search" (the default), "/searches/<id>", "/account" or "/locations.json". */
  path?: string
  /** Query parameters, sent in name order; the API key travels here as `api_key`. */
  params?: Record<string, unknown> | null
  /** Milliseconds, 1,000 to 300,000; 60,000 by default. */
  timeoutMs?: number
}

/**
 * One SerpAPI request through the back end; answers the reply body as text (JSON or HTML). A
 * reply with an error status rejects with its body (the service's JSON error object). Desktop only.
 */
export function serpapiRequest(request: SerpApiRequest): Promise<string> {
  const args: Record<string, unknown> = { path: request.path ?? '/search', params: request.params ?? null }
  if (request.timeoutMs !== undefined) args.timeoutMs = request.timeoutMs
  return callCommand<string>('serpapi_request', withLocale(args))
}

// ---- the sample answers of a plain browser ----

function nowSeconds(): number {
  return Math.floor(Date.now() / 1000)
}

/** Two sample rows: a Google daily keyword ranked 12 (was 15), a Bing weekly one not ranked (was 28). */
export function demoTrackedKeywords(): TrackedKeyword[] {
  const checked = nowSeconds() - 3600
  const created = String(checked - 30 * DAY)
  return [
    {
      id: 2,
      keyword: 'keyword research',
      engine: 'bing',
      target_domain: 'example.com',
      frequency: 'weekly',
      next_run_at: checked + 7 * DAY,
      active: true,
      created_at: created,
      latest_position: -1,
      latest_url: '',
      latest_checked_at: checked,
      prev_position: 28,
    },
    {
      id: 1,
      keyword: 'seo tools',
      engine: 'google',
      target_domain: 'example.com',
      frequency: 'daily',
      next_run_at: checked + DAY,
      active: true,
      created_at: created,
      latest_position: 12,
      latest_url: 'https://www.example.com/tools',
      latest_checked_at: checked,
      prev_position: 15,
    },
  ]
}

/** min(days, 30) daily sample checks ending today, around position 20 and slowly rising. */
export function demoRankHistory(days: number): RankSnapshot[] {
  const count = Math.min(days, 30)
  const now = nowSeconds()
  const out: RankSnapshot[] = []
  for (let r = 0; r < count; r++) {
    out.push({
      id: r + 1,
      checked_at: now - (count - r) * DAY,
      position: Math.max(1, 20 - r + Math.round(3 * Math.sin(r))),
      ranking_url: '',
      title: '',
      source: 'auto',
      serp_top10: '[]',
    })
  }
  return out
}

const SAMPLE_SUFFIXES = ['教程', '工具', '方法', '分析', '优化', '排名', '技巧', '案例', '指南', '入门']

/** The keyword with ten common endings, first as Google's, then as Bing's. */
export function demoSuggestions(keyword: string): KeywordSuggestion[] {
  const words = SAMPLE_SUFFIXES.map((suffix) => `${keyword} ${suffix}`)
  return [
    ...words.map((w) => ({ keyword: w, source: 'google' as const })),
    ...words.map((w) => ({ keyword: w, source: 'bing' as const })),
  ]
}

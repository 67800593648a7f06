// The crawl workbench's rows: one shape for live pages (crawl-page events, the crawl's answer) and
// stored pages (history), their identities, counters and the few displayed forms of their fields.
import { parseJsonList } from '../../app/commandWrappers'
import type { SeoCheck } from '../../app/crawlHistoryWrappers'

/**
 * A page as the workbench holds it: a live page record or a stored page, lists as arrays. A row of
 * a stored crawl keeps neither its lists nor its audit (a large crawl holds hundreds of thousands
 * of rows): the one page shown reads them from storage. Rows with nowhere to read them from (the
 * sample pages outside the desktop window) keep them.
 */
export interface CrawlRow {
  url: string
  status_code?: number
  title?: string
  keywords?: string
  meta_description?: string
  external_links?: string[]
  internal_links?: string[]
  js_files?: string[]
  css_files?: string[]
  parent_url?: string
  seo_audit?: SeoCheck[]
  h1?: string
  h2?: string
  h3?: string
  content_type?: string
  page_size?: number
  /** Why a failed page failed; '' or absent for a fetched page. */
  error?: string
  /** Stored pages only. */
  id?: number
  /** The crawl task the page is stored in (live pages name it; stored ones get it on loading). */
  task_id?: number
  /** Given to live records that arrive without one. */
  rowId?: string
  [key: string]: unknown
}

export const LIST_FIELDS = ['external_links', 'internal_links', 'js_files', 'css_files'] as const
export type ListField = (typeof LIST_FIELDS)[number]

let rowCounter = 0

/** The view-wide counter's next value (row identities and grid row ids share it). */
export function nextRowNumber(): number {
  rowCounter += 1
  return rowCounter
}

/**
 * A record from an event as the workbench keeps it: list fields given as JSON text are parsed
 * (anything that is no list becomes []), and a record without a row identity gets one.
 */
export function normalizeRecord(raw: Record<string, unknown>): CrawlRow {
  const row: Record<string, unknown> = { ...raw }
  for (const field of LIST_FIELDS) row[field] = parseJsonList<string>(raw[field])
  if (typeof row.rowId !== 'string' || row.rowId === '') row.rowId = `row_${nextRowNumber()}_${Date.now()}`
  return row as CrawlRow
}

/**
 * A row of a stored crawl as the view keeps it: without its lists and its audit (the shown page
 * reads them from storage), and made afresh rather than stripped, so that the hundreds of
 * thousands of rows of a large crawl share one shape and nothing the grid does not show.
 */
export function leanRow(row: CrawlRow, taskId: number): CrawlRow {
  return {
    url: row.url,
    status_code: row.status_code,
    title: row.title,
    keywords: row.keywords,
    meta_description: row.meta_description,
    parent_url: row.parent_url,
    h1: row.h1,
    h2: row.h2,
    h3: row.h3,
    content_type: row.content_type,
    page_size: row.page_size,
    error: row.error,
    id: row.id,
    task_id: taskId,
  }
}

/** The grid's identity of a row. */
export function gridRowId(row: Partial<CrawlRow>): string {
  if (typeof row.url === 'string' && row.url !== '') return `u_${row.url}`
  if (row.id !== undefined && row.id !== null) return `db_${row.id}`
  if (typeof row.rowId === 'string' && row.rowId !== '') return row.rowId
  return `row_${nextRowNumber()}`
}

export const isSuccessStatus = (status: unknown): boolean =>
  typeof status === 'number' && status >= 200 && status < 300

/** Bytes as kilobytes with one decimal and " KB"; "0 KB" when 0 or absent. */
export function formatPageSize(bytes: unknown): string {
  const n = typeof bytes === 'number' ? bytes : Number(bytes)
  if (!n || !Number.isFinite(n)) return '0 KB'
  return `${(n / 1024).toFixed(1)} KB`
}

export const stripTrailingSlashes = (text: string): string => text.replace(/\/+$/, '')

/** Whether two addresses name the same start page: trimmed, trailing slashes removed, exact. */
export const sameBaseUrl = (a: string, b: string): boolean =>
  stripTrailingSlashes(a.trim()) === stripTrailingSlashes(b.trim())

const two = (n: number) => String(n).padStart(2, '0')

/** Decimal Unix seconds as local YYYY-MM-DD HH:MM:SS; "-" when missing or not a number. */
export function formatCreatedAt(seconds: unknown): string {
  if (seconds === undefined || seconds === null || seconds === '') return '-'
  const n = Number(seconds)
  if (!Number.isFinite(n)) return '-'
  const d = new Date(n * 1000)
  if (Number.isNaN(d.getTime())) return '-'
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
}

export const AGGREGATE_LIMIT = 50_000

/**
 * The distinct links and files of many pages, one set per list, each stopping at 50,000 entries.
 * The lists handed out stay the same objects until an entry is added: a crawl refreshes them
 * every moment while most of its pages bring nothing new, and only a list that grew is copied.
 */
export class AggregateSets {
  readonly sets: Record<ListField, Set<string>> = {
    external_links: new Set(),
    internal_links: new Set(),
    js_files: new Set(),
    css_files: new Set(),
  }
  private copies: Partial<Record<ListField, string[]>> = {}
  private handed: Record<ListField, string[]> | null = null

  add(row: CrawlRow): void {
    for (const field of LIST_FIELDS) {
      const set = this.sets[field]
      const before = set.size
      for (const entry of row[field] ?? []) {
        if (set.size >= AGGREGATE_LIMIT) break
        set.add(entry)
      }
      if (set.size !== before) this.handed = null
    }
  }

  clear(): void {
    for (const field of LIST_FIELDS) this.sets[field].clear()
    this.copies = {}
    this.handed = null
  }

  lists(): Record<ListField, string[]> {
    if (this.handed) return this.handed
    const lists = {} as Record<ListField, string[]>
    for (const field of LIST_FIELDS) {
      // Sets only grow until cleared: a copy as long as its set holds the same entries.
      let copy = this.copies[field]
      if (!copy || copy.length !== this.sets[field].size) this.copies[field] = copy = [...this.sets[field]]
      lists[field] = copy
    }
    return (this.handed = lists)
  }
}

export const emptyLists = (): Record<ListField, string[]> => ({
  external_links: [],
  internal_links: [],
  js_files: [],
  css_files: [],
})

/**
 * Pages, links (external links summed), success (status 200 to 299) and fail (any other) of rows;
 * the links only of rows that still have their lists.
 */
export function countRows(rows: readonly CrawlRow[]): { pages: number; links: number; success: number; fail: number } {
  let links = 0
  let success = 0
  for (const row of rows) {
    links += row.external_links?.length ?? 0
    if (isSuccessStatus(row.status_code)) success += 1
  }
  return { pages: rows.length, links, success, fail: rows.length - success }
}

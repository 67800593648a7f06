// Reading stored crawls back: the task list, a task's pages (whole or one slice with its total),
// its status counts and its number of external links. Outside the desktop window each wrapper
// answers an empty value and sends nothing.
//
// The two page wrappers hand the views pages in one shape, whatever the back end stored: the list
// fields arrive as JSON text and leave as arrays; missing texts become "" and a missing size 0.
import { callCommand, isDesktopApp, parseJsonList, withLocale } from './commandWrappers'

/** One stored crawl with the number of its pages stored right now. */
export interface CrawlTask {
  id: number
  base_url: string
  /** Decimal Unix seconds. */
  created_at: string
  page_count: number
  /** Whether the task's last crawl ran to its end; null for a task stored by an older version. */
  finished?: boolean | null
}

/** One audit result of a page. */
export interface SeoCheck {
  name: string
  status: 'good' | 'warning' | 'error' | 'info'
  status_text: string
  score: number
  description: string
  fix_hint: string
  examples: string[]
}

/** A stored page as the back end answers it: the list fields are JSON text. */
export interface CrawlPageRow {
  id: number
  task_id: number
  url: string
  status_code: number
  title: string
  keywords: string
  meta_description: string
  external_links: string
  internal_links: string
  js_files: string
  css_files: string
  parent_url: string
  seo_audit: string
  h1: string
  h2: string
  h3: string
  content_type: string
  page_size: number
  created_at: string
  error: string
}

/** A stored page as the views work with it. */
export interface CrawlPage {
  id: number
  url: string
  status_code: number
  title: string
  meta_description: string
  keywords: string
  external_links: string[]
  internal_links: string[]
  js_files: string[]
  css_files: string[]
  seo_audit: SeoCheck[]
  parent_url: string
  h1: string
  h2: string
  h3: string
  content_type: string
  page_size: number
  error: string
}

export interface CrawlPageSlice {
  rows: CrawlPage[]
  /** Every stored page of the task, whatever the slice. */
  total: number
}

/** The status counts of a crawl; `link_count` is always 0 here (see getCrawlTaskLinkCount). */
export interface CrawlSummary {
  total: number
  success: number
  fail: number
  link_count: number
}

type StoredPage = Partial<Record<keyof CrawlPageRow, unknown>>

const text = (value: unknown): string => (value === undefined || value === null ? '' : (value as string))

/** A stored page in the views' shape. */
export function toCrawlPage(row: StoredPage): CrawlPage {
  return {
    id: row.id as number,
    url: row.url as string,
    status_code: row.status_code as number,
    title: row.title as string,
    meta_description: row.meta_description as string,
    keywords: row.keywords as string,
    external_links: parseJsonList<string>(row.external_links),
    internal_links: parseJsonList<string>(row.internal_links),
    js_files: parseJsonList<string>(row.js_files),
    css_files: parseJsonList<string>(row.css_files),
    seo_audit: parseJsonList<SeoCheck>(row.seo_audit),
    parent_url: text(row.parent_url),
    h1: text(row.h1),
    h2: text(row.h2),
    h3: text(row.h3),
    content_type: text(row.content_type),
    page_size: row.page_size === undefined || row.page_size === null ? 0 : (row.page_size as number),
    error: text(row.error),
  }
}

/** Every stored crawl, newest first. */
export async function getCrawlHistory(): Promise<CrawlTask[]> {
  if (!isDesktopApp()) return []
  return callCommand<CrawlTask[]>('get_crawl_history', withLocale({}))
}

/**
 * A stored page as the link graph reads it: its address, title, status and internal links, and the
 * page whose link led to it (through any redirects).
 */
export interface GraphPageRow {
  url: string
  title: string
  status_code: number
  internal_links: string[]
  parent_url: string
}

/**
 * Every stored page of a task, in storage order (the link graph's one call), with only the fields
 * the graph draws: the audit and the other lists of thousands of rows are never read.
 */
export async function getCrawlTaskPages(taskId: number): Promise<GraphPageRow[]> {
  if (!isDesktopApp()) return []
  const rows = await callCommand<StoredPage[]>('get_crawl_task_pages', withLocale({ taskId, graph: true }))
  return rows.map((row) => ({
    url: row.url as string,
    title: row.title as string,
    status_code: row.status_code as number,
    internal_links: parseJsonList<string>(row.internal_links),
    parent_url: typeof row.parent_url === 'string' ? row.parent_url : '',
  }))
}

/** What a slice carries of each page's bulky fields: its audit and its four link and file lists. */
export interface PageParts {
  audit?: boolean
  lists?: boolean
}

const LIST_KEYS = ['external_links', 'internal_links', 'js_files', 'css_files'] as const

/**
 * At most `limit` pages after skipping `offset`, in storage order, with the task's page total.
 * Without `audit` the pages come without their audits, without `lists` without their link and file
 * lists: the keys are absent, not empty (a view holding every page of a large crawl reads what it
 * shows of one page through getCrawlPageDetail). Both are left out of the storage read too.
 */
export async function getCrawlTaskPagesPaged(
  taskId: number,
  offset: number,
  limit: number,
  { audit = true, lists = true }: PageParts = {},
): Promise<CrawlPageSlice> {
  if (!isDesktopApp()) return { rows: [], total: 0 }
  const args: Record<string, unknown> = { taskId, offset, limit }
  if (!audit) args.audit = false
  if (!lists) args.lists = false
  const slice = await callCommand<{ rows: StoredPage[]; total: number }>('get_crawl_task_pages_paged', withLocale(args))
  const rows = slice.rows.map((row) => {
    const page: Partial<CrawlPage> = toCrawlPage(row)
    if (!audit) delete page.seo_audit
    if (!lists) for (const key of LIST_KEYS) delete page[key]
    return page as CrawlPage
  })
  return { rows, total: slice.total }
}

/** What the crawl view shows of one page besides its row: its audit and its lists. */
export interface CrawlPageDetail {
  audit: SeoCheck[]
  lists: Pick<CrawlPage, (typeof LIST_KEYS)[number]>
}

/** The stored audit and lists of a task's page at `url`; null while the page is not stored (yet). */
export async function getCrawlPageDetail(taskId: number, url: string): Promise<CrawlPageDetail | null> {
  if (!isDesktopApp()) return null
  const slice = await callCommand<{ rows: StoredPage[]; total: number }>('get_crawl_task_pages_paged', withLocale({
    taskId,
    offset: 0,
    limit: 1,
    url,
  }))
  if (slice.rows.length === 0) return null
  const page = toCrawlPage(slice.rows[0])
  return {
    audit: page.seo_audit,
    lists: { external_links: page.external_links, internal_links: page.internal_links, js_files: page.js_files, css_files: page.css_files },
  }
}

export async function getCrawlTaskSummary(taskId: number): Promise<CrawlSummary> {
  if (!isDesktopApp()) return { total: 0, success: 0, fail: 0, link_count: 0 }
  return callCommand<CrawlSummary>('get_crawl_task_summary', withLocale({ taskId }))
}

/** The external links the task's pages recorded, repeats included. */
export async function getCrawlTaskLinkCount(taskId: number): Promise<number> {
  if (!isDesktopApp()) return 0
  return callCommand<number>('get_crawl_task_link_count', withLocale({ taskId }))
}

// The crawl workbench's two exports: a workbook of the rows (pages, external links, scripts, style
// sheets) and a sitemap.xml of a range of rows. Both follow the rows' own order (arrival or
// loading), not the grid's sort, and are written where the user chooses.
import { isDesktopApp, saveExport, showMessage } from '../../app/commandWrappers'
import type { SitemapOptions } from '../../app/exportHooks'
import { workbookBase64, type SheetRow } from '../../app/xlsxWorkbook'
import { formatPageSize, type CrawlRow } from './crawlRows'

type Translate = (key: string, values?: Record<string, unknown>) => string

// ---- workbook ----

/** The grid's columns in order: header key and the cell of a row at a 1-based position. */
const MAIN_COLUMNS: ReadonlyArray<[string, (row: CrawlRow, position: number) => string | number]> = [
  ['crawl.columnIndex', (_row, position) => position],
  ['crawl.columnUrl', (row) => row.url ?? ''],
  ['crawl.columnStatusCode', (row) => row.status_code ?? ''],
  ['crawl.columnPageTitle', (row) => row.title ?? ''],
  ['crawl.columnKeywords', (row) => row.keywords ?? ''],
  ['crawl.columnMetaDesc', (row) => row.meta_description ?? ''],
  ['crawl.columnH1', (row) => row.h1 ?? ''],
  ['crawl.columnH2', (row) => row.h2 ?? ''],
  ['crawl.columnH3', (row) => row.h3 ?? ''],
  ['crawl.columnContentType', (row) => row.content_type ?? ''],
  ['crawl.columnPageSize', (row) => formatPageSize(row.page_size)],
]

export interface WorkbookSheets {
  names: [string, string, string, string]
  /** Data rows per sheet, keyed by column name; a sheet's header row comes from its first data row. */
  sheets: [SheetRow[], SheetRow[], SheetRow[], SheetRow[]]
}

function linkRows(rows: readonly CrawlRow[], field: 'external_links' | 'js_files' | 'css_files', t: Translate): SheetRow[] {
  const owner = t('crawl.xlsxColOwnerUrl')
  const link = t('crawl.xlsxColLink')
  const out: SheetRow[] = []
  for (const row of rows) for (const entry of row[field] ?? []) out.push({ [owner]: row.url ?? '', [link]: entry })
  return out
}

/** The four sheets of the workbook, texts in the current language. */
export function workbookSheets(rows: readonly CrawlRow[], t: Translate): WorkbookSheets {
  const headers = MAIN_COLUMNS.map(([key]) => t(key))
  const main = rows.map((row, i) => {
    const record: SheetRow = {}
    MAIN_COLUMNS.forEach(([, cell], c) => (record[headers[c]] = cell(row, i + 1)))
    return record
  })
  return {
    names: [t('crawl.xlsxMainSheet'), t('crawl.xlsxExtSheet'), t('crawl.xlsxJsSheet'), t('crawl.xlsxCssSheet')],
    sheets: [main, linkRows(rows, 'external_links', t), linkRows(rows, 'js_files', t), linkRows(rows, 'css_files', t)],
  }
}

/** The workbook as xlsx bytes in Base64; cells too long for a spreadsheet are cut and marked. */
export function crawlWorkbookBase64(book: WorkbookSheets, t: Translate): Promise<string> {
  return workbookBase64(book.names.map((name, i) => ({ name, rows: book.sheets[i] })), t('common.cellTruncated'))
}

/** The current UTC time as year-month-day-hour-minute-second. */
export function exportTimestamp(now: Date = new Date()): string {
  return now.toISOString().slice(0, 19).replace(/[:T]/g, '-')
}

export async function exportCrawlXlsx(rows: readonly CrawlRow[], t: Translate): Promise<void> {
  if (rows.length === 0) {
    await showMessage(t('crawl.xlsxNoData'), { title: t('crawl.xlsxNoDataTitle'), kind: 'warning' })
    return
  }
  const content = await crawlWorkbookBase64(workbookSheets(rows, t), t)
  const path = await saveExport(content, {
    defaultPath: `${t('crawl.xlsxDefaultName')}_${exportTimestamp()}.xlsx`,
    filter: { name: t('crawl.xlsxFilterName'), extensions: ['xlsx'] },
    encoding: 'base64',
  })
  // A plain browser has no save dialog: the file was downloaded under its suggested name.
  if (!isDesktopApp()) return
  if (path === null) {
    await showMessage(t('crawl.xlsxCanceled'), { title: t('crawl.xlsxCanceledTitle'), kind: 'info' })
    return
  }
  await showMessage(`${t('crawl.xlsxSuccess')}\n\n${path}`, { title: t('crawl.xlsxSuccessTitle'), kind: 'info' })
}

// ---- sitemap ----

export type PageClass = 'home' | 'article' | 'cat' | 'pager'

const PAGER_QUERY = /[?&](p|page|paged)=\d+/i
const PAGER_PATH = /\/(page|p)\/\d+/i
const CATEGORY_PATH = /(^|\/)(category|categories|cat|tag|tags|archive|archives|author|topic|topics|taxonomy)\b/i

/** The page class that decides a URL's priority. */
export function pageClass(url: string): PageClass {
  let parsed: URL
  try {
    parsed = new URL(url)
  } catch {
    return 'article'
  }
  const path = parsed.pathname
  if (path === '/' || path === '') return 'home'
  if (PAGER_QUERY.test(parsed.search.toLowerCase()) || PAGER_PATH.test(path)) return 'pager'
  if (CATEGORY_PATH.test(path)) return 'cat'
  return 'article'
}

/**
 * The 1-based rows to export out of `count`: each bound cut to a whole number and held within 1
 * and the count (a bound that is no finite number takes the nearer end), swapped when reversed.
 */
export function sitemapRange(count: number, start: unknown, end: unknown): { start: number; end: number } {
  const bound = (value: unknown, fallback: number) => {
    const n = typeof value === 'number' ? value : Number(value)
    if (value === null || value === '' || !Number.isFinite(n)) return fallback
    return Math.min(count, Math.max(1, Math.trunc(n)))
  }
  let from = bound(start, 1)
  let to = bound(end, count)
  if (from > to) [from, to] = [to, from]
  return { start: from, end: to }
}

const XML_ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' }
export const escapeXml = (text: string): string => text.replace(/[&<>"']/g, (c) => XML_ESCAPES[c])

export interface Sitemap {
  xml: string
  start: number
  end: number
  /** Entries written (rows without a URL are skipped). */
  count: number
}

export function buildSitemap(rows: readonly CrawlRow[], options: SitemapOptions): Sitemap {
  const { start, end } = sitemapRange(rows.length, options.start, options.end)
  const lastmod = escapeXml(String(options.lastmod ?? ''))
  const changefreq = escapeXml(String(options.changefreq ?? ''))
  const entries: string[] = []
  for (const row of rows.slice(start - 1, end)) {
    if (typeof row.url !== 'string' || row.url === '') continue
    const priority = Number(options.priorities?.[pageClass(row.url)] ?? 0)
    entries.push(
      [
        '  <url>',
        `    <loc>${escapeXml(row.url)}</loc>`,
        `    <lastmod>${lastmod}</lastmod>`,
        `    <changefreq>${changefreq}</changefreq>`,
        `    <priority>${(Number.isFinite(priority) ? priority : 0).toFixed(1)}</priority>`,
        '  </url>',
      ].join('\n'),
    )
  }
  const xml = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9" xmlns:xhtml="http://www.w3.org/1999/xhtml">',
    ...entries,
    '</urlset>',
    '',
  ].join('\n')
  return { xml, start, end, count: entries.length }
}

export async function exportSitemap(rows: readonly CrawlRow[], options: SitemapOptions, t: Translate): Promise<void> {
  const noData = () => showMessage(t('crawl.sitemapNoData'), { title: t('crawl.xlsxNoDataTitle'), kind: 'warning' })
  if (rows.length === 0) return noData()
  const sitemap = buildSitemap(rows, options)
  if (sitemap.count === 0) return noData()
  const path = await saveExport(sitemap.xml, {
    defaultPath: 'sitemap.xml',
    filter: { name: t('crawl.sitemapFilterName'), extensions: ['xml'] },
    encoding: 'utf8',
  })
  if (!isDesktopApp()) return
  if (path === null) {
    await showMessage(t('crawl.sitemapCanceled'), { title: t('crawl.xlsxCanceledTitle'), kind: 'info' })
    return
  }
  const detail = t('crawl.sitemapSuccessDetail', { start: sitemap.start, end: sitemap.end, count: sitemap.count })
  await showMessage(`${t('crawl.sitemapSuccessMsg')}\n\n${detail}\n${path}`, { title: t('crawl.xlsxSuccessTitle'), kind: 'info' })
}

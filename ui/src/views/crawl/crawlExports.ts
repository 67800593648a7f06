// The crawl workbench's two exports: a workbook of the rows (pages, external links, scripts, style
// sheets) and a sitemap.xml of a range of rows. Both follow the rows' own order (arrival or
// loading), not the grid's sort, and are written where the user chooses.
import { isDesktopApp, saveExport, saveExportFiles, showMessage } from '../../app/commandWrappers'
import type { SitemapOptions } from '../../app/exportHooks'
import { workbookBase64, type SheetRow } from '../../app/xlsxWorkbook'
import { formatPageSize, isSuccessStatus, type CrawlRow } from './crawlRows'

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

/** The sitemap protocol's most URLs in one file; more go into several files and an index. */
export const SITEMAP_URL_LIMIT = 50000

export interface Sitemap {
  /** The <urlset> documents, each with at most SITEMAP_URL_LIMIT entries; one unless split. */
  parts: string[]
  start: number
  end: number
  /** Entries written (only pages that answered 2xx with HTML). */
  count: number
}

// A search engine is to index only pages that exist: failed, missing and redirected rows and
// other files stay out. A row without a stored type is a page (the crawl keeps pages only).
function isIndexablePage(row: CrawlRow): boolean {
  if (typeof row.url !== 'string' || row.url === '' || !isSuccessStatus(row.status_code)) return false
  const type = String(row.content_type ?? '').toLowerCase()
  return type === '' || type.includes('text/html') || type.includes('application/xhtml+xml')
}

const XML_HEADER = '<?xml version="1.0" encoding="UTF-8"?>'

export function buildSitemap(rows: readonly CrawlRow[], options: SitemapOptions): Sitemap {
  const { start, end } = sitemapRange(rows.length, options.start, options.end)
  const lastmod = escapeXml(String(options.lastmod ?? ''))
  const changefreq = escapeXml(String(options.changefreq ?? ''))
  const entries: string[] = []
  for (const row of rows.slice(start - 1, end)) {
    if (!isIndexablePage(row)) continue
    const url = row.url as string
    const priority = Number(options.priorities?.[pageClass(url)] ?? 0)
    entries.push(
      [
        '  <url>',
        `    <loc>${escapeXml(url)}</loc>`,
        `    <lastmod>${lastmod}</lastmod>`,
        `    <changefreq>${changefreq}</changefreq>`,
        `    <priority>${(Number.isFinite(priority) ? priority : 0).toFixed(1)}</priority>`,
        '  </url>',
      ].join('\n'),
    )
  }
  const parts: string[] = []
  for (let i = 0; i === 0 || i < entries.length; i += SITEMAP_URL_LIMIT) {
    parts.push(
      [
        XML_HEADER,
        '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9" xmlns:xhtml="http://www.w3.org/1999/xhtml">',
        ...entries.slice(i, i + SITEMAP_URL_LIMIT),
        '</urlset>',
        '',
      ].join('\n'),
    )
  }
  return { parts, start, end, count: entries.length }
}

/** The name of part `n` (from 1) of a split sitemap saved as `chosen`: sitemap.xml gives sitemap-1.xml. */
export function sitemapPartName(chosen: string, n: number): string {
  const stem = chosen.replace(/\.xml$/i, '') || 'sitemap'
  return `${stem}-${n}.xml`
}

/** A sitemap index naming the parts at the root of `origin`, where they are to be uploaded. */
export function sitemapIndex(origin: string, names: readonly string[], lastmod: string): string {
  const entries = names.map((name) =>
    [
      '  <sitemap>',
      `    <loc>${escapeXml(`${origin}/${encodeURIComponent(name)}`)}</loc>`,
      `    <lastmod>${escapeXml(lastmod)}</lastmod>`,
      '  </sitemap>',
    ].join('\n'),
  )
  return [XML_HEADER, '<sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">', ...entries, '</sitemapindex>', ''].join('\n')
}

export async function exportSitemap(rows: readonly CrawlRow[], options: SitemapOptions, t: Translate): Promise<void> {
  const noData = () => showMessage(t('crawl.sitemapNoData'), { title: t('crawl.xlsxNoDataTitle'), kind: 'warning' })
  if (rows.length === 0) return noData()
  const sitemap = buildSitemap(rows, options)
  if (sitemap.count === 0) return noData()
  const exportOptions = {
    defaultPath: 'sitemap.xml',
    filter: { name: t('crawl.sitemapFilterName'), extensions: ['xml'] },
    encoding: 'utf8' as const,
  }
  const { parts } = sitemap
  const path =
    parts.length === 1
      ? await saveExport(parts[0], exportOptions)
      : await saveExportFiles(exportOptions, (chosen) => {
          const names = parts.map((_part, i) => sitemapPartName(chosen, i + 1))
          const first = rows.slice(sitemap.start - 1, sitemap.end).find(isIndexablePage)
          let origin = ''
          try {
            origin = first ? new URL(first.url as string).origin : ''
          } catch {
            // No address to put before the part names: they stay relative.
          }
          return [
            { name: '', content: sitemapIndex(origin, names, String(options.lastmod ?? '')) },
            ...parts.map((content, i) => ({ name: names[i], content })),
          ]
        })
  if (!isDesktopApp()) return
  if (path === null) {
    await showMessage(t('crawl.sitemapCanceled'), { title: t('crawl.xlsxCanceledTitle'), kind: 'info' })
    return
  }
  let detail = t('crawl.sitemapSuccessDetail', { start: sitemap.start, end: sitemap.end, count: sitemap.count })
  if (parts.length > 1) detail += `\n${t('crawl.sitemapSplitDetail', { files: parts.length, limit: SITEMAP_URL_LIMIT })}`
  await showMessage(`${t('crawl.sitemapSuccessMsg')}\n\n${detail}\n${path}`, { title: t('crawl.xlsxSuccessTitle'), kind: 'info' })
}

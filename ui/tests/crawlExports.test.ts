import { afterEach, describe, expect, it, vi } from 'vitest'
import * as XLSX from 'xlsx'
import {
  buildSitemap,
  SITEMAP_URL_LIMIT,
  exportCrawlXlsx,
  exportSitemap,
  exportTimestamp,
  pageClass,
  sitemapRange,
  crawlWorkbookBase64,
  workbookSheets,
} from '../src/views/crawl/crawlExports'
import type { CrawlRow } from '../src/views/crawl/crawlRows'
import { callsOf, installShell } from './helpers/shell'
import { englishText as t } from './helpers/englishText'

const page = (url: string, extra: Partial<CrawlRow> = {}): CrawlRow => ({
  url,
  external_links: [],
  internal_links: [],
  js_files: [],
  css_files: [],
  ...extra,
})

const options = {
  start: 1,
  end: 999999,
  lastmod: '2024-05-01T08:00:00+00:00',
  changefreq: 'daily',
  priorities: { home: 1, article: 0.8, cat: 0.6, pager: 0.4 },
}

afterEach(() => {
  delete window.__QUORVANE__
  vi.restoreAllMocks()
})

describe('sitemap', () => {
  it.each([
    [10, 5, 2, { start: 2, end: 5 }],
    [10, 0, 999999, { start: 1, end: 10 }],
    [10, 11, 999999, { start: 10, end: 10 }],
    [10, 3.9, 7.2, { start: 3, end: 7 }],
    [10, Number.NaN, Number.POSITIVE_INFINITY, { start: 1, end: 10 }],
  ])('range of %i rows from %s to %s', (count, start, end, expected) => {
    expect(sitemapRange(count, start, end)).toEqual(expected)
  })

  it.each([
    ['https://site.test/', 'home'],
    ['https://site.test', 'home'],
    ['https://site.test/blog/page/3', 'pager'],
    ['https://site.test/news?paged=2', 'pager'],
    ['https://site.test/news?Page=4', 'pager'],
    ['https://site.test/category/news', 'cat'],
    ['https://site.test/Tag/x', 'cat'],
    ['https://site.test/tagged', 'article'],
    ['https://site.test/2024/hello-world', 'article'],
    ['not a url', 'article'],
  ])('%s is a %s page', (url, kind) => {
    expect(pageClass(url)).toBe(kind)
  })

  const html = (url: string, extra: Partial<CrawlRow> = {}) => page(url, { status_code: 200, content_type: 'text/html; charset=utf-8', ...extra })

  it('writes one escaped entry per page that answered 2xx with HTML, in the range', () => {
    const rows = [
      html('https://site.test/'),
      html(''),
      html('https://site.test/gone', { status_code: 404 }),
      html('https://site.test/failed', { status_code: 0 }),
      html('https://site.test/moved', { status_code: 301 }),
      html('https://site.test/report.pdf', { content_type: 'application/pdf' }),
      html('https://site.test/search?q=a&b=<c>', { content_type: 'application/xhtml+xml' }),
      html('https://site.test/category/news', { status_code: 203, content_type: undefined }),
      html('https://site.test/out-of-range'),
    ]
    const sitemap = buildSitemap(rows, { ...options, end: 8, changefreq: "week's" })
    expect(sitemap).toMatchObject({ start: 1, end: 8, count: 3 })
    expect(sitemap.parts).toHaveLength(1)
    expect(sitemap.parts[0]).toBe(
      [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9" xmlns:xhtml="http://www.w3.org/1999/xhtml">',
        '  <url>',
        '    <loc>https://site.test/</loc>',
        '    <lastmod>2024-05-01T08:00:00+00:00</lastmod>',
        '    <changefreq>week&apos;s</changefreq>',
        '    <priority>1.0</priority>',
        '  </url>',
        '  <url>',
        '    <loc>https://site.test/search?q=a&amp;b=&lt;c&gt;</loc>',
        '    <lastmod>2024-05-01T08:00:00+00:00</lastmod>',
        '    <changefreq>week&apos;s</changefreq>',
        '    <priority>0.8</priority>',
        '  </url>',
        '  <url>',
        '    <loc>https://site.test/category/news</loc>',
        '    <lastmod>2024-05-01T08:00:00+00:00</lastmod>',
        '    <changefreq>week&apos;s</changefreq>',
        '    <priority>0.6</priority>',
        '  </url>',
        '</urlset>',
        '',
      ].join('\n'),
    )
  })

  it('warns without rows or entries, and reports the range and path once written', async () => {
    const { invoke, service } = installShell({ save_file: () => null }, { 'dialog.save': () => '/tmp/out/sitemap.xml' })
    await exportSitemap([], options, t)
    await exportSitemap([html('')], options, t)
    await exportSitemap([html('https://a.test/gone', { status_code: 404 })], options, t)
    expect(callsOf(service, 'dialog.message')).toEqual([
      { message: t('crawl.sitemapNoData'), title: 'Cannot Export', kind: 'warning' },
      { message: t('crawl.sitemapNoData'), title: 'Cannot Export', kind: 'warning' },
      { message: t('crawl.sitemapNoData'), title: 'Cannot Export', kind: 'warning' },
    ])
    expect(callsOf(service, 'dialog.save')).toEqual([])

    service.mockClear()
    await exportSitemap([html('https://a.test/'), html('https://a.test/x'), html('https://a.test/y')], { ...options, start: 3, end: 2 }, t)
    expect(callsOf(service, 'dialog.save')).toEqual([{ defaultPath: 'sitemap.xml', filters: [{ name: 'Sitemap', extensions: ['xml'] }] }])
    const [write] = callsOf(invoke, 'save_file')
    expect(write.encoding).toBe('utf8')
    expect(write.path).toBe('/tmp/out/sitemap.xml')
    expect((write.content as string).match(/<loc>/g)).toHaveLength(2)
    expect(callsOf(service, 'dialog.message')).toEqual([
      {
        message: 'sitemap.xml exported successfully!\n\nExported rows 2–3 (2 items total)\n/tmp/out/sitemap.xml',
        title: 'Export Successful',
        kind: 'info',
      },
    ])
  })
})

describe('a sitemap of more URLs than one file may hold', () => {
  it('writes 60,000 pages as two files beside an index that names them at the site root', async () => {
    const rows = Array.from({ length: 60000 }, (_, i) =>
      page(`https://big.test/p/${i}`, { status_code: 200, content_type: 'text/html' }),
    )
    rows.splice(10, 0, page('https://big.test/missing', { status_code: 404, content_type: 'text/html' }))
    const { invoke, service } = installShell({ save_file: () => null }, { 'dialog.save': () => '/tmp/out/site map.xml' })
    await exportSitemap(rows, options, t)
    const writes = callsOf(invoke, 'save_file')
    expect(writes.map((w) => w.path)).toEqual(['/tmp/out/site map.xml', '/tmp/out/site map-1.xml', '/tmp/out/site map-2.xml'])
    // Read with a pattern: a DOM of 50,000 entries is more than the test environment holds.
    const locs = (i: number) => [...(writes[i].content as string).matchAll(/<loc>([^<]*)<\/loc>/g)].map((m) => m[1])
    expect(writes[0].content).toMatch(/^<\?xml [^>]*\?>\n<sitemapindex xmlns="http:\/\/www.sitemaps.org\/schemas\/sitemap\/0.9">\n/)
    expect(writes[1].content).toMatch(/<\/urlset>\n$/)
    expect(locs(0)).toEqual(['https://big.test/site%20map-1.xml', 'https://big.test/site%20map-2.xml'])
    expect(locs(1)).toHaveLength(SITEMAP_URL_LIMIT)
    expect(locs(2)).toHaveLength(60000 - SITEMAP_URL_LIMIT)
    expect([...locs(1), ...locs(2)]).not.toContain('https://big.test/missing')
    expect(locs(2).at(-1)).toBe('https://big.test/p/59999')
    const [message] = callsOf(service, 'dialog.message')
    expect(message.message).toContain('(60000 items total)')
    expect(message.message).toContain('written as 2 sitemap files beside an index file')
  })
})

describe('spreadsheet', () => {
  const rows = [
    page('https://a.test/', {
      status_code: 200,
      title: 'Home',
      page_size: 1536,
      external_links: ['https://x.test/1', 'https://x.test/2'],
      css_files: ['https://a.test/s.css'],
    }),
    page('https://a.test/b', { status_code: 404, external_links: ['https://x.test/3'], internal_links: ['https://a.test/'] }),
  ]

  it('holds the pages in the grid\'s columns and one row per external link, script and style sheet', async () => {
    const book = workbookSheets(rows, t)
    expect(book.names).toEqual(['Crawl Results', 'External Links', 'JS Links', 'CSS Links'])
    // Read back what was written: the file is our own, never outside input.
    const wb = XLSX.read(await crawlWorkbookBase64(book, t), { type: 'base64' })
    const sheet = (name: string) => XLSX.utils.sheet_to_json<unknown[]>(wb.Sheets[name], { header: 1 })
    expect(sheet('Crawl Results')).toEqual([
      ['#', 'URL', 'Status', 'Page Title', 'Keywords', 'Description', 'H1', 'H2', 'H3', 'Content Type', 'Page Size'],
      [1, 'https://a.test/', 200, 'Home', '', '', '', '', '', '', '1.5 KB'],
      [2, 'https://a.test/b', 404, '', '', '', '', '', '', '', '0 KB'],
    ])
    expect(sheet('External Links')).toEqual([
      ['Owner URL', 'Link'],
      ['https://a.test/', 'https://x.test/1'],
      ['https://a.test/', 'https://x.test/2'],
      ['https://a.test/b', 'https://x.test/3'],
    ])
    // No scripts at all: not even a header row.
    expect(sheet('JS Links')).toEqual([])
    expect(sheet('CSS Links')).toEqual([['Owner URL', 'Link'], ['https://a.test/', 'https://a.test/s.css']])
  })

  it('cuts a text too long for a cell and marks it, instead of failing the whole export', async () => {
    const title = 'T'.repeat(40000)
    const link = `https://x.test/${'q'.repeat(33000)}`
    const book = workbookSheets([page('https://a.test/', { title, external_links: [link] })], t)
    const wb = XLSX.read(await crawlWorkbookBase64(book, t), { type: 'base64' })
    const [, main] = XLSX.utils.sheet_to_json<string[]>(wb.Sheets['Crawl Results'], { header: 1 })
    expect(main[1]).toBe('https://a.test/')
    expect(main[3]).toHaveLength(32767)
    expect(main[3]).toBe('T'.repeat(32767 - '… [truncated]'.length) + '… [truncated]')
    const [, external] = XLSX.utils.sheet_to_json<string[]>(wb.Sheets['External Links'], { header: 1 })
    expect(external[1].startsWith('https://x.test/qqq') && external[1].endsWith('… [truncated]')).toBe(true)
  })

  it('names the file by the UTC time and reports cancel, success and a failing write', async () => {
    expect(exportTimestamp(new Date(Date.UTC(2024, 0, 2, 3, 4, 5)))).toBe('2024-01-02-03-04-05')
    let chosen: string | null = null
    const { invoke, service } = installShell({ save_file: () => null }, { 'dialog.save': () => chosen })

    await exportCrawlXlsx([], t)
    expect(callsOf(service, 'dialog.message')[0]).toEqual({ message: t('crawl.xlsxNoData'), title: 'Cannot Export', kind: 'warning' })

    service.mockClear()
    await exportCrawlXlsx(rows, t)
    const [dialog] = callsOf(service, 'dialog.save')
    expect(dialog.defaultPath).toMatch(/^url-crawl-export_\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.xlsx$/)
    expect(dialog.filters).toEqual([{ name: 'Excel Workbook', extensions: ['xlsx'] }])
    expect(callsOf(invoke, 'save_file')).toEqual([])
    expect(callsOf(service, 'dialog.message')).toEqual([
      { message: 'Export canceled (no save location selected).', title: 'Canceled', kind: 'info' },
    ])

    chosen = '/tmp/crawl.xlsx'
    service.mockClear()
    await exportCrawlXlsx(rows, t)
    const [write] = callsOf(invoke, 'save_file')
    expect(write).toMatchObject({ path: '/tmp/crawl.xlsx', encoding: 'base64' })
    expect(XLSX.read(write.content as string, { type: 'base64' }).SheetNames).toHaveLength(4)
    expect(callsOf(service, 'dialog.message')).toEqual([
      { message: 'xlsx export successful!\n\n/tmp/crawl.xlsx', title: 'Export Successful', kind: 'info' },
    ])

    invoke.mockRejectedValueOnce('写入文件失败: Permission denied')
    await expect(exportCrawlXlsx(rows, t)).rejects.toBe('写入文件失败: Permission denied')
  })
})

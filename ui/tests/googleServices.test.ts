// @vitest-environment node
// The Search Console and PageSpeed clients of a plain browser against a fake Google on loopback:
// paging, date ranges, comparisons, winners and losers, sitemaps, inspection and the PageSpeed
// request with its failures.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createServer, type IncomingMessage, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { setGoogleServicesOriginForTests } from '../src/app/googleServices'
import {
  GSC_PAGE_ROWS,
  gsc_compare_periods,
  gsc_flatten_rows,
  gsc_inspect_url,
  gsc_list_sitemaps,
  gsc_search_analytics,
  gsc_submit_sitemap,
  gsc_winners_losers,
  setGscTranslator,
  type AnalyticsOptions,
} from '../src/app/gscClient'
import { gsc_preset_range, gsc_previous_period } from '../src/app/gscDates'
import { psi_fetch_strategy, psi_report_locale, psi_run_pagespeed, setPsiTranslator } from '../src/app/psiClient'

interface Seen {
  method: string
  path: string
  query: string
  headers: IncomingMessage['headers']
  body: Record<string, unknown> | null
}

// What the fake answers: one handler per path, given the request's JSON body.
type Route = (seen: Seen) => { status?: number; body: string }
let routes: Record<string, Route> = {}
let seen: Seen[] = []
let server: Server
let origin = ''

beforeAll(async () => {
  server = createServer((req, res) => {
    let raw = ''
    req.on('data', (chunk) => (raw += chunk))
    req.on('end', () => {
      const url = new URL(req.url ?? '/', 'http://x')
      const entry: Seen = {
        method: req.method ?? '',
        path: url.pathname,
        query: url.search,
        headers: req.headers,
        body: raw === '' ? null : JSON.parse(raw),
      }
      seen.push(entry)
      const route = routes[url.pathname]
      const answer = route ? route(entry) : { status: 404, body: 'no such path' }
      res.writeHead(answer.status ?? 200, { 'Content-Type': 'application/json' })
      res.end(answer.body)
    })
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  setGoogleServicesOriginForTests(origin)
})

afterAll(async () => {
  setGoogleServicesOriginForTests(null)
  await new Promise((resolve) => server.close(resolve))
})

beforeEach(() => {
  routes = {}
  seen = []
  setGscTranslator((key, values) => (values ? `${key} ${JSON.stringify(values)}` : key))
  setPsiTranslator((key, values) => (values ? `${key} ${JSON.stringify(values)}` : key))
})

const SITE = 'sc-domain:example.com'
const QUERY_PATH = `/webmasters/v3/sites/${encodeURIComponent(SITE)}/searchAnalytics/query`

function options(extra: Partial<AnalyticsOptions> = {}): AnalyticsOptions {
  return {
    siteUrl: SITE,
    preset: 'Last 30 days',
    searchType: 'web',
    dimensions: ['query'],
    rowLimit: 5000,
    aggregationType: 'auto',
    ...extra,
  }
}

const rows = (n: number, from = 0) =>
  Array.from({ length: n }, (_, i) => ({ keys: [`q${from + i}`], clicks: 1, impressions: 10, ctr: 0.1, position: 3 }))

describe('search analytics', () => {
  it('pages by 25,000 rows until a short page, whatever row limit the caller asked for', async () => {
    for (const total of [GSC_PAGE_ROWS, GSC_PAGE_ROWS + 1]) {
      seen = []
      routes[QUERY_PATH] = ({ body }) => {
        const start = body!.startRow as number
        return { body: JSON.stringify({ rows: rows(Math.max(0, Math.min(GSC_PAGE_ROWS, total - start)), start) }) }
      }
      const result = await gsc_search_analytics('tok', options())
      expect(result).toHaveLength(total)
      expect(result[total - 1].query).toBe(`q${total - 1}`)
      expect(seen.map((s) => [s.body!.startRow, s.body!.rowLimit])).toEqual([
        [0, 25000],
        [25000, 25000],
      ])
    }
    const first = seen[0]
    expect(first.method).toBe('POST')
    expect(first.headers.authorization).toBe('Bearer tok')
    expect(first.headers['content-type']).toBe('application/json')
    expect(first.path).toBe(QUERY_PATH)
    const range = gsc_preset_range('Last 30 days')
    expect(first.body).toMatchObject({ startDate: range.startDate, endDate: range.endDate, searchType: 'web', dimensions: ['query'], aggregationType: 'auto' })
    expect(first.body).not.toHaveProperty('dimensionFilterGroups')
  })

  it('sends a filter group only when there is one, and flattens rows without keys', async () => {
    routes[QUERY_PATH] = () => ({ body: JSON.stringify({ rows: [{ clicks: 2, impressions: 5, ctr: 0.4, position: 1.5 }] }) })
    const filter = [{ groupType: 'and', filters: [{ dimension: 'query', operator: 'contains', expression: 'shoe' }] }]
    const result = await gsc_search_analytics(' tok ', options({ dimensions: ['query', 'page'], dimensionFilterGroups: filter }))
    expect(result).toEqual([{ clicks: 2, impressions: 5, ctr: 0.4, position: 1.5, query: '', page: '' }])
    expect(seen[0].body!.dimensionFilterGroups).toEqual(filter)
    await gsc_search_analytics('tok', options({ dimensionFilterGroups: [] }))
    expect(seen[1].body).not.toHaveProperty('dimensionFilterGroups')
    routes[QUERY_PATH] = () => ({ body: '{}' })
    expect(await gsc_search_analytics('tok', options())).toEqual([])
    expect(gsc_flatten_rows(undefined, ['query'])).toEqual([])
  })

  it('refuses a blank token before any request and passes the service refusal on', async () => {
    await expect(gsc_search_analytics('  ', options())).rejects.toThrow('gsc.errGetInsights')
    await expect(gsc_compare_periods('', options())).rejects.toThrow('gsc.errCompare')
    await expect(gsc_winners_losers('', SITE, '2024-01-01', '2024-01-02', 'query')).rejects.toThrow('gsc.errWinnersLosers')
    await expect(gsc_inspect_url('', SITE, 'https://example.com/')).rejects.toThrow('gsc.errInspectUrl')
    await expect(gsc_list_sitemaps('', SITE)).rejects.toThrow('gsc.errListSitemaps')
    await expect(gsc_submit_sitemap('', SITE, 'https://example.com/s.xml')).rejects.toThrow('gsc.errSubmitSitemap')
    expect(seen).toHaveLength(0)
    routes[QUERY_PATH] = () => ({ status: 401, body: '{"error":"expired"}' })
    await expect(gsc_search_analytics('old', options())).rejects.toThrow(
      'gsc.errReqFail {"status":401,"text":"{\\"error\\":\\"expired\\"}"}',
    )
  })
})

describe('date ranges', () => {
  it('turns presets into local calendar ranges', () => {
    const cases: Array<[string, Date, string, string]> = [
      ['Today', new Date(2024, 2, 15, 23, 30), '2024-03-15', '2024-03-15'],
      ['Yesterday', new Date(2024, 2, 1), '2024-02-29', '2024-02-29'],
      ['Last 7 days', new Date(2024, 2, 15), '2024-03-08', '2024-03-15'],
      ['Last 90 days', new Date(2024, 2, 15), '2023-12-16', '2024-03-15'],
      ['Last month', new Date(2023, 2, 15), '2023-02-01', '2023-02-28'],
      ['Last month', new Date(2024, 0, 10), '2023-12-01', '2023-12-31'],
      ['This month', new Date(2024, 4, 31), '2024-05-01', '2024-05-31'],
      ['Last 3 months', new Date(2024, 4, 31), '2024-02-01', '2024-05-31'],
      ['This year', new Date(2024, 4, 31), '2024-01-01', '2024-05-31'],
      ['Last year', new Date(2024, 4, 31), '2023-01-01', '2023-12-31'],
      ['no such preset', new Date(2024, 2, 31), '2024-03-01', '2024-03-31'],
    ]
    for (const [preset, now, start, end] of cases)
      expect(gsc_preset_range(preset, now), `${preset} on ${now.toDateString()}`).toEqual({ startDate: start, endDate: end })
  })

  it('takes the previous period of equal length', () => {
    expect(gsc_previous_period('2023-03-01', '2023-03-31')).toEqual({ startDate: '2023-01-29', endDate: '2023-02-28' })
    expect(gsc_previous_period('2024-03-01', '2024-03-31')).toEqual({ startDate: '2024-01-30', endDate: '2024-02-29' })
    expect(gsc_previous_period('2024-03-10', '2024-03-10')).toEqual({ startDate: '2024-03-09', endDate: '2024-03-09' })
  })
})

describe('comparisons', () => {
  it('compares every value of either period: new ones changed from 0, vanished ones to 0', async () => {
    const current = gsc_preset_range('Last 7 days')
    routes[QUERY_PATH] = ({ body }) => ({
      body: JSON.stringify({
        rows:
          body!.startDate === current.startDate
            ? [
                { keys: ['a', 'x'], clicks: 10, impressions: 100, ctr: 0.1, position: 2 },
                { keys: ['b', 'x'], clicks: 3, impressions: 30, ctr: 0.1, position: 5 },
              ]
            : [
                { keys: ['a', 'x'], clicks: 4, impressions: 120, ctr: 0.3, position: 2.5 },
                { keys: ['a', 'y'], clicks: 99, impressions: 99, ctr: 1, position: 1 },
              ],
      }),
    })
    const result = await gsc_compare_periods('tok', options({ preset: 'Last 7 days', dimensions: ['query', 'device'] }))
    expect(result).toEqual([
      { query: 'a', device: 'x', clicks: 10, impressions: 100, ctr: 0.1, position: 2, clicksDiff: 6, impressionsDiff: -20, ctrDiff: -0.2, positionDiff: -0.5, presence: 'both' },
      { query: 'b', device: 'x', clicks: 3, impressions: 30, ctr: 0.1, position: 5, clicksDiff: 3, impressionsDiff: 30, ctrDiff: null, positionDiff: null, presence: 'new' },
      { query: 'a', device: 'y', clicks: 0, impressions: 0, ctr: null, position: null, clicksDiff: -99, impressionsDiff: -99, ctrDiff: null, positionDiff: null, presence: 'gone' },
    ])
    // The changes add up to the change of the totals: 13 clicks now against 103 before.
    expect(result.reduce((sum, r) => sum + r.clicksDiff, 0)).toBe(13 - 103)
    const previous = gsc_previous_period(current.startDate, current.endDate)
    expect(seen.map((s) => s.body!.startDate).sort()).toEqual([previous.startDate, current.startDate].sort())
  })

  it('finds winners and losers between two single days', async () => {
    routes[QUERY_PATH] = ({ body }) => {
      const a = body!.startDate === '2024-05-01'
      expect(body!.endDate).toBe(body!.startDate)
      const list = a
        ? [['p1', 10], ['p2', 8], ['zero', 0], ['p3', 4], ['p4', 4]]
        : [['p1', 2], ['p2', 9], ['zero', 0], ['new', 5], ['p3', 8], ['p4', 1]]
      return { body: JSON.stringify({ rows: list.map(([k, c]) => ({ keys: [k], clicks: c, impressions: 1, ctr: 0, position: 1 })) }) }
    }
    const result = await gsc_winners_losers('tok', SITE, '2024-05-01', '2024-05-02', 'page', 2)
    expect(result.winners).toEqual([
      { name: 'new', startClicks: 0, endClicks: 5, change: 5, changePercent: null },
      { name: 'p3', startClicks: 4, endClicks: 8, change: 4, changePercent: 100 },
    ])
    expect(result.losers).toEqual([
      { name: 'p1', startClicks: 10, endClicks: 2, change: -8, changePercent: -80 },
      { name: 'p4', startClicks: 4, endClicks: 1, change: -3, changePercent: -75 },
    ])
    expect(seen[0].body).toMatchObject({ searchType: 'web', dimensions: ['page'], aggregationType: 'auto' })
  })
})

describe('inspection and sitemaps', () => {
  it('puts site and sitemap addresses into the path as single segments', async () => {
    const site = 'https://www.example.com/'
    const sitemap = 'https://www.example.com/sitemap.xml?x=1'
    const base = `/webmasters/v3/sites/${encodeURIComponent(site)}/sitemaps`
    routes[base] = () => ({ body: JSON.stringify({ sitemap: [{ path: sitemap }] }) })
    routes[`${base}/${encodeURIComponent(sitemap)}`] = () => ({ status: 204, body: '' })
    expect(await gsc_list_sitemaps('tok', site)).toEqual([{ path: sitemap }])
    await expect(gsc_submit_sitemap('tok', site, sitemap)).resolves.toBeUndefined()
    expect(seen[1].method).toBe('PUT')
    expect(seen[1].path).toContain('https%3A%2F%2Fwww.example.com%2F/sitemaps/https%3A%2F%2Fwww.example.com%2Fsitemap.xml%3Fx%3D1')
    routes[base] = () => ({ body: '{}' })
    expect(await gsc_list_sitemaps('tok', site)).toEqual([])
  })

  it('answers the inspection result, or the whole reply without one', async () => {
    const path = '/v1/urlInspection/index:inspect'
    routes[path] = () => ({ body: JSON.stringify({ inspectionResult: { indexStatusResult: { verdict: 'PASS' } } }) })
    expect(await gsc_inspect_url('tok', SITE, 'https://example.com/a')).toEqual({ indexStatusResult: { verdict: 'PASS' } })
    expect(seen[0].body).toEqual({ inspectionUrl: 'https://example.com/a', siteUrl: SITE })
    routes[path] = () => ({ body: '{"other":1}' })
    expect(await gsc_inspect_url('tok', SITE, 'https://example.com/a')).toEqual({ other: 1 })
  })
})

describe('PageSpeed requests', () => {
  const PATH = '/pagespeedonline/v5/runPagespeed'

  it('asks for all four categories in the interface language for each strategy at once', async () => {
    routes[PATH] = ({ query }) => ({ body: JSON.stringify({ lighthouseResult: { query } }) })
    const reports = await psi_run_pagespeed('https://example.com/a b', { apiKey: 'k+1', strategy: 'both' })
    expect(reports.mobile!.lighthouseResult.query).toBe(
      '?url=https%3A%2F%2Fexample.com%2Fa+b&strategy=mobile&category=performance&category=accessibility' +
        '&category=best-practices&category=seo&locale=zh_CN&key=k%2B1',
    )
    expect(reports.desktop!.lighthouseResult.query).toContain('&strategy=desktop&')
    expect(seen).toHaveLength(2)
    const english = await psi_run_pagespeed('https://example.com/', { apiKey: 'k', strategy: 'mobile', locale: psi_report_locale('en-US') })
    expect(english.mobile!.lighthouseResult.query).toContain('&locale=en&')
    expect(psi_report_locale('zh-CN')).toBe('zh_CN')
  })

  it('words the failures', async () => {
    const cases: Array<[number, string, string]> = [
      [403, '{"error":{}}', 'speedTool.errInvalidKey'],
      [401, '', 'speedTool.errInvalidKey'],
      [500, 'backend down', 'speedTool.errApi {"status":500} backend down'],
      [200, '{"id":"x"}', 'speedTool.errInvalidResponse'],
    ]
    for (const [status, body, message] of cases) {
      routes[PATH] = () => ({ status, body })
      await expect(psi_fetch_strategy('https://example.com/', 'mobile', 'k')).rejects.toThrow(message)
    }
  })
})

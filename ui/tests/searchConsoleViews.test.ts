// The Search Console, insights and speed views in a fake desktop shell: what the panes offer before
// and after the site list, the token step, the shared busy flag, the sitemap notice, the insights'
// all-or-nothing run, and the speed view's work list.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import en from '../src/locales/en-US.json'
import { callsOf, installShell, type CommandTable } from './helpers/shell'
import { chartModel } from '../src/views/search-console/performanceChart'
import { inspectionCards } from '../src/views/search-console/inspectionLabels'
import { gsc_preset_range } from '../src/app/gscDates'

type Reply = (args: { method: string; url: string; token: string; body: Record<string, unknown> | null }) => unknown

/** The view with fresh modules; `reply` answers the proxy's requests. */
async function setUp(view: 'GoogleSearchConsole' | 'GscInsights', reply: Reply, stored: Record<string, unknown> = {}) {
  window.localStorage.setItem(
    'app-settings',
    JSON.stringify({ gsc: { accessToken: 'tok', expiresAt: Date.now() + 3600000, refreshToken: '', ...stored } }),
  )
  const commands: CommandTable = { gsc_request: (args) => reply(args as Parameters<Reply>[0]) }
  const shell = installShell(commands)
  vi.resetModules()
  const { i18n } = await import('../src/app/localeLoader')
  i18n.global.setLocaleMessage('en-US', en as never)
  const store = await import('../src/stores/settingsStore')
  await store.settingsReady
  const component = (await import(`../src/views/search-console/${view}.vue`)).default
  const wrapper = mount(component, { global: { plugins: [i18n] }, attachTo: document.body })
  await flushPromises()
  return { wrapper, shell, store }
}

const SITES = { siteEntry: [{ siteUrl: 'https://www.example.com/', permissionLevel: 'siteOwner' }] }
const click = async (w: VueWrapper, css: string) => {
  await w.find(css).trigger('click')
  await flushPromises()
}
const pane = async (w: VueWrapper, id: string) => click(w, `[data-gsc-pane="${id}"]`)

beforeEach(() => {
  window.localStorage.clear()
  document.body.innerHTML = ''
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  delete window.__QUORVANE__
  vi.restoreAllMocks()
})

describe('Search Console view', () => {
  it('keeps the panes locked until the site list has been fetched once', async () => {
    let sites: unknown = { siteEntry: [] }
    const { wrapper } = await setUp('GoogleSearchConsole', ({ url }) => (url.endsWith('/sites') ? sites : {}))
    for (const id of ['insights', 'compare', 'performance', 'winlose', 'sitemap', 'inspect']) {
      await pane(wrapper, id)
      expect(wrapper.find(`[data-pane="${id}"] [data-action="gsc-run"]`).attributes('disabled'), id).toBeDefined()
      if (id !== 'inspect') expect(wrapper.find('[data-field="gsc-site"]').attributes('disabled'), id).toBeDefined()
    }
    await pane(wrapper, 'sites')
    await click(wrapper, '[data-action="gsc-fetch-sites"]')
    await pane(wrapper, 'insights')
    const field = wrapper.find('[data-field="gsc-site"]')
    expect(field.element.tagName).toBe('INPUT')
    expect(field.attributes('disabled')).toBeUndefined()
    expect(wrapper.find('[data-action="gsc-run"]').attributes('disabled')).toBeUndefined()

    sites = SITES
    await pane(wrapper, 'sites')
    await click(wrapper, '[data-action="gsc-fetch-sites"]')
    await pane(wrapper, 'insights')
    expect(wrapper.find('[data-field="gsc-site"]').element.tagName).toBe('SELECT')
  })

  it('refreshes an expired token first, keeps the refresh answer and shows the service refusal in the pane', async () => {
    const { wrapper, shell, store } = await setUp(
      'GoogleSearchConsole',
      ({ url, token }) => {
        if (url === store.appSettings.gsc.tokenUri) return { access_token: 'fresh', expires_in: 100 }
        if (url.endsWith('/sites')) return SITES
        if (token !== 'fresh') throw 'GSC returned error 401 Unauthorized: {}'
        throw 'GSC returned error 403 Forbidden: {"error":"no access"}'
      },
      { accessToken: 'old', expiresAt: Date.now() + 20000, refreshToken: 'refresh-1' },
    )
    await click(wrapper, '[data-action="gsc-fetch-sites"]')
    const calls = callsOf(shell.invoke, 'gsc_request')
    expect(calls[0]).toMatchObject({ method: 'POST', url: store.appSettings.gsc.tokenUri, token: '', body: { refresh_token: 'refresh-1', grant_type: 'refresh_token' } })
    expect(calls[1]).toMatchObject({ method: 'GET', token: 'fresh' })
    expect(store.appSettings.gsc.accessToken).toBe('fresh')
    expect(store.appSettings.gsc.refreshToken).toBe('refresh-1')
    expect(store.appSettings.gsc.expiresAt).toBeGreaterThan(Date.now() + 90000)

    await pane(wrapper, 'performance')
    await wrapper.find('[data-field="gsc-site"]').setValue('https://www.example.com/')
    await click(wrapper, '[data-action="gsc-run"]')
    expect(wrapper.find('[data-field="gsc-error"]').text()).toBe('GSC returned error 403 Forbidden: {"error":"no access"}')
    expect(wrapper.find('[data-field="gsc-chart"]').exists()).toBe(false)
  })

  it('disables every pane while one request runs, and shows a chart only from two days on', async () => {
    let release = () => {}
    let rows: unknown[] = [{ keys: ['2024-05-02'], clicks: 3, impressions: 30, ctr: 0.1, position: 2 }]
    const { wrapper } = await setUp('GoogleSearchConsole', ({ url }) => {
      if (url.endsWith('/sites')) return SITES
      return new Promise((resolve) => (release = () => resolve({ rows })))
    })
    await click(wrapper, '[data-action="gsc-fetch-sites"]')
    await pane(wrapper, 'performance')
    await wrapper.find('[data-field="gsc-site"]').setValue('https://www.example.com/')
    await click(wrapper, '[data-action="gsc-run"]')
    await pane(wrapper, 'compare')
    expect(wrapper.find('[data-action="gsc-run"]').attributes('disabled')).toBeDefined()
    await pane(wrapper, 'performance')
    release()
    await flushPromises()
    expect(wrapper.find('[data-field="gsc-total-clicks"]').text()).toContain('3')
    expect(wrapper.find('[data-field="gsc-average-ctr"]').text()).toContain('10.00%')
    expect(wrapper.find('[data-field="gsc-chart"]').exists()).toBe(false)

    rows = [rows[0], { keys: ['2024-05-01'], clicks: 1, impressions: 0, ctr: 0, position: 0 }]
    await click(wrapper, '[data-action="gsc-run"]')
    release()
    await flushPromises()
    expect(wrapper.find('[data-field="gsc-chart"]').exists()).toBe(true)
    expect(wrapper.find('.gsc-chart__title').text()).toBe('Daily trend 2024-05-01 – 2024-05-02')
  })

  it('says a sitemap was submitted only once the submit succeeded, and reloads the list', async () => {
    let failSubmit = true
    const { wrapper, shell } = await setUp('GoogleSearchConsole', ({ method, url }) => {
      if (url.endsWith('/sites')) return SITES
      if (method === 'PUT') {
        if (failSubmit) throw 'GSC returned error 400 Bad Request: {}'
        return null
      }
      return { sitemap: [{ path: 'https://www.example.com/s.xml', contents: [{ submitted: '5', indexed: '3' }, { submitted: '2' }] }] }
    })
    await click(wrapper, '[data-action="gsc-fetch-sites"]')
    await pane(wrapper, 'sitemap')
    await wrapper.find('[data-field="gsc-site"]').setValue('https://www.example.com/')
    await wrapper.find('[data-field="gsc-sitemap-url"]').setValue('  https://www.example.com/s.xml ')
    await click(wrapper, '[data-action="gsc-submit-sitemap"]')
    expect(wrapper.find('[data-field="gsc-sitemap-notice"]').exists()).toBe(false)
    expect(wrapper.find('[data-field="gsc-error"]').text()).toContain('400 Bad Request')

    failSubmit = false
    await click(wrapper, '[data-action="gsc-submit-sitemap"]')
    expect(wrapper.find('[data-field="gsc-sitemap-notice"]').text()).toBe('Submitted: https://www.example.com/s.xml')
    expect((wrapper.find('[data-field="gsc-sitemap-url"]').element as HTMLInputElement).value).toBe('')
    expect(wrapper.find('[data-field="gsc-sitemaps"]').text()).toContain('7 / 3')
    const put = callsOf(shell.invoke, 'gsc_request').find((c) => c.method === 'PUT')!
    expect(put.url).toMatch(/\/sitemaps\/https%3A%2F%2Fwww\.example\.com%2Fs\.xml$/)
  })
})

// Any Chinese character or full-width punctuation.
const CHINESE = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/

describe('the English interface', () => {
  it('shows periods, inspection values and day-to-day changes in English, a new item as new', async () => {
    const { wrapper } = await setUp('GoogleSearchConsole', ({ url, body }) => {
      if (url.endsWith('/sites')) return SITES
      if (url.endsWith('index:inspect'))
        return {
          inspectionResult: {
            indexStatusResult: { verdict: 'PASS', coverageState: 'Submitted and indexed', indexingState: 'INDEXING_ALLOWED', pageFetchState: 'SUCCESSFUL', robotsTxtState: 'ALLOWED' },
            mobileUsabilityResult: { verdict: 'VERDICT_UNSPECIFIED' },
          },
        }
      const day = (body as { startDate: string }).startDate
      const rows = day === '2024-05-01' ? [{ keys: ['boots'], clicks: 8 }] : [{ keys: ['boots'], clicks: 4 }, { keys: ['sandals'], clicks: 2 }]
      return { rows: rows.map((r) => ({ ...r, impressions: 50, ctr: 0.1, position: 4 })) }
    })
    await click(wrapper, '[data-action="gsc-fetch-sites"]')
    await pane(wrapper, 'insights')
    expect(wrapper.find('[data-field="gsc-preset"]').findAll('option').map((o) => o.text())).toEqual([
      'Today', 'Yesterday', 'Last 7 days', 'Last 30 days', 'Last 90 days', 'Last month', 'This month', 'Last 3 months', 'This year', 'Last year',
    ])

    await pane(wrapper, 'inspect')
    await wrapper.find('[data-field="gsc-inspection-url"]').setValue('https://www.example.com/')
    await click(wrapper, '[data-action="gsc-run"]')
    expect(wrapper.findAll('[data-field="gsc-inspection-card"] .gsc-card__value').map((v) => v.text())).toEqual([
      'Passed', 'Submitted and indexed', 'Indexing allowed', 'Fetched successfully', 'Allowed', 'Unknown', '—',
    ])

    await pane(wrapper, 'winlose')
    await wrapper.find('[data-field="gsc-site"]').setValue('https://www.example.com/')
    await wrapper.find('[data-field="gsc-date-a"]').setValue('2024-05-01')
    await wrapper.find('[data-field="gsc-date-b"]').setValue('2024-05-02')
    await click(wrapper, '[data-action="gsc-run"]')
    const cells = wrapper.findAll('[data-pane="winlose"] td').map((c) => c.text())
    expect(cells).toContain('+2 (new)')
    expect(cells).toContain('-4 (-50%)')
    expect(wrapper.text()).not.toMatch(CHINESE)
  })

  it('lists vanished queries among the drops in English', async () => {
    const { wrapper } = await setUp('GscInsights', ({ url, body }) => {
      if (url.endsWith('/sites')) return SITES
      const dims = (body?.dimensions as string[]) ?? []
      if (dims.length === 2) return { rows: [] }
      const now = (body as { startDate: string }).startDate === gsc_preset_range('Last 3 months').startDate
      return {
        rows: now
          ? [{ keys: ['running shoes'], clicks: 60, impressions: 900, ctr: 0.067, position: 6.5 }]
          : [
              { keys: ['running shoes'], clicks: 100, impressions: 1000, ctr: 0.1, position: 3.2 },
              { keys: ['winter boots'], clicks: 350, impressions: 4200, ctr: 0.083, position: 2.1 },
            ],
      }
    })
    await click(wrapper, '[data-action="gi-load-sites"]')
    await click(wrapper, '[data-action="gi-run"]')
    await click(wrapper, '[data-gi-tab="drop"]')
    const rows = wrapper.findAll('.gsc-table tbody tr').map((r) => r.findAll('td').map((c) => c.text()))
    expect(rows.map((r) => r.slice(0, 4))).toEqual([
      ['winter boots', '-350 (now 0)', '-4,200', '—'],
      ['running shoes', '-40 (now 60)', '-100', '+3.3'],
    ])
    expect(wrapper.find('[data-field="gi-main-cause"]').text()).toContain('Dropped out of results')
    expect(wrapper.text()).not.toMatch(CHINESE)
  })
})

describe('insights view', () => {
  it('replaces its results only when both queries succeeded', async () => {
    let failCompare = false
    const { wrapper, shell } = await setUp('GscInsights', ({ url, body }) => {
      if (url.endsWith('/sites')) return SITES
      const dims = (body?.dimensions as string[]) ?? []
      if (dims.length === 1 && failCompare) throw 'GSC returned error 500 Internal Server Error: boom'
      if (dims.length === 2)
        return { rows: [{ keys: ['shoes', '/a'], clicks: 6, impressions: 30, ctr: 0.2, position: 3 }, { keys: ['shoes', '/b'], clicks: 4, impressions: 25, ctr: 0.16, position: 9.5 }] }
      return { rows: [] }
    })
    expect(wrapper.find('[data-action="gi-run"]').attributes('disabled')).toBeDefined()
    await click(wrapper, '[data-action="gi-load-sites"]')
    expect((wrapper.find('[data-field="gi-site"]').element as HTMLSelectElement).value).toBe('https://www.example.com/')
    await click(wrapper, '[data-action="gi-run"]')
    expect(wrapper.findAll('.gi-case')).toHaveLength(1)
    const analytics = callsOf(shell.invoke, 'gsc_request').filter((c) => String(c.url).endsWith('/searchAnalytics/query'))
    expect(analytics.map((c) => (c.body as { dimensions: string[] }).dimensions)).toEqual(expect.arrayContaining([['query', 'page'], ['query']]))

    failCompare = true
    await click(wrapper, '[data-action="gi-run"]')
    expect(wrapper.find('[data-field="gi-error"]').text()).toContain('500 Internal Server Error')
    expect(wrapper.findAll('.gi-case')).toHaveLength(1)
  })
})

describe('drawing helpers', () => {
  it('labels the chart at four days and writes one decimal', () => {
    const rows = Array.from({ length: 10 }, (_, i) => ({ date: `d${i}`, clicks: i, impressions: 10 * i }))
    const model = chartModel(rows)!
    expect(model.xLabels.map((l) => l.text)).toEqual(['d0', 'd3', 'd6', 'd9'])
    expect(model.clicksPath.startsWith('M16.0,124.0 C')).toBe(true)
    expect(model.clicksPath).toMatch(/^M[\d.,]+( C[\d.]+,[\d.]+ [\d.]+,[\d.]+ [\d.]+,[\d.]+)+$/)
    expect(model.gridLines.map((g) => g.label)).toEqual([90, 68, 45, 23, 0])
    expect(chartModel(rows.slice(0, 1))).toBeNull()
  })

  it('shows known inspection states with their labels and others as they come', () => {
    const cards = inspectionCards({
      indexStatusResult: { verdict: 'FAIL', coverageState: 'Indexed, not submitted in sitemap', indexingState: 'BLOCKED_BY_SOMETHING_NEW' },
      mobileUsabilityResult: {},
    })
    expect(cards.map((c) => [c.value, c.valueRaw, c.cls])).toEqual([
      ['searchConsole.inspectValue.failed', false, 'warn'],
      ['searchConsole.inspectValue.indexedNotSubmitted', false, 'ok'],
      ['BLOCKED_BY_SOMETHING_NEW', true, 'warn'],
      ['—', true, ''],
      ['—', true, ''],
      ['—', true, ''],
      ['—', true, ''],
    ])
    expect(inspectionCards({ indexStatusResult: { coverageState: 'Some new state' } })[1]).toMatchObject({ value: 'Some new state', cls: '' })
  })
})

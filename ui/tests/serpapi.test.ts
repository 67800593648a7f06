import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { serpapiConfig } from '../src/stores/serpapiConfig'
import {
  SERPAPI_SOURCE,
  serpapi_error_text,
  serpapi_get_account,
  serpapi_get_html,
  serpapi_get_json,
  serpapi_get_json_by_search_id,
  serpapi_get_locations,
  serpapi_set_translator,
} from '../src/views/toolbox/serpapiClient'
import { ExtraJsonError, htmlPollState, searchParams, sizeText } from '../src/views/toolbox/serpapiTool'
import SerpapiTool from '../src/views/toolbox/SerpapiTool.vue'
import { englishText } from './helpers/englishText'
import { englishI18n } from './helpers/events'
import { callsOf, installShell } from './helpers/shell'
import '../src/platform/bridge'

beforeEach(() => {
  serpapiConfig.api_key = 'cfg-key'
  serpapiConfig.timeout = 60000
})

afterEach(() => {
  delete window.__QUORVANE__
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('SerpAPI client', () => {
  it('sends every request through the proxy in the desktop window, values as text', async () => {
    const { invoke } = installShell({ serpapi_request: ({ path }) => (path === '/search' ? '{"search_metadata":{"id":"s1"}}' : '<html></html>') })
    const callback = vi.fn()
    const json = await serpapi_get_json('bing', { q: 'coffee', num: 10, safe: null, timeout: 5000, requestOptions: { x: 1 } }, callback)
    expect(json).toEqual({ search_metadata: { id: 's1' } })
    expect(callback).toHaveBeenCalledWith(json)
    await serpapi_get_html({ q: 'tea', api_key: null, async: true })
    expect(callsOf(invoke, 'serpapi_request')).toEqual([
      { path: '/search', params: { q: 'coffee', num: '10', engine: 'bing', api_key: 'cfg-key', output: 'json', source: SERPAPI_SOURCE }, timeoutMs: 5000 },
      { path: '/search', params: { q: 'tea', async: 'true', output: 'html', source: SERPAPI_SOURCE }, timeoutMs: 60000 },
    ])
  })

  it('refuses bad arguments, a missing key and a bad time-out before any request', async () => {
    const { invoke } = installShell({ serpapi_request: () => '{}' })
    await expect(serpapi_get_json(42 as never)).rejects.toThrow('Arguments are missing or of incorrect type')
    await expect(serpapi_get_json('google', 'q' as never)).rejects.toThrow('Arguments are missing or of incorrect type')
    serpapiConfig.api_key = null
    await expect(serpapi_get_json_by_search_id('abc', { api_key: null })).rejects.toThrow(/^api_key is required, get it from: https:\/\//)
    await expect(serpapi_get_account()).rejects.toThrow(/^api_key is required/)
    await expect(serpapi_get_json({ q: 'x', api_key: 'own', timeout: 0 })).rejects.toThrow('Enter a valid timeout in milliseconds')
    await serpapi_get_locations({ q: 'Austin', limit: 5 })
    expect(callsOf(invoke, 'serpapi_request')).toEqual([
      { path: '/locations.json', params: { q: 'Austin', limit: '5', source: SERPAPI_SOURCE }, timeoutMs: 60000 },
    ])
  })

  it('calls the service itself in a browser: the reply text, the body of a failure, a time-out', async () => {
    const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
      if (url.includes('slow')) {
        return new Promise<Response>((_, reject) => init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))))
      }
      if (url.includes('bad')) return new Response('{"error":"Invalid API key. Your API key should be here"}', { status: 401 })
      return new Response('{"organic_results":[]}', { status: 200 })
    })
    vi.stubGlobal('fetch', fetchMock)
    expect(await serpapi_get_json({ q: 'coffee cups' })).toEqual({ organic_results: [] })
    expect(fetchMock.mock.calls[0][0]).toBe(`https://serpapi.com/search?q=coffee+cups&api_key=cfg-key&output=json&source=${encodeURIComponent(SERPAPI_SOURCE)}`)
    const failure = await serpapi_get_json({ q: 'bad' }).catch((e: unknown) => e)
    expect(failure).toBe('{"error":"Invalid API key. Your API key should be here"}')
    await expect(serpapi_get_json({ q: 'slow', timeout: 20 })).rejects.toThrow('The request was timed out')
  })

  it.each([
    ['{"error":"Missing query `q` parameter."}', 'Missing search query: please fill in q'],
    ['{"error":"INVALID API KEY given"}', 'Invalid API key: please check the SerpApi key in Settings'],
    [new Error('Account with this key was not found'), 'Account not found: please check the SerpApi key in Settings'],
    ['there is no account', 'Account not found: please check the SerpApi key in Settings'],
    ['{"error":42}', '{"error":42}'],
    ['SerpAPI 请求失败: timeout', 'SerpAPI 请求失败: timeout'],
  ])('error text of %s', (error, text) => {
    serpapi_set_translator(englishText)
    expect(serpapi_error_text(error)).toBe(text)
  })
})

describe('SerpAPI tool parts', () => {
  const form = (extraJson: string) => ({ engine: 'google', q: ' coffee ', location: '', hl: 'en', gl: '', num: '', extraJson })

  it('merges extra parameters: an object, a list by indexes, a number not at all', () => {
    expect(searchParams(form('{"engine":"bing","device":"mobile"}'))).toEqual({ engine: 'bing', q: 'coffee', hl: 'en', device: 'mobile' })
    expect(searchParams(form('["a","b"]'))).toEqual({ engine: 'google', q: 'coffee', hl: 'en', 0: 'a', 1: 'b' })
    expect(searchParams(form('7'))).toEqual({ engine: 'google', q: 'coffee', hl: 'en' })
    expect(() => searchParams(form('{device: mobile}'))).toThrow(ExtraJsonError)
  })

  it('reads polled HTML answers and sizes', () => {
    expect(htmlPollState('  \n <!DOCTYPE html><html></html>')).toEqual({ kind: 'done' })
    expect(htmlPollState('{"search_metadata":{"status":"Queued"}}')).toEqual({ kind: 'processing', status: 'Queued' })
    expect(htmlPollState('{"error":"Search failed"}')).toEqual({ kind: 'failed', error: 'Search failed' })
    expect(htmlPollState('busy')).toEqual({ kind: 'silent' })
    expect([sizeText(1023), sizeText(1536), sizeText(3 * 1048576)]).toEqual(['1023 B', '1.5 KB', '3.00 MB'])
  })
})

describe('SerpAPI tool', () => {
  const mountTool = () => mount(SerpapiTool, { global: { plugins: [englishI18n()] }, attachTo: document.body })

  it('submits asynchronously, polls every 3 s and gives up after three minutes', async () => {
    vi.useFakeTimers()
    const { invoke } = installShell({
      serpapi_request: ({ path }) =>
        path === '/search' ? '{"search_metadata":{"id":"abc","status":"Processing"}}' : '{"search_metadata":{"id":"abc","status":"Processing"}}',
    })
    const w = mountTool()
    await w.find('[data-field="sp-q"]').setValue('coffee')
    await w.find('[data-field="sp-async"]').setValue(true)
    await w.find('[data-action="sp-json"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-field="sp-poll"]').text()).toBe('Submitted, search_id: abc. Waiting for the result...')
    expect(w.find('[data-action="sp-html"]').attributes('disabled')).toBeDefined()
    await vi.advanceTimersByTimeAsync(3000)
    expect(w.find('[data-field="sp-poll"]').text()).toBe('Waiting for the search (status: Processing), 3s so far...')
    await vi.advanceTimersByTimeAsync(177000)
    expect(callsOf(invoke, 'serpapi_request').filter((a) => a.path === '/searches/abc')).toHaveLength(60)
    expect(w.find('[data-field="sp-poll"]').text()).toBe('No result after 3 minutes. Fetch it later in "Search by ID" with search_id abc.')
    expect(w.find('[data-action="sp-stop"]').exists()).toBe(false)
    expect(w.find('[data-action="sp-json"]').attributes('disabled')).toBeUndefined()
    w.unmount()
  })

  it('shows a result table, an error banner, the account and the locations', async () => {
    const organic = { search_metadata: { id: 'q1' }, organic_results: [{ position: 1, title: 'Coffee', link: 'https://c.test/', snippet: 'Hot' }, { title: 'No position' }] }
    installShell({
      serpapi_request: ({ path, params }) => {
        const p = params as Record<string, string>
        if (path === '/account') return JSON.stringify({ account_email: 'me@x.test', plan_name: 'Free', total_searches_left: 90 })
        if (path === '/locations.json') return JSON.stringify([{ name: 'Austin', canonical_name: 'Austin,Texas,United States', country_code: 'US', reach: 5000 }])
        if (!p.q) return Promise.reject('{"error":"Missing query `q` parameter."}')
        return JSON.stringify(organic)
      },
    })
    const w = mountTool()
    await w.find('[data-action="sp-json"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-field="sp-error"]').text()).toBe('Missing search query: please fill in q')

    await w.find('[data-field="sp-q"]').setValue('coffee')
    await w.find('[data-field="sp-q"]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(w.find('[data-field="sp-error"]').exists()).toBe(false)
    expect(w.find('[data-field="sp-result-id"]').text()).toBe('search_id: q1')
    expect(w.findAll('[data-field="sp-organic"] tbody tr').map((r) => r.findAll('td').map((c) => c.text()))).toEqual([
      ['1', 'Coffee', 'https://c.test/', 'Hot'],
      ['-', 'No position', '-', '-'],
    ])
    expect(w.find('[data-field="sp-raw"]').text()).toBe(JSON.stringify(organic, null, 2))

    await w.find('[data-pane="account"]').trigger('click')
    await w.find('[data-action="sp-account"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-field="sp-account"]').text()).toBe('Emailme@x.testPlanFreeSearches left90')

    await w.find('[data-pane="locations"]').trigger('click')
    await w.find('[data-field="sp-loc-q"]').setValue('Austin')
    await w.find('[data-action="sp-locations"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-field="sp-result"]').exists()).toBe(false)
    expect(w.find('[data-field="sp-locations"] tbody td:last-child').text()).toBe('5,000')
    await w.find('[data-action="sp-fill-location"]').trigger('click')
    expect((w.find('[data-field="sp-location"]').element as HTMLInputElement).value).toBe('Austin,Texas,United States')
    expect(w.find('[data-pane-body="search"]').isVisible()).toBe(true)
  })
})

// The speed view's work list: addresses read from the field, three analyses at a time a second
// apart, local measurements one at a time, failed pages retried by the next start, and the start
// refused without addresses (or, in a plain browser, without a key).
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createSpeedQueue, parseUrls } from '../src/views/search-console/speedQueue'

afterEach(() => vi.useRealTimers())

describe('speed work list', () => {
  it('reads one address per line and adds https:// only where no scheme is written', () => {
    expect(parseUrls(' example.com \n\n HTTPS://A.example/x\r\nhttp://b.example\nftp.example.org')).toEqual([
      'https://example.com',
      'HTTPS://A.example/x',
      'http://b.example',
      'https://ftp.example.org',
    ])
  })

  it('runs three pages at a time, each start a second after the previous one', async () => {
    vi.useFakeTimers()
    const started: Array<[string, number]> = []
    const finish = new Map<string, () => void>()
    const queue = createSpeedQueue({
      apiKey: () => 'key',
      translate: (k) => k,
      analyse: (url) => {
        started.push([url, Date.now()])
        return new Promise((resolve) => finish.set(url, () => resolve({ mobile: { lighthouseResult: {} } })))
      },
    })
    const t0 = Date.now()
    const run = queue.start(['p1', 'p2', 'p3', 'p4', 'p5'].join('\n'))
    await vi.advanceTimersByTimeAsync(5000)
    expect(started.map(([u, t]) => [u, t - t0])).toEqual([
      ['https://p1', 0],
      ['https://p2', 1000],
      ['https://p3', 2000],
    ])
    finish.get('https://p2')!()
    await vi.advanceTimersByTimeAsync(999)
    expect(started).toHaveLength(3)
    await vi.advanceTimersByTimeAsync(1)
    expect(started[3][0]).toBe('https://p4')
    for (const f of finish.values()) f()
    await vi.advanceTimersByTimeAsync(3000)
    for (const f of finish.values()) f()
    await run
    expect(started.map(([u]) => u)).toEqual(['https://p1', 'https://p2', 'https://p3', 'https://p4', 'https://p5'])
    expect(queue.state.pages.every((p) => p.status === 'success')).toBe(true)
    expect(queue.state.running).toBe(false)
  })

  it('retries failed pages on the next start, never the analysed ones, and adds no twin rows', async () => {
    let fail = true
    const analysed: string[] = []
    const queue = createSpeedQueue({
      apiKey: () => 'key',
      translate: (k) => k,
      wait: async () => {},
      analyse: async (url) => {
        analysed.push(url)
        if (url.includes('bad') && fail) throw new Error('speedTool.errInvalidKey')
        if (url.includes('odd')) throw new Error('')
        return {}
      },
    })
    await queue.start('good.example\nbad.example\nodd.example')
    expect(queue.state.pages.map((p) => [p.status, p.error])).toEqual([
      ['success', ''],
      ['failed', 'speedTool.errInvalidKey'],
      ['failed', 'speedTool.analysisFailed'],
    ])
    fail = false
    analysed.length = 0
    await queue.start('good.example\nbad.example')
    expect(analysed).toEqual(['https://bad.example', 'https://odd.example'])
    expect(queue.state.pages).toHaveLength(3)
    expect(queue.state.pages[1]).toMatchObject({ status: 'success', error: '' })
  })

  it('refuses to start without an address or a key and changes nothing', async () => {
    let key = ''
    const queue = createSpeedQueue({ apiKey: () => key, translate: (k) => k, analyse: async () => ({}) })
    await queue.start(' \n ')
    expect(queue.state.error).toBe('speedTool.emptyUrl')
    await queue.start('example.com')
    expect(queue.state.error).toBe('speedTool.errNoKey')
    expect(queue.state.pages).toEqual([])
    key = 'k'
    await queue.start('example.com')
    expect(queue.state.error).toBe('')
    expect(queue.state.pages).toHaveLength(1)
  })

  it('measures on this computer one page at a time, also without a key, and keeps what either side answered', async () => {
    const perf = (url: string) => ({ url, ttfb: 3, fcp: 250, lcp: 1400, cls: 0.05, inp: null, load: 1300, score: 'good', checked_at: 1 })
    let measuring = 0
    let most = 0
    const queue = createSpeedQueue({
      apiKey: () => '',
      translate: (k) => k,
      wait: async () => {},
      analyse: async () => {
        throw new Error('never asked without a key')
      },
      measure: async (url) => {
        most = Math.max(most, ++measuring)
        await new Promise((resolve) => setTimeout(resolve, 5))
        measuring--
        if (url.includes('down')) throw 'The page could not be opened (https://down.example): net::ERR_CONNECTION_REFUSED'
        return perf(url)
      },
    })
    await queue.start('a.example\nb.example\nc.example\ndown.example')
    expect(most).toBe(1)
    expect(queue.state.notice).toBe('speedTool.localOnly')
    expect(queue.state.pages.map((p) => [p.status, p.local?.lcp ?? null, p.error])).toEqual([
      ['success', 1400, ''],
      ['success', 1400, ''],
      ['success', 1400, ''],
      ['failed', null, 'The page could not be opened (https://down.example): net::ERR_CONNECTION_REFUSED'],
    ])

    // With a key: PageSpeed Insights cannot reach a page of this computer's network, the local
    // measurement can; the page succeeds and keeps both answers.
    const both = createSpeedQueue({
      apiKey: () => 'key',
      translate: (k) => k,
      wait: async () => {},
      analyse: async () => {
        throw new Error('speedTool.errApi {"status":400} FAILED_DOCUMENT_REQUEST')
      },
      measure: async (url) => perf(url),
    })
    await both.start('http://127.0.0.1:8080/')
    expect(both.state.notice).toBe('')
    expect(both.state.pages[0]).toMatchObject({
      status: 'success',
      psiError: 'speedTool.errApi {"status":400} FAILED_DOCUMENT_REQUEST',
      localError: '',
      local: { lcp: 1400 },
    })
  })
})

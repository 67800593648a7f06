import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  captureManualHtml,
  closeManualCapture,
  demoRankResults,
  finishManualCapture,
  listenManualCaptured,
  manualNextPage,
  researchRanks,
  startManualCapture,
} from '../src/app/rankWrappers'
import type { DesktopBridge } from '../src/platform/bridge'

function installBridge(invoke: DesktopBridge['invoke'], listen: DesktopBridge['listen'] = () => () => {}): void {
  window.__QUORVANE__ = { invoke, listen, service: async () => null }
}

afterEach(() => {
  delete window.__QUORVANE__
  window.localStorage.clear()
})

describe('outside the desktop window', () => {
  it('research and finishing answer ten sample results; the window wrappers do nothing', async () => {
    const researched = await researchRanks({ keyword: 'coffee', engine: 'bing' })
    expect(researched.map((r) => r.rank)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])
    expect(researched.every((r) => r.keyword === 'coffee' && r.engine === 'bing' && r.status_code === 200)).toBe(true)
    expect(new Set(researched.map((r) => r.url)).size).toBe(10)
    expect((await researchRanks({ keyword: 'k' }))[0].engine).toBe('google')

    const finished = await finishManualCapture()
    expect(finished).toHaveLength(10)
    expect(finished[0]).toMatchObject({ keyword: '手动抓取', engine: 'google', rank: 1, status_code: 200 })

    await expect(startManualCapture('k', 'google', 'US', 'en')).resolves.toBeUndefined()
    await expect(captureManualHtml()).resolves.toBeUndefined()
    await expect(manualNextPage()).resolves.toBeUndefined()
    await expect(closeManualCapture()).resolves.toBeUndefined()
  })

  it('word the sample results in the stored language', () => {
    window.localStorage.setItem('app-locale', 'en-US')
    expect(demoRankResults('k', 'google')[0].title).toBe('k - Home | Example site')
    window.localStorage.setItem('app-locale', 'zh-CN')
    expect(demoRankResults('k', 'google')[0].title).toBe('k - 首页 | 示例网站')
  })
})

describe('inside the desktop window', () => {
  it('send each command with its camelCase keys, defaults and the stored language', async () => {
    const invoke = vi.fn<DesktopBridge['invoke']>(async (command) =>
      command === 'research_ranks' || command === 'finish_manual_capture' ? [] : null,
    )
    installBridge(invoke)

    await researchRanks({ keyword: 'k' })
    await researchRanks({ keyword: 'k', engine: 'bing', skipSeo: true, region: 'US', language: 'en' })
    await startManualCapture('k', 'bing', 'DE', 'de')
    await finishManualCapture()
    window.localStorage.setItem('app-locale', 'zh-CN')
    await startManualCapture('k', 'google')
    await captureManualHtml()
    await manualNextPage()
    await finishManualCapture(true)
    await closeManualCapture()

    expect(JSON.parse(JSON.stringify(invoke.mock.calls))).toEqual([
      ['research_ranks', { keyword: 'k', engine: 'google', skipSeo: false, region: 'CN', language: 'zh-CN' }],
      ['research_ranks', { keyword: 'k', engine: 'bing', skipSeo: true, region: 'US', language: 'en' }],
      ['start_manual_capture', { keyword: 'k', engine: 'bing', region: 'DE', language: 'de' }],
      ['finish_manual_capture', { skipSeo: false }],
      ['start_manual_capture', { keyword: 'k', engine: 'google', locale: 'zh-CN' }],
      ['capture_manual_html', { locale: 'zh-CN' }],
      ['manual_next_page', { locale: 'zh-CN' }],
      ['finish_manual_capture', { skipSeo: true, locale: 'zh-CN' }],
      ['close_manual_capture', { locale: 'zh-CN' }],
    ])
  })

  it('reject with the back end error text and deliver the capture events', async () => {
    installBridge(
      vi.fn<DesktopBridge['invoke']>(async () => {
        throw 'Manual capture window is not open'
      }),
      (event, handler) => {
        if (event === 'manual_captured') handler({ page: 2, count: 17 })
        return () => {}
      },
    )
    await expect(captureManualHtml()).rejects.toBe('Manual capture window is not open')
    const seen: unknown[] = []
    await listenManualCaptured((p) => seen.push(p))
    expect(seen).toEqual([{ page: 2, count: 17 }])
  })
})

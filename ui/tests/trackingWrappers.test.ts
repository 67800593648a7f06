import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  addTrackedKeywords,
  getDominantUrls,
  getKeywordSuggestions,
  getRankHistory,
  getTrackedKeywords,
  listenRankCheckDone,
  removeTrackedKeyword,
  runRankCheck,
  saveManualRank,
  serpapiRequest,
  toggleTrackedKeyword,
} from '../src/app/trackingWrappers'
import type { DesktopBridge } from '../src/platform/bridge'

function installBridge(invoke: DesktopBridge['invoke'], listen: DesktopBridge['listen'] = () => () => {}): void {
  window.__QUORVANE__ = { invoke, listen, service: async () => null }
}

afterEach(() => {
  delete window.__QUORVANE__
  window.localStorage.clear()
  vi.useRealTimers()
})

describe('outside the desktop window', () => {
  it('answer sample data or nothing, and send nothing', async () => {
    vi.useFakeTimers({ now: new Date('2026-03-07T12:00:00Z') })
    const now = Math.floor(Date.now() / 1000)

    await expect(addTrackedKeywords(['a', 'b', 'c'], 'google', 'example.com', 'daily')).resolves.toEqual([1, 2, 3])
    const rows = await getTrackedKeywords()
    expect(rows.map((r) => [r.engine, r.frequency, r.latest_position, r.prev_position])).toEqual([
      ['bing', 'weekly', -1, 28],
      ['google', 'daily', 12, 15],
    ])
    for (const r of rows) expect(r.next_run_at - r.latest_checked_at).toBe(r.frequency === 'daily' ? 86400 : 604800)

    const week = await getRankHistory(1, 7)
    expect(week.map((s) => s.position)).toEqual([20, 22, 21, 17, 14, 12, 13])
    expect(week[0].checked_at).toBe(now - 7 * 86400)
    expect(week[6].checked_at).toBe(now - 86400)
    expect(week.every((s) => s.source === 'auto' && s.serp_top10 === '[]')).toBe(true)
    expect(await getRankHistory(1, 90)).toHaveLength(30)

    await expect(runRankCheck([4, 7])).resolves.toEqual([
      { keyword_id: 4, keyword: '', success: true, position: 9, error: '' },
      { keyword_id: 7, keyword: '', success: true, position: 9, error: '' },
    ])
    await expect(removeTrackedKeyword(1)).resolves.toBeUndefined()
    await expect(toggleTrackedKeyword(1, false)).resolves.toBeUndefined()
    await expect(saveManualRank(1, 3, '', '')).resolves.toBeUndefined()
    await expect(getDominantUrls()).resolves.toEqual([])

    const suggestions = await getKeywordSuggestions('seo', 'english', 'us')
    expect(suggestions).toHaveLength(20)
    expect(suggestions[0]).toEqual({ keyword: 'seo 教程', source: 'google' })
    expect(suggestions[10]).toEqual({ keyword: 'seo 教程', source: 'bing' })
    expect(suggestions[19]).toEqual({ keyword: 'seo 入门', source: 'bing' })

    const stop = await listenRankCheckDone(() => {})
    expect(() => stop()).not.toThrow()
    await expect(serpapiRequest({ params: { q: 'x' } })).rejects.toThrow()
  })
})

describe('inside the desktop window', () => {
  it('send each command with its camelCase keys, and the stored language where a message depends on it', async () => {
    window.localStorage.setItem('app-locale', 'en-US')
    const invoke = vi.fn<DesktopBridge['invoke']>(async (command) => (command === 'serpapi_request' ? '{"ok":1}' : []))
    installBridge(invoke)

    await addTrackedKeywords(['seo'], 'bing', 'example.com', 'weekly')
    await getTrackedKeywords()
    await removeTrackedKeyword(3)
    await toggleTrackedKeyword(3, true)
    await getRankHistory(3, 30)
    await runRankCheck([3, 5])
    await saveManualRank(3, -1, 'https://example.com/', '')
    await getKeywordSuggestions('seo', 'chinese', 'china')
    await getDominantUrls()
    await expect(serpapiRequest({ params: { q: 'coffee', api_key: 'k' }, timeoutMs: 5000 })).resolves.toBe('{"ok":1}')
    await serpapiRequest({ path: '/account' })

    expect(invoke.mock.calls).toEqual([
      ['add_tracked_keywords', { keywords: ['seo'], engine: 'bing', targetDomain: 'example.com', frequency: 'weekly', locale: 'en-US' }],
      ['get_tracked_keywords', { locale: 'en-US' }],
      ['remove_tracked_keyword', { id: 3, locale: 'en-US' }],
      ['toggle_tracked_keyword', { id: 3, active: true, locale: 'en-US' }],
      ['get_rank_history', { keywordId: 3, days: 30, locale: 'en-US' }],
      ['run_rank_check', { ids: [3, 5], locale: 'en-US' }],
      ['save_manual_rank', { keywordId: 3, position: -1, rankingUrl: 'https://example.com/', title: '', locale: 'en-US' }],
      ['get_keyword_suggestions', { keyword: 'seo', language: 'chinese', region: 'china' }],
      ['get_dominant_urls', {}],
      ['serpapi_request', { path: '/search', params: { q: 'coffee', api_key: 'k' }, timeoutMs: 5000, locale: 'en-US' }],
      ['serpapi_request', { path: '/account', params: null, locale: 'en-US' }],
    ])
  })

  it('pass the back end text of a rejection through, and reload on rank-check-done', async () => {
    const handlers: Record<string, (payload: unknown) => void> = {}
    installBridge(
      async () => {
        throw '目标域名不能为空'
      },
      (event, handler) => {
        handlers[event] = handler
        return () => delete handlers[event]
      },
    )
    await expect(addTrackedKeywords(['a'], 'google', ' ', 'daily')).rejects.toBe('目标域名不能为空')

    const done = vi.fn()
    const stop = await listenRankCheckDone(done)
    handlers['rank-check-done'](null)
    expect(done).toHaveBeenCalledTimes(1)
    stop()
    expect(handlers['rank-check-done']).toBeUndefined()
  })
})

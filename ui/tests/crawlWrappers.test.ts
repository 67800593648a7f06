import { afterEach, describe, expect, it, vi } from 'vitest'
import { cancelCrawl, clearCrawlHistory, crawlUrl, deleteCrawlTask, setCrawlPaused, type CrawlResult } from '../src/app/crawlWrappers'
import { callsOf, installShell } from './helpers/shell'

afterEach(() => {
  delete window.__QUORVANE__
  window.localStorage.clear()
  vi.restoreAllMocks()
})

describe('crawl wrappers', () => {
  it('answer three sample pages with five checks each outside the desktop window, Chinese unless asked for en-US', async () => {
    const zh = (await crawlUrl({ url: 'https://demo.test', maxDepth: 0, maxPages: 0 })) as CrawlResult[]
    expect(zh.map((p) => p.url)).toEqual(['https://demo.test/', 'https://demo.test/about', 'https://demo.test/services'])
    expect(zh.every((p) => p.seo_audit?.length === 5)).toBe(true)
    expect(zh[0].seo_audit?.[0].status_text).toBe('良好')
    const en = (await crawlUrl({ url: 'https://demo.test', maxDepth: 0, maxPages: 0 }, 'en-US')) as CrawlResult[]
    expect(en[0].seo_audit?.[0].status_text).toBe('Good')
    // The four controls do nothing there.
    await Promise.all([setCrawlPaused(true), cancelCrawl(), deleteCrawlTask(3), clearCrawlHistory()])
  })

  it('send the stored language with crawl_url only when one is stored, and pass a refusal on', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {})
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { invoke } = installShell({ crawl_url: () => [], set_crawl_paused: () => null, cancel_crawl: () => null, delete_crawl_task: () => null, clear_crawl_history: () => null })
    await crawlUrl({ url: 'https://s.test', maxDepth: 0, maxPages: 0, keywords: ['seo'] })
    window.localStorage.setItem('app-locale', 'en-US')
    await crawlUrl({ url: 'https://s.test', maxDepth: 0, maxPages: 0, resumeTaskId: 4, renderMode: 'full', concurrency: 8 })
    expect(callsOf(invoke, 'crawl_url')).toEqual([
      { url: 'https://s.test', maxDepth: 0, maxPages: 0, keywords: ['seo'] },
      { url: 'https://s.test', maxDepth: 0, maxPages: 0, concurrency: 8, resumeTaskId: 4, renderMode: 'full', locale: 'en-US' },
    ])

    invoke.mockRejectedValueOnce('Failed to build client: x')
    await expect(crawlUrl({ url: 'https://s.test', maxDepth: 0, maxPages: 0 })).rejects.toBe('Failed to build client: x')
    expect(error).toHaveBeenCalledWith('[crawlUrl] failed:', 'Failed to build client: x')

    await setCrawlPaused(false)
    await cancelCrawl()
    await deleteCrawlTask(9)
    await clearCrawlHistory()
    expect(invoke.mock.calls.slice(-4)).toEqual([
      ['set_crawl_paused', { paused: false }],
      ['cancel_crawl', {}],
      ['delete_crawl_task', { taskId: 9, locale: 'en-US' }],
      ['clear_crawl_history', { locale: 'en-US' }],
    ])
  })
})

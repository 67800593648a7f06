import { afterEach, describe, expect, it } from 'vitest'
import {
  analyzeKeyword,
  analyzePage,
  detectDuplicates,
  measurePage,
} from '../src/app/analysisWrappers'
import { installShell } from './helpers/shell'

afterEach(() => {
  delete window.__QUORVANE__
  window.localStorage.clear()
})

describe('outside the desktop window', () => {
  it('answer demonstration results without sending anything', async () => {
    const page = await analyzePage('https://www.example.com/')
    expect(page.url).toBe('https://www.example.com/')
    expect(page.seo_score).toBe(100 - 10 * page.seo_results.filter((c) => c.status === 'error').length - 5 * page.seo_results.filter((c) => c.status === 'warning').length)
    expect(page.html_source).toContain('<html')

    expect(await detectDuplicates(7, 6)).toEqual({
      total_pages: 20,
      hashed_pages: 18,
      groups: [
        {
          similarity: 96.9,
          pages: [
            { id: 1, url: 'https://www.example.com/a', title: '示例页面 A', word_count: 820 },
            { id: 2, url: 'https://www.example.com/a?ref=nav', title: '示例页面 A', word_count: 820 },
          ],
          suggested_canonical: 'https://www.example.com/a',
        },
      ],
    })

    const perf = await measurePage('https://www.example.com/')
    expect(perf).toMatchObject({ ttfb: 120, fcp: 800, lcp: 2100, cls: 0.05, inp: 120, load: 1500, score: 'good' })
    expect(Math.abs(perf.checked_at - Date.now() / 1000)).toBeLessThan(5)
  })

  it('answer a keyword result that depends on whether the address holds the keyword', async () => {
    const hit = await analyzeKeyword('Shoes', 'https://www.example.com/shoes')
    expect(hit).toMatchObject({ keyword: 'Shoes', hitCount: 4, weightedScore: 60, score: 60, level: 'C', health: '中', matchRate: 50 })
    expect(hit.matches.filter((m) => m.contained).map((m) => m.region)).toEqual(['标题 (Title)', '描述 (Description)', 'H1 主标题', '正文 (Body)'])
    const miss = await analyzeKeyword('hats', 'https://www.example.com/shoes')
    expect(miss).toMatchObject({ hitCount: 0, weightedScore: 0, level: 'D', health: '差', matchRate: 0 })
    expect(miss.matches).toHaveLength(8)
  })
})

describe('inside the desktop window', () => {
  it('fetch the page first, then send it with the keys each command reads', async () => {
    window.localStorage.setItem('app-locale', 'zh-CN')
    const { invoke } = installShell({
      fetch_text: () => '<html><title>T</title></html>',
      analyze_page: () => ({ seo_results: [] }),
      analyze_keyword_in_page: () => ({ hitCount: 0 }),
      measure_performance: () => ({ score: 'good' }),
      detect_duplicates: () => ({ total_pages: 0, hashed_pages: 0, groups: [] }),
    })
    await analyzePage('https://site.test/')
    await analyzeKeyword('seo', 'https://site.test/')
    await measurePage('https://site.test/')
    await detectDuplicates(4)
    await detectDuplicates(4, 10)
    expect(invoke.mock.calls).toEqual([
      ['fetch_text', { url: 'https://site.test/', locale: 'zh-CN' }],
      ['analyze_page', { html: '<html><title>T</title></html>', url: 'https://site.test/', locale: 'zh-CN' }],
      ['fetch_text', { url: 'https://site.test/', locale: 'zh-CN' }],
      ['analyze_keyword_in_page', { html: '<html><title>T</title></html>', keyword: 'seo', url: 'https://site.test/' }],
      ['measure_performance', { url: 'https://site.test/', taskId: null, locale: 'zh-CN' }],
      ['detect_duplicates', { taskId: 4, maxDistance: 3, locale: 'zh-CN' }],
      ['detect_duplicates', { taskId: 4, maxDistance: 10, locale: 'zh-CN' }],
    ])
  })

  it('send no locale when none is stored, and reject with the back end text', async () => {
    const { invoke } = installShell({
      fetch_text: ({ url }) => {
        if (url === 'https://down.test/') throw 'HTTP 503'
        return ''
      },
      analyze_page: () => ({}),
    })
    await analyzePage('https://site.test/')
    expect(invoke).toHaveBeenLastCalledWith('analyze_page', { html: '', url: 'https://site.test/' })
    await expect(analyzePage('https://down.test/')).rejects.toBe('HTTP 503')
    await expect(detectDuplicates(1)).rejects.toBe('Command detect_duplicates not found')
  })
})

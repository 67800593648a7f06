import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  getCrawlHistory,
  getCrawlTaskLinkCount,
  getCrawlTaskPages,
  getCrawlTaskPagesPaged,
  getCrawlTaskSummary,
  toCrawlPage,
} from '../src/app/crawlHistoryWrappers'
import {
  getBacklinksList,
  getKeywordMetricsList,
  getLinkDbSummary,
  rebuildLinkDb,
  recordKeywordMetrics,
} from '../src/app/linkDbWrappers'
import type { DesktopBridge } from '../src/platform/bridge'

function installBridge(invoke: DesktopBridge['invoke']): void {
  window.__QUORVANE__ = { invoke, listen: () => () => {}, service: async () => null }
}

afterEach(() => {
  delete window.__QUORVANE__
  window.localStorage.clear()
})

// A stored page exactly as the back end answers it (the paged list sorts its keys).
const storedRow = {
  content_type: 'text/html; charset=utf-8',
  created_at: '1700000000',
  css_files: '["https://site.test/a.css"]',
  external_links: '["https://ext.example/one","https://ext.example/one"]',
  h1: 'Welcome',
  h2: 'One | Two',
  h3: '',
  id: 7,
  internal_links: '[]',
  js_files: 'not json',
  keywords: 'seo, crawl',
  meta_description: 'About the site',
  page_size: 5120,
  parent_url: '',
  seo_audit: '[{"name":"Title","status":"good","status_text":"Good","score":10,"description":"d","fix_hint":"","examples":[]}]',
  status_code: 200,
  task_id: 3,
  title: 'Home',
  url: 'https://site.test',
}

const convertedRow = {
  id: 7,
  url: 'https://site.test',
  status_code: 200,
  title: 'Home',
  meta_description: 'About the site',
  keywords: 'seo, crawl',
  external_links: ['https://ext.example/one', 'https://ext.example/one'],
  internal_links: [],
  js_files: [],
  css_files: ['https://site.test/a.css'],
  seo_audit: [{ name: 'Title', status: 'good', status_text: 'Good', score: 10, description: 'd', fix_hint: '', examples: [] }],
  parent_url: '',
  h1: 'Welcome',
  h2: 'One | Two',
  h3: '',
  content_type: 'text/html; charset=utf-8',
  page_size: 5120,
  error: '',
}

describe('outside the desktop window', () => {
  it('every wrapper answers its empty value and sends nothing', async () => {
    // No bridge is installed: a wrapper that tried to send would reject.
    await expect(getCrawlHistory()).resolves.toEqual([])
    await expect(getCrawlTaskPages(1)).resolves.toEqual([])
    await expect(getCrawlTaskPagesPaged(1, 0, 2000)).resolves.toEqual({ rows: [], total: 0 })
    await expect(getCrawlTaskSummary(1)).resolves.toEqual({ total: 0, success: 0, fail: 0, link_count: 0 })
    await expect(getCrawlTaskLinkCount(1)).resolves.toBe(0)
    await expect(rebuildLinkDb(1)).resolves.toBeUndefined()
    await expect(getLinkDbSummary(1)).resolves.toEqual({ total: 0, domains: 0, top: [] })
    await expect(getBacklinksList(1)).resolves.toEqual([])
    await expect(recordKeywordMetrics([['seo', 1, 2, 'manual']])).resolves.toBeUndefined()
    await expect(getKeywordMetricsList()).resolves.toEqual([])
  })
})

describe('inside the desktop window', () => {
  it('send each command with its camelCase keys and the stored language', async () => {
    window.localStorage.setItem('app-locale', 'zh-CN')
    const answers: Record<string, unknown> = {
      get_crawl_history: [{ id: 2, base_url: 'https://site.test', created_at: '1700000000', page_count: 4 }],
      get_crawl_task_summary: { total: 4, success: 3, fail: 1, link_count: 0 },
      get_crawl_task_link_count: 5,
      rebuild_link_db: null,
      get_link_db_summary: { total: 5, domains: 2, top: [['ext.example', 4], ['other.example', 1]] },
      get_backlinks_list: [],
      record_keyword_metrics: null,
      get_keyword_metrics_list: [{ keyword: 'seo', volume: 200, difficulty: 40, source: 'manual', last_updated: 1 }],
    }
    const invoke = vi.fn<DesktopBridge['invoke']>(async (command) => answers[command])
    installBridge(invoke)

    await expect(getCrawlHistory()).resolves.toEqual(answers.get_crawl_history)
    await expect(getCrawlTaskSummary(2)).resolves.toEqual(answers.get_crawl_task_summary)
    await expect(getCrawlTaskLinkCount(2)).resolves.toBe(5)
    await expect(rebuildLinkDb(2)).resolves.toBeUndefined()
    await expect(getLinkDbSummary(2)).resolves.toEqual(answers.get_link_db_summary)
    await getBacklinksList(2)
    await getBacklinksList(2, 50)
    await recordKeywordMetrics([['seo', 200, 40, 'manual']])
    await expect(getKeywordMetricsList()).resolves.toEqual(answers.get_keyword_metrics_list)
    await getKeywordMetricsList(10)

    expect(invoke.mock.calls).toEqual([
      ['get_crawl_history', { locale: 'zh-CN' }],
      ['get_crawl_task_summary', { taskId: 2, locale: 'zh-CN' }],
      ['get_crawl_task_link_count', { taskId: 2, locale: 'zh-CN' }],
      ['rebuild_link_db', { taskId: 2, locale: 'zh-CN' }],
      ['get_link_db_summary', { taskId: 2, locale: 'zh-CN' }],
      ['get_backlinks_list', { taskId: 2, limit: 500, locale: 'zh-CN' }],
      ['get_backlinks_list', { taskId: 2, limit: 50, locale: 'zh-CN' }],
      ['record_keyword_metrics', { items: [['seo', 200, 40, 'manual']], locale: 'zh-CN' }],
      ['get_keyword_metrics_list', { limit: 500, locale: 'zh-CN' }],
      ['get_keyword_metrics_list', { limit: 10, locale: 'zh-CN' }],
    ])
  })

  it('hand the views stored pages with parsed lists, whole or in slices', async () => {
    const invoke = vi.fn<DesktopBridge['invoke']>(async (command) =>
      command === 'get_crawl_task_pages' ? [storedRow] : { rows: [storedRow], total: 4 },
    )
    installBridge(invoke)
    const { url, title, status_code, internal_links, parent_url } = convertedRow
    await expect(getCrawlTaskPages(3)).resolves.toEqual([{ url, title, status_code, internal_links, parent_url }])
    await expect(getCrawlTaskPagesPaged(3, 2000, 2000)).resolves.toEqual({ rows: [convertedRow], total: 4 })
    expect(invoke).toHaveBeenCalledWith('get_crawl_task_pages', { taskId: 3, graph: true })
    expect(invoke).toHaveBeenCalledWith('get_crawl_task_pages_paged', { taskId: 3, offset: 2000, limit: 2000 })
  })

  it('pass a rejection through with the back end text', async () => {
    installBridge(async () => {
      throw '数据库未初始化'
    })
    await expect(getCrawlTaskPagesPaged(1, 0, 2000)).rejects.toBe('数据库未初始化')
    await expect(rebuildLinkDb(1)).rejects.toBe('数据库未初始化')
  })
})

describe('toCrawlPage', () => {
  it('fills what is missing and keeps lists that already are arrays', () => {
    const page = toCrawlPage({
      id: 1,
      url: 'u',
      status_code: 0,
      title: '',
      meta_description: '',
      keywords: '',
      external_links: ['https://a.example'],
      internal_links: '  ',
      js_files: '{"a":1}',
      css_files: null,
      seo_audit: undefined,
      parent_url: null,
      h1: undefined,
      page_size: null,
      task_id: 9,
      created_at: '1',
      error: '无法获取页面：connection refused',
    })
    expect(page).toEqual({
      id: 1,
      url: 'u',
      status_code: 0,
      title: '',
      meta_description: '',
      keywords: '',
      external_links: ['https://a.example'],
      internal_links: [],
      js_files: [],
      css_files: [],
      seo_audit: [],
      parent_url: '',
      h1: '',
      h2: '',
      h3: '',
      content_type: '',
      page_size: 0,
      error: '无法获取页面：connection refused',
    })
    expect(page).not.toHaveProperty('task_id')
    expect(page).not.toHaveProperty('created_at')
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { toRaw } from 'vue'
import { createCrawlWorkbench, type GridPort } from '../src/views/crawl/crawlWorkbench'
import type { CrawlRow } from '../src/views/crawl/crawlRows'
import { workbookSheets } from '../src/views/crawl/crawlExports'
import { seoLoadProgress, seoRowStore } from '../src/stores/seoPanel'
import { callsOf, installShell, type CommandTable } from './helpers/shell'
import { englishText as t } from './helpers/englishText'

const check = (name: string) => ({ name, status: 'good', status_text: 'Good', score: 10, description: '', fix_hint: '', examples: [] })

function page(url: string, extra: Record<string, unknown> = {}) {
  return {
    url,
    status_code: 200,
    title: `Title of ${url}`,
    external_links: [`${url}/out`],
    internal_links: [],
    js_files: [],
    css_files: [],
    parent_url: '',
    seo_audit: [check(url)],
    ...extra,
  }
}

/** A grid that records what it was given. */
function fakeGrid() {
  const rows: CrawlRow[] = []
  const port: GridPort & { adds: number[]; reloads: number } = {
    adds: [],
    reloads: 0,
    add(batch) {
      port.adds.push(batch.length)
      rows.push(...batch)
    },
    reload(list) {
      port.reloads += 1
      rows.splice(0, rows.length, ...list)
    },
    rowCount: () => rows.length,
    waiting: () => 0,
  }
  return { port, rows }
}

/** A promise settled from outside. */
function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

/**
 * Stored pages of a task answered in slices, as the paged command does: one address, or a slice
 * without the audits or the lists when asked. Each page links out to its own address + "/out".
 */
function storedTask(urls: string[]): CommandTable {
  const stored = (url: string, id: number): Record<string, unknown> => ({
    id,
    url,
    status_code: 200,
    external_links: JSON.stringify([`${url}/out`]),
    internal_links: '[]',
    js_files: '["/app.js"]',
    css_files: '[]',
    seo_audit: JSON.stringify([check(url)]),
  })
  return {
    get_crawl_task_summary: () => ({ total: urls.length, success: urls.length - 1, fail: 1, link_count: 0 }),
    get_crawl_task_link_count: () => 42,
    get_crawl_task_pages_paged: ({ offset, limit, url, audit, lists }) => {
      const chosen = url === undefined ? urls : urls.filter((u) => u === url)
      const rows = chosen.slice(offset as number, (offset as number) + (limit as number)).map((u) => {
        const row = stored(u, urls.indexOf(u) + 1)
        if (audit === false) delete row.seo_audit
        if (lists === false) for (const key of ['external_links', 'internal_links', 'js_files', 'css_files']) delete row[key]
        return row
      })
      return { rows, total: chosen.length }
    },
  }
}

beforeEach(() => {
  vi.useFakeTimers()
  window.localStorage.clear()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  delete window.__QUORVANE__
})

describe('crawl workbench', () => {
  it('takes pages in as they arrive: normalised, counted, batched into the grid and passed on to the SEO panel', async () => {
    const wb = createCrawlWorkbench(t)
    const grid = fakeGrid()
    wb.attachGrid(grid.port)

    wb.ingest([page('https://s.test/', { external_links: '["https://x.test/1","https://x.test/2"]', js_files: 'broken' })])
    wb.ingest([{ title: 'no address' }])
    wb.ingest([page('https://s.test/gone', { status_code: 404, internal_links: { not: 'a list' } })])

    expect(console.warn).toHaveBeenCalledWith('[UrlCrawl] crawl-page 收到无效载荷，跳过:', { title: 'no address' })
    const [first, second] = wb.rows.value
    expect(first.external_links).toEqual(['https://x.test/1', 'https://x.test/2'])
    expect(first.js_files).toEqual([])
    expect(second.internal_links).toEqual([])
    expect(first.rowId).toMatch(/^row_\d+_\d+$/)
    expect(wb.state).toMatchObject({ pages: 2, success: 1, fail: 1, links: 3 })
    expect(wb.state.audit.map((c) => c.name)).toEqual(['https://s.test/'])

    // Rows reach the grid together 150 ms after the first one, the SEO store 200 ms after that.
    expect(grid.port.adds).toEqual([])
    await vi.advanceTimersByTimeAsync(150)
    expect(grid.port.adds).toEqual([2])
    expect(seoRowStore.rows).not.toBe(wb.rows.value)
    await vi.advanceTimersByTimeAsync(200)
    expect(seoRowStore.rows).toBe(wb.rows.value)

    // The resource lists gather every page's entries, at most once per 800 ms.
    expect(wb.state.resources.external_links).toEqual([])
    await vi.advanceTimersByTimeAsync(450)
    expect(wb.state.resources.external_links).toEqual(['https://x.test/1', 'https://x.test/2', 'https://s.test/gone/out'])

    // Pages that bring no new entry leave the lists as they are: nothing is drawn again.
    const shown = toRaw(wb.state.resources)
    wb.ingest([page('https://s.test/again', { external_links: '["https://x.test/1"]' })])
    await vi.advanceTimersByTimeAsync(800)
    expect(toRaw(wb.state.resources)).toBe(shown)
    wb.ingest([page('https://s.test/new', { external_links: '["https://x.test/3"]', js_files: '["/a.js"]' })])
    await vi.advanceTimersByTimeAsync(800)
    expect(wb.state.resources.external_links).toEqual(['https://x.test/1', 'https://x.test/2', 'https://s.test/gone/out', 'https://x.test/3'])
    expect(wb.state.resources.js_files).toEqual(['/a.js'])
    expect(toRaw(wb.state.resources.internal_links)).toBe(shown.internal_links)

    // A selected page shows its own lists; Clear empties everything but leaves the crawl alone.
    wb.selectRow(second)
    expect(wb.state.resources.external_links).toEqual(['https://s.test/gone/out'])
    expect(wb.state.audit).toEqual(second.seo_audit)
    wb.state.input = 'https://s.test'
    wb.reset()
    expect(wb.rows.value).toEqual([])
    expect(grid.rows).toEqual([])
    expect(wb.state).toMatchObject({ input: '', pages: 0, links: 0, success: 0, fail: 0, selected: null, audit: [] })
    expect(seoRowStore.rows).toEqual([])
  })

  it('starts a new crawl with the settings and keeps the rows that events built when the answer matches them', async () => {
    window.localStorage.setItem('app-locale', 'zh-CN')
    const answer = deferred<unknown[]>()
    const { invoke } = installShell({ crawl_url: () => answer.promise })
    const wb = createCrawlWorkbench(t)
    wb.attachGrid(fakeGrid().port)
    wb.state.input = '  https://s.test  '

    const run = wb.pressMain()
    expect(wb.state.crawling).toBe(true)
    expect(wb.state.statusText).toBe('Preparing crawl...')
    await vi.waitFor(() => expect(callsOf(invoke, 'crawl_url')).toHaveLength(1))
    expect(callsOf(invoke, 'crawl_url')).toEqual([
      { url: 'https://s.test', maxDepth: 0, maxPages: 0, renderMode: 'static', concurrency: 5, locale: 'zh-CN' },
    ])
    wb.onProgress({ crawled: 1, queue: 4, current: 'https://s.test/a' })
    expect(wb.state.statusText).toBe('Crawled 1 pgs, 4 queued, current: https://s.test/a')

    wb.ingest([page('https://s.test')])
    wb.ingest([page('https://s.test/a')])
    const built = [...wb.rows.value]
    answer.resolve([page('https://s.test/a'), page('https://s.test')])
    await run
    expect(wb.rows.value).toEqual(built)
    expect(wb.rows.value[0]).toBe(built[0])
    expect(wb.state).toMatchObject({ crawling: false, paused: false, statusText: '', errorText: '', pages: 2 })
  })

  it('replaces the rows when the answer differs, reports a refusal and an empty crawl', async () => {
    let reply: () => unknown = () => [page('https://s.test'), page('https://s.test/b', { status_code: 500 })]
    installShell({ get_crawl_history: () => [], crawl_url: () => reply() })
    const wb = createCrawlWorkbench(t)
    const grid = fakeGrid()
    wb.attachGrid(grid.port)
    wb.state.input = 'https://s.test'

    await wb.pressMain()
    expect(wb.rows.value.map((r) => r.url)).toEqual(['https://s.test', 'https://s.test/b'])
    expect(grid.rows).toHaveLength(2)
    expect(wb.state).toMatchObject({ pages: 2, success: 1, fail: 1, links: 2 })
    expect(wb.state.audit[0].name).toBe('https://s.test')

    reply = () => Promise.reject('The start URL is not a crawlable web page (images, archives, documents are skipped)')
    wb.state.input = 'https://s.test/file.zip'
    await wb.pressMain()
    expect(wb.state.errorText).toBe('Crawl failed: The start URL is not a crawlable web page (images, archives, documents are skipped)')
    expect(wb.state).toMatchObject({ crawling: false, fail: 1, audit: [] })

    reply = () => []
    await wb.pressMain()
    expect(wb.state.errorText).toBe('No pages crawled.')
  })

  it('continues a stored crawl opened from the history, and fetches a stored site afresh', async () => {
    const stored = ['https://s.test', 'https://s.test/old']
    const history = [{ id: 7, base_url: 'https://s.test', created_at: '1700000000', page_count: 2, finished: false }]
    const { invoke } = installShell({
      ...storedTask(stored),
      get_crawl_history: () => history,
      crawl_url: () => [page('https://s.test/old'), page('https://s.test/new')],
    })
    const wb = createCrawlWorkbench(t)
    const grid = fakeGrid()
    wb.attachGrid(grid.port)

    // Typing a stored site's address is a new crawl: no lookup, no resume.
    wb.state.input = 'https://s.test'
    await wb.pressMain()
    expect(callsOf(invoke, 'get_crawl_history')).toEqual([])
    expect(callsOf(invoke, 'crawl_url')[0]).not.toHaveProperty('resumeTaskId')
    expect(wb.state).toMatchObject({ loadedTaskId: -1, finished: true })

    // Opened from the history it shows as stopped short, and Continue (the address with any
    // trailing slashes) resumes it.
    await wb.loadTask(history[0])
    expect(wb.state.finished).toBe(false)
    await vi.runAllTimersAsync()
    wb.state.input = 'https://s.test//'
    await wb.pressMain()
    expect(callsOf(invoke, 'crawl_url')[1].resumeTaskId).toBe(7)
    await vi.runAllTimersAsync()
    // The answer added only the page not yet shown, and the crawl ran to its end.
    expect(wb.rows.value.map((r) => r.url)).toEqual(['https://s.test', 'https://s.test/old', 'https://s.test/new'])
    expect(grid.rows).toHaveLength(3)
    expect(wb.state).toMatchObject({ loadedTaskId: 7, pages: 3, links: 42, finished: true })

    // Another letter case is another site.
    wb.state.input = 'https://S.test'
    await wb.pressMain()
    expect(callsOf(invoke, 'crawl_url')[2]).not.toHaveProperty('resumeTaskId')
    expect(wb.state.loadedTaskId).toBe(-1)
  })

  it('shows only what storage holds once a crawl stopped short, so the counts add up through a full disk and two Continues', async () => {
    // The task's stored pages, as the paged and summary commands answer them.
    let stored: Array<{ url: string; status_code: number }> = []
    const answers: Array<() => Promise<unknown>> = []
    const lost = 'The disk is full: 2 pages could not be stored and the crawl stopped. Free some space, then press Continue to fetch them.'
    const down = 'The start page could not be fetched (Connection refused). Nothing else was fetched and the crawl is not complete: press Continue again once the site is up.'
    const { invoke } = installShell({
      get_crawl_history: () => [],
      crawl_url: () => answers.shift()!(),
      get_crawl_task_summary: () => ({
        total: stored.length,
        success: stored.filter((p) => p.status_code === 200).length,
        fail: stored.filter((p) => p.status_code !== 200).length,
        link_count: 0,
      }),
      get_crawl_task_link_count: () => stored.length,
      get_crawl_task_pages_paged: ({ offset, limit }) => ({
        rows: stored.slice(offset as number, (offset as number) + (limit as number)).map((p, i) => ({ id: i + 1, ...p })),
        total: stored.length,
      }),
    })
    const wb = createCrawlWorkbench(t)
    const grid = fakeGrid()
    wb.attachGrid(grid.port)
    const shown = () => ({
      rows: wb.rows.value.map((r) => r.url),
      grid: grid.rows.map((r) => r.url),
      pages: wb.state.pages,
      okAndFail: wb.state.success + wb.state.fail,
    })

    // The disk fills: four pages arrive, two are stored.
    const full = deferred<unknown[]>()
    answers.push(() => full.promise)
    wb.state.input = 's.test'
    const first = wb.pressMain()
    wb.ingest(['', '/a', '/b', '/c'].map((path) => page('https://s.test' + path, { task_id: 4, status_code: path === '/c' ? 404 : 200 })))
    stored = [{ url: 'https://s.test', status_code: 200 }, { url: 'https://s.test/a', status_code: 200 }]
    full.reject(lost)
    await first
    expect(wb.state).toMatchObject({ errorText: 'Crawl failed: ' + lost, loadedTaskId: 4, finished: false, crawling: false })
    const storedView = { rows: ['https://s.test', 'https://s.test/a'], grid: ['https://s.test', 'https://s.test/a'], pages: 2, okAndFail: 2 }
    expect(shown()).toEqual(storedView)

    // Continue while the site is down: nothing arrives, the view still shows the stored pages.
    answers.push(() => Promise.reject(down))
    await wb.pressMain()
    expect(callsOf(invoke, 'crawl_url')[1]).toMatchObject({ url: 's.test', resumeTaskId: 4 })
    expect(wb.state).toMatchObject({ errorText: 'Crawl failed: ' + down, finished: false })
    expect(shown()).toEqual(storedView)

    // Continue once the site is up: the two pages never stored arrive again, each counted once.
    const up = deferred<unknown[]>()
    answers.push(() => up.promise)
    const third = wb.pressMain()
    await vi.advanceTimersByTimeAsync(0)  // the stored counts are read before the crawl is sent
    expect(callsOf(invoke, 'crawl_url')).toHaveLength(3)
    wb.ingest(['/b', '/c'].map((path) => page('https://s.test' + path, { task_id: 4, status_code: path === '/c' ? 404 : 200 })))
    stored = [...stored, { url: 'https://s.test/b', status_code: 200 }, { url: 'https://s.test/c', status_code: 404 }]
    up.resolve([page('https://s.test/b'), page('https://s.test/c', { status_code: 404 })])
    await third
    await vi.advanceTimersByTimeAsync(200)
    const all = ['https://s.test', 'https://s.test/a', 'https://s.test/b', 'https://s.test/c']
    expect(shown()).toEqual({ rows: all, grid: all, pages: 4, okAndFail: 4 })
    expect(wb.state).toMatchObject({ errorText: '', finished: true, success: 3, fail: 1 })
  })

  it('keeps everything of a crawl that New abandoned out of the emptied view', async () => {
    const answers = [deferred<unknown[]>(), deferred<unknown[]>()]
    let call = 0
    installShell({ crawl_url: () => answers[call++].promise })
    const wb = createCrawlWorkbench(t)
    const grid = fakeGrid()
    wb.attachGrid(grid.port)
    wb.state.input = 'https://s.test'
    const first = wb.pressMain()
    wb.ingest([page('https://s.test')])

    wb.startOver()
    wb.ingest([page('https://s.test/late')])
    wb.onProgress({ crawled: 2, queue: 9, current: 'https://s.test/late' })
    answers[0].resolve([page('https://s.test'), page('https://s.test/late')])
    await first
    await vi.runAllTimersAsync()
    expect(wb.rows.value).toEqual([])
    expect(grid.rows).toEqual([])
    expect(wb.state).toMatchObject({ pages: 0, success: 0, fail: 0, statusText: '', crawling: false, finished: null })

    // The next crawl's pages are taken in again.
    wb.state.input = 'https://t.test'
    const second = wb.pressMain()
    wb.ingest([page('https://t.test')])
    answers[1].resolve([page('https://t.test')])
    await second
    expect(wb.rows.value.map((r) => r.url)).toEqual(['https://t.test'])

    // Clear alone leaves a running crawl filling the view.
    const third = deferred<unknown[]>()
    answers.push(third)
    const run = wb.pressMain()
    wb.reset()
    wb.ingest([page('https://t.test/kept')])
    expect(wb.rows.value.map((r) => r.url)).toEqual(['https://t.test/kept'])
    third.resolve([])
    await run
  })

  it('keeps no audit in live rows: the audit shown is read from storage, again until the page is stored', async () => {
    const answer = deferred<unknown[]>()
    const stored = new Map<string, unknown[]>()
    const { invoke } = installShell({
      get_crawl_history: () => [{ id: 4, base_url: 'https://old.test', created_at: '0', page_count: 1 }],
      crawl_url: () => answer.promise,
      get_crawl_task_pages_paged: ({ taskId, url, locale }) => {
        const checks = taskId === 5 ? stored.get(url as string) : undefined
        // Storage makes the audit's texts in the language the request names.
        const texts = locale === 'zh-CN' ? checks?.map((c) => ({ ...(c as object), name: `中文 ${(c as { name: string }).name}` })) : checks
        return texts ? { rows: [{ url, seo_audit: JSON.stringify(texts) }], total: 1 } : { rows: [], total: 0 }
      },
    })
    const wb = createCrawlWorkbench(t)
    wb.attachGrid(fakeGrid().port)
    await wb.reloadHistory()
    wb.state.input = 'https://s.test'
    const run = wb.pressMain()
    const lean = (url: string) => {
      const { seo_audit: _, ...rest } = page(url)
      return { ...rest, task_id: 5 }
    }

    // The first page shows its audit once the writer has stored it.
    wb.ingest([lean('https://s.test'), lean('https://s.test/a')])
    await vi.advanceTimersByTimeAsync(0)
    // A page storage holds is kept lean: no audit, no lists, no identity of its own.
    for (const key of ['seo_audit', 'external_links', 'internal_links', 'js_files', 'css_files', 'rowId'])
      expect(wb.rows.value[0]).not.toHaveProperty(key)
    expect(wb.rows.value[0]).toMatchObject({ url: 'https://s.test', task_id: 5, title: page('https://s.test').title })
    expect(wb.state.audit).toEqual([])
    stored.set('https://s.test', [check('home')])
    await vi.advanceTimersByTimeAsync(300)
    expect(wb.state.audit.map((c) => c.name)).toEqual(['home'])
    expect(callsOf(invoke, 'get_crawl_task_pages_paged')[0]).toEqual({ taskId: 5, offset: 0, limit: 1, url: 'https://s.test' })

    // A selection shows its own page only: a slower read for an earlier one comes too late.
    wb.selectRow(wb.rows.value[1])
    expect(wb.state.audit).toEqual([])
    wb.selectRow(wb.rows.value[0])
    stored.set('https://s.test/a', [check('a')])
    await vi.advanceTimersByTimeAsync(1000)
    expect(wb.state.audit.map((c) => c.name)).toEqual(['home'])

    // After a language switch the audit shown is read again, in the new language.
    window.localStorage.setItem('app-locale', 'zh-CN')
    wb.rereadAudit()
    await vi.advanceTimersByTimeAsync(0)
    expect(wb.state.audit.map((c) => c.name)).toEqual(['中文 home'])
    expect(callsOf(invoke, 'get_crawl_task_pages_paged').at(-1)).toEqual({
      taskId: 5,
      offset: 0,
      limit: 1,
      url: 'https://s.test',
      locale: 'zh-CN',
    })
    answer.resolve([])
    await run
  })

  it('keeps only the row of a stored page: its lists are gathered, then read back for the page selected', async () => {
    const answer = deferred<unknown>()
    const urls = ['https://s.test', 'https://s.test/a', 'https://s.test/b']
    const { invoke } = installShell({ ...storedTask(urls), get_crawl_history: () => [], crawl_url: () => answer.promise })
    const wb = createCrawlWorkbench(t)
    wb.attachGrid(fakeGrid().port)
    wb.state.input = 'https://s.test'
    const run = wb.pressMain()
    const live = (url: string) => {
      const { seo_audit: _, ...rest } = page(url, { external_links: [`${url}/out`], js_files: ['/app.js'], internal_links: urls })
      return { ...rest, task_id: 3 }
    }
    wb.ingest(urls.map(live))

    // Counted and gathered as they came, kept without lists or audit.
    for (const row of wb.rows.value) {
      for (const key of ['external_links', 'internal_links', 'js_files', 'css_files', 'seo_audit']) expect(row).not.toHaveProperty(key)
    }
    expect(wb.state.links).toBe(3)
    await vi.advanceTimersByTimeAsync(800)
    expect(wb.state.resources.internal_links).toEqual(urls)
    expect(wb.state.resources.external_links).toEqual(urls.map((u) => `${u}/out`))

    // A selected page shows its own audit and lists, read in one call by its address.
    const calls = callsOf(invoke, 'get_crawl_task_pages_paged').length
    wb.selectRow(wb.rows.value[1])
    expect(wb.state.resources.external_links).toEqual([])
    await vi.advanceTimersByTimeAsync(0)
    expect(callsOf(invoke, 'get_crawl_task_pages_paged').slice(calls)).toEqual([
      { taskId: 3, offset: 0, limit: 1, url: 'https://s.test/a' },
    ])
    expect(wb.state.audit.map((c) => c.name)).toEqual(['https://s.test/a'])
    expect(wb.state.resources).toEqual({
      external_links: ['https://s.test/a/out'],
      internal_links: [],
      js_files: ['/app.js'],
      css_files: [],
    })
    answer.resolve([])
    await run
  })

  it('exports every page with its links and files, reading from storage what the rows no longer keep', async () => {
    const urls = Array.from({ length: 2100 }, (_, i) => `https://big.test/${i}`)
    const { invoke } = installShell(storedTask(urls))
    const wb = createCrawlWorkbench(t)
    await wb.loadTask({ id: 6, base_url: 'https://big.test', created_at: '0', page_count: urls.length })
    await vi.runAllTimersAsync()
    expect(wb.rows.value[5]).not.toHaveProperty('external_links')
    const before = callsOf(invoke, 'get_crawl_task_pages_paged').length

    const exported = wb.rowsForWorkbook()
    await vi.runAllTimersAsync()
    const rows = await exported
    expect(callsOf(invoke, 'get_crawl_task_pages_paged').slice(before)).toEqual([
      { taskId: 6, offset: 0, limit: 2000, audit: false },
      { taskId: 6, offset: 2000, limit: 2000, audit: false },
    ])
    const book = workbookSheets(rows, t)
    expect(book.sheets[0]).toHaveLength(2100)
    expect(book.sheets[1]).toHaveLength(2100)
    expect(book.sheets[1][2050]).toEqual({ 'Owner URL': 'https://big.test/2050', Link: 'https://big.test/2050/out' })
    expect(book.sheets[2]).toHaveLength(2100)
    // The view's own rows stay lean.
    expect(wb.rows.value[5]).not.toHaveProperty('external_links')
  })

  it('takes the events of its own crawl only, and reads a large crawl from storage when events are missing', async () => {
    const answers = [deferred<unknown>(), deferred<unknown>()]
    let call = 0
    const urls = Array.from({ length: 2500 }, (_, i) => `https://s.test/${i}`)
    installShell({ ...storedTask(urls), get_crawl_history: () => [], crawl_url: () => answers[call++].promise })
    const wb = createCrawlWorkbench(t)
    const grid = fakeGrid()
    wb.attachGrid(grid.port)
    wb.state.input = 'https://s.test'
    const first = wb.pressMain()
    wb.ingest([page('https://s.test/0', { task_id: 7 })])
    wb.startOver()

    // The next crawl (task 8): late pages and progress of task 7 stay out, in any order.
    wb.state.input = 'https://s.test'
    const second = wb.pressMain()
    wb.ingest([page('https://s.test/late', { task_id: 7 }), page('https://s.test/1', { task_id: 8 })])
    wb.onProgress({ crawled: 5, queue: 1, current: 'https://s.test/late', task_id: 7 })
    expect(wb.state.statusText).toBe('Preparing crawl...')
    wb.onProgress({ crawled: 1, queue: 3, current: 'https://s.test/1', task_id: 8 })
    wb.ingest([page('https://s.test/late2', { task_id: 7 }), page('https://s.test/2', { task_id: 8 })])
    expect(wb.rows.value.map((r) => r.url)).toEqual(['https://s.test/1', 'https://s.test/2'])
    expect(wb.state.statusText).toBe('Crawled 1 pgs, 3 queued, current: https://s.test/1')
    answers[0].resolve({ task_id: 7, total: 2 })
    await first

    // Its answer names the stored task: 2 pages taken in for 2,500 crawled, so the rows are read
    // from storage, every one, and the counters follow them.
    answers[1].resolve({ task_id: 8, total: 2500 })
    await vi.runAllTimersAsync()
    await second
    expect(wb.rows.value).toHaveLength(2500)
    expect(grid.rows).toHaveLength(2500)
    expect(wb.rows.value[0]).toMatchObject({ url: 'https://s.test/0', task_id: 8 })
    expect(wb.rows.value[0]).not.toHaveProperty('seo_audit')
    expect(wb.state).toMatchObject({ crawling: false, pages: 2500, success: 2500, fail: 0, loadedTaskId: -1, finished: true })
  })

  it('pauses and continues while crawling, and takes the pause back when the command fails', async () => {
    const answer = deferred<unknown[]>()
    let pauseFails = false
    const { invoke } = installShell({
      get_crawl_history: () => [],
      crawl_url: () => answer.promise,
      set_crawl_paused: () => {
        if (pauseFails) throw 'bridge gone'
        return null
      },
    })
    const wb = createCrawlWorkbench(t)
    wb.state.input = 'https://s.test'
    const run = wb.pressMain()
    await vi.waitFor(() => expect(callsOf(invoke, 'crawl_url')).toHaveLength(1))

    await wb.pressMain()
    expect(wb.state.paused).toBe(true)
    await wb.pressMain()
    expect(wb.state.paused).toBe(false)
    pauseFails = true
    await wb.pressMain()
    expect(wb.state.paused).toBe(false)
    expect(wb.state.errorText).toBe('Pause command failed: bridge gone')
    expect(callsOf(invoke, 'set_crawl_paused')).toEqual([{ paused: true }, { paused: false }, { paused: true }])
    expect(callsOf(invoke, 'crawl_url')).toHaveLength(1)

    answer.resolve([])
    await run
    expect(wb.state.crawling).toBe(false)
  })

  it('loads a stored crawl in slices of 2,000 and stops the load of a task replaced by another', async () => {
    const many = Array.from({ length: 4500 }, (_, i) => `https://big.test/${i}`)
    const gate = deferred<void>()
    const tables = storedTask(many)
    const paged = vi.fn(async (args: Record<string, unknown>) => {
      if (args.taskId === 1 && args.offset === 2000) await gate.promise
      return args.taskId === 1 ? tables.get_crawl_task_pages_paged(args) : { rows: [page('https://small.test', { external_links: '[]' })], total: 1 }
    })
    installShell({ ...tables, get_crawl_task_pages_paged: paged })
    const wb = createCrawlWorkbench(t)
    const grid = fakeGrid()
    wb.attachGrid(grid.port)

    await wb.loadTask({ id: 1, base_url: 'https://big.test', created_at: '0', page_count: 4500 })
    expect(wb.state.input).toBe('https://big.test')
    await vi.advanceTimersByTimeAsync(10)
    expect(wb.rows.value).toHaveLength(2000)
    expect(seoLoadProgress.loading).toBe(true)
    // The rows come without their audits and keep no lists; the lists of all pages are gathered.
    expect(paged.mock.calls[0][0]).toMatchObject({ taskId: 1, offset: 0, limit: 2000, audit: false })
    expect(paged.mock.calls[0][0]).not.toHaveProperty('lists')
    expect(Object.keys(wb.rows.value[0]).sort()).toEqual(
      ['content_type', 'error', 'h1', 'h2', 'h3', 'id', 'keywords', 'meta_description', 'page_size', 'parent_url', 'status_code', 'task_id', 'title', 'url'],
    )
    await vi.advanceTimersByTimeAsync(800)
    expect(wb.state.resources.js_files).toEqual(['/app.js'])
    expect(wb.state.resources.external_links.slice(0, 2)).toEqual(['https://big.test/0/out', 'https://big.test/1/out'])

    await wb.loadTask({ id: 2, base_url: 'https://small.test', created_at: '0', page_count: 1 })
    gate.resolve()
    await vi.runAllTimersAsync()
    expect(wb.rows.value.map((r) => r.url)).toEqual(['https://small.test'])
    expect(grid.rows.map((r) => r.url)).toEqual(['https://small.test'])
    expect(seoRowStore.rows.map((r) => r.url)).toEqual(['https://small.test'])
    expect(seoLoadProgress.loading).toBe(false)
    // The first task's load asked for its second slice and no further one; the SEO panel was fed
    // the same rows, not read a second time.
    expect(paged.mock.calls.filter(([a]) => a.taskId === 1).map(([a]) => a.offset)).toEqual([0, 2000])
  })

  it('shows the stored crawls and removes them', async () => {
    let tasks = [
      { id: 2, base_url: 'https://b.test', created_at: '1700000000', page_count: 3 },
      { id: 1, base_url: 'https://a.test', created_at: 'x', page_count: 1 },
    ]
    const { invoke, service } = installShell({
      get_crawl_history: () => tasks,
      delete_crawl_task: ({ taskId }) => {
        tasks = tasks.filter((task) => task.id !== taskId)
        return null
      },
      clear_crawl_history: () => null,
    }, { 'dialog.confirm': () => answer })
    let answer = false
    const wb = createCrawlWorkbench(t)
    wb.toggleHistory()
    expect(wb.state.historyLoading).toBe(true)
    await vi.advanceTimersByTimeAsync(0)
    expect(wb.state.history.map((task) => task.id)).toEqual([2, 1])
    await wb.deleteTask(2)
    expect(wb.state.history.map((task) => task.id)).toEqual([1])
    // Nothing goes before the user has confirmed, having been told how much goes.
    await wb.clearCache()
    expect(callsOf(service, 'dialog.confirm')).toEqual([
      {
        message: 'Delete all 1 stored crawls with their 1 pages? This cannot be undone.',
        title: 'Clear Cache',
        kind: 'warning',
        okLabel: 'Delete All',
        cancelLabel: 'Keep',
      },
    ])
    expect(callsOf(invoke, 'clear_crawl_history')).toEqual([])
    expect(wb.state.history.map((task) => task.id)).toEqual([1])
    answer = true
    await wb.clearCache()
    expect(wb.state.history).toEqual([])
    expect(callsOf(invoke, 'clear_crawl_history')).toEqual([{}])
    tasks = []
    await wb.clearCache()
    expect(callsOf(service, 'dialog.message').at(-1)).toMatchObject({ message: 'No crawls are stored.' })
    expect(callsOf(invoke, 'clear_crawl_history')).toEqual([{}])

    invoke.mockRejectedValueOnce('数据库未初始化')
    await wb.reloadHistory()
    expect(wb.state).toMatchObject({ history: [], historyError: '数据库未初始化', historyLoading: false })
  })

  it('shows a refused delete in the history panel and a refused clear in a message, where the user acted', async () => {
    const readOnly = 'The database is read-only; changes cannot be saved'
    const tasks = [
      { id: 2, base_url: 'https://b.test', created_at: '1700000000', page_count: 3, finished: true },
      { id: 1, base_url: 'https://a.test', created_at: '1700000000', page_count: 1, finished: false },
    ]
    const { service } = installShell({
      get_crawl_history: () => tasks,
      delete_crawl_task: () => Promise.reject(readOnly),
      clear_crawl_history: () => Promise.reject(readOnly),
    }, { 'dialog.confirm': () => true })
    const wb = createCrawlWorkbench(t)
    wb.toggleHistory()
    await vi.advanceTimersByTimeAsync(0)
    await wb.deleteTask(2)
    expect(wb.state).toMatchObject({ historyActionError: 'Could not delete the crawl: ' + readOnly, historyError: '' })
    expect(wb.state.history.map((task) => task.id)).toEqual([2, 1])

    await wb.clearCache()
    expect(callsOf(service, 'dialog.message').at(-1)).toMatchObject({
      message: 'Could not clear the stored crawls: ' + readOnly,
      title: 'Clear Cache',
      kind: 'error',
    })
    // Closing and opening the panel again starts without the old refusal.
    wb.toggleHistory()
    wb.toggleHistory()
    expect(wb.state.historyActionError).toBe('')
  })
})

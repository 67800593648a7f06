import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import en from '../src/locales/en-US.json'
import UrlCrawl from '../src/views/crawl/UrlCrawl.vue'
import { callsOf, installShell, type CommandTable } from './helpers/shell'

/** The shell with events: `emit` delivers a back-end event to the view's listeners. */
function installEventShell(commands: CommandTable, services: CommandTable = {}) {
  const shell = installShell(commands, services)
  const listeners = new Map<string, Set<(payload: unknown) => void>>()
  window.__QUORVANE__!.listen = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set())
    listeners.get(event)!.add(handler)
    return () => listeners.get(event)?.delete(handler)
  }
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload))
  return { ...shell, emit, listeners }
}

const page = (url: string, parent_url = '') => ({
  url,
  status_code: 200,
  title: url,
  external_links: [],
  internal_links: [],
  js_files: [],
  css_files: [],
  parent_url,
  seo_audit: [],
})

async function mountView() {
  const i18n = createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': en }, missingWarn: false, fallbackWarn: false })
  const wrapper = mount(UrlCrawl, { global: { plugins: [i18n] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const text = (css: string) => document.querySelector(css)?.textContent?.replace(/\s+/g, ' ').trim()
const settle = () => new Promise((resolve) => setTimeout(resolve, 400))

/** The grid's rows as it states them to assistive technology: its aria-rowcount less its header rows. */
function gridRows(): number {
  const grid = document.querySelector('[data-view="url-crawl"] .ag-root[aria-rowcount]')
  if (!grid) return -1
  const header = Math.max(0, ...[...grid.querySelectorAll('.ag-header-row')].map((r) => Number(r.getAttribute('aria-rowindex'))))
  return Number(grid.getAttribute('aria-rowcount')) - header
}

beforeEach(() => {
  window.localStorage.clear()
  document.body.innerHTML = ''
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

afterEach(() => {
  delete window.__QUORVANE__
  vi.restoreAllMocks()
})

describe('crawl workbench view', () => {
  it('follows a crawl from Enter to its end: live pages, pause and continue, then the totals', async () => {
    let answer!: (pages: unknown[]) => void
    const shell = installEventShell({
      get_crawl_history: () => [],
      crawl_url: () => new Promise((resolve) => (answer = resolve)),
      set_crawl_paused: () => null,
    })
    const wrapper = await mountView()
    expect(text('[data-field="crawl-status-left"]')).toBe('Ready: enter a start URL')

    await wrapper.find('[data-field="crawl-url"]').setValue('https://s.test/')
    await wrapper.find('[data-field="crawl-url"]').trigger('keydown', { key: 'Enter' })
    await vi.waitFor(() => expect(callsOf(shell.invoke, 'crawl_url')).toHaveLength(1))
    expect(text('[data-action="crawl-main"]')).toBe('Pause')

    shell.emit('crawl-progress', { crawled: 0, queue: 1, current: 'https://s.test/' })
    shell.emit('crawl-page', page('https://s.test/'))
    shell.emit('crawl-page', page('https://s.test/a', 'https://s.test/'))
    await settle()
    expect(text('[data-field="crawl-status-left"]')).toBe('Crawled 0 pgs, 1 queued, current: https://s.test/')
    // The grid's own file is loaded lazily: on a busy machine it can come after the first pages.
    await vi.waitFor(() => expect(gridRows()).toBe(2), { timeout: 10000 })

    await wrapper.find('[data-action="crawl-main"]').trigger('click')
    await flushPromises()
    expect(text('[data-action="crawl-main"]')).toBe('Continue')
    expect(text('[data-field="crawl-status-left"]')).toBe('Paused (click Continue to go on)')
    await wrapper.find('[data-action="crawl-main"]').trigger('click')
    await flushPromises()
    expect(callsOf(shell.invoke, 'set_crawl_paused')).toEqual([{ paused: true }, { paused: false }])

    answer([page('https://s.test/'), page('https://s.test/a', 'https://s.test/')])
    await flushPromises()
    expect(text('[data-action="crawl-main"]')).toBe('Fetch')
    expect(text('[data-field="crawl-status-left"]')).toBe('Crawl complete: 2 pgs')
    expect(text('[data-field="crawl-results"]')).toBe('OK 2 / Fail 0')

    // The relation tree the shell opens: the start page, unfolded when a search finds its child.
    ;(wrapper.vm as unknown as { openTreeDialog: () => Promise<void> }).openTreeDialog()
    await flushPromises()
    expect(text('[data-field="tree-count"]')).toBe('1 nodes')
    await wrapper.find('[data-field="tree-search"]').setValue('S.TEST/A')
    await wrapper.find('[data-field="tree-search"]').trigger('keydown', { key: 'Enter' })
    expect(text('[data-field="tree-count"]')).toBe('2 nodes')
    expect(wrapper.findAll('.tree-crumbs__crumb').map((c) => c.text())).toEqual(['s.test/', 's.test/a'])
    expect(wrapper.findAll('.tree-tag').map((c) => c.text())).toEqual(['0 child pages', 'HTTP 200'])

    window.__crawlReset!()
    await flushPromises()
    expect(gridRows()).toBe(0)
    expect((wrapper.find('[data-field="crawl-url"]').element as HTMLInputElement).value).toBe('')
    wrapper.unmount()
  })

  it('shows in the history how each stored crawl ended, and which one runs now', async () => {
    const task = (id: number, finished: boolean | null) => ({
      id,
      base_url: `https://shop${id}.test/`,
      created_at: String(1718000000 + id * 3600),
      page_count: id * 10,
      finished,
    })
    const history = [task(3, false), task(2, true), task(1, null)]
    const shell = installEventShell({
      get_crawl_history: () => history,
      crawl_url: () => new Promise(() => {}),
    })
    const wrapper = await mountView()
    const states = () => [...document.querySelectorAll('[data-field="task-state"]')].map((e) => e.textContent?.trim())
    await wrapper.find('[data-action="crawl-history"]').trigger('click')
    await flushPromises()
    expect(states()).toEqual(['Stopped', 'Finished', 'State unknown'])
    await wrapper.find('[data-action="history-collapse"]').trigger('click')

    // A crawl marks its task unfinished as it starts: while it runs, that task is the running one.
    await wrapper.find('[data-field="crawl-url"]').setValue('https://shop4.test/')
    await wrapper.find('[data-field="crawl-url"]').trigger('keydown', { key: 'Enter' })
    await vi.waitFor(() => expect(callsOf(shell.invoke, 'crawl_url')).toHaveLength(1))
    shell.emit('crawl-page', { ...page('https://shop4.test/'), task_id: 4 })
    await settle()
    history.unshift(task(4, false))
    await wrapper.find('[data-action="crawl-history"]').trigger('click')
    await flushPromises()
    expect(states()).toEqual(['Running', 'Stopped', 'Finished', 'State unknown'])
    wrapper.unmount()
  })

  it('has its own Copy and Paste on the start URL field; a paste becomes one line', async () => {
    const shell = installEventShell({}, { 'clipboard.readText': () => '  https://s.test/a\r\n   b \n' })
    const wrapper = await mountView()
    const field = wrapper.find('[data-field="crawl-url"]')
    await field.setValue('https://x.test/')
    const el = field.element as HTMLInputElement
    el.setSelectionRange(8, 14)
    await field.trigger('contextmenu', { clientX: 10, clientY: 10 })
    expect(wrapper.findAll('.crawl-menu__item').map((b) => b.text())).toEqual(['Copy', 'Paste'])
    await wrapper.find('[data-action="crawl-paste"]').trigger('click')
    await flushPromises()
    expect(el.value).toBe('https://https://s.test/a b/')
    expect(wrapper.find('.crawl-menu').exists()).toBe(false)
    expect(callsOf(shell.service, 'clipboard.readText')).toHaveLength(1)
    wrapper.unmount()
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import en from '../src/locales/en-US.json'
import { callsOf, installShell } from './helpers/shell'

const PAGE = `<!DOCTYPE html><html lang="en"><head><title>A page about audits</title></head>
  <body><h1>Audits</h1><p>Some text</p><a href="/x">x</a></body></html>`

/** The tool in the program window; `pages` answers fetch_text by address. */
async function setUp(pages: Record<string, string>) {
  vi.resetModules()
  const shell = installShell({
    fetch_text: (args) => pages[args.url as string] ?? '',
    analyze_page: (args) => ({ url: args.url, html_source: args.html, seo_results: [] }),
  })
  // The bridge loads on the first command; have it ready so that one flush settles an audit.
  await import('../src/platform/bridge')
  const { i18n } = await import('../src/app/localeLoader')
  i18n.global.setLocaleMessage('en-US', en as never)
  const { default: DeepAuditTool } = await import('../src/views/toolbox/DeepAuditTool.vue')
  const wrapper = mount(DeepAuditTool, { global: { plugins: [i18n] }, attachTo: document.body })
  return { wrapper, shell }
}

async function audit(wrapper: VueWrapper, address: string) {
  await wrapper.find('[data-field="da-url"]').setValue(address)
  await wrapper.find('[data-field="da-url"]').trigger('keydown', { key: 'Enter' })
  // The audit runs in slices, one task each: done when the button is free again.
  await vi.waitFor(() => expect(wrapper.find('[data-action="da-start"]').attributes('disabled')).toBeUndefined(), { timeout: 15000 })
  await flushPromises()
}

const shownStatuses = (wrapper: VueWrapper) => wrapper.findAll('tr[data-item]').map((row) => row.attributes('data-status'))

beforeEach(() => {
  window.localStorage.clear()
  document.body.innerHTML = ''
})

afterEach(() => {
  delete window.__QUORVANE__
  vi.restoreAllMocks()
})

describe('deep audit tool', () => {
  it('audits the address with https:// added only when it names no scheme', async () => {
    const { wrapper, shell } = await setUp({ 'https://example.com/a': PAGE, 'HTTP://Example.com/b': PAGE })
    expect(wrapper.find('[data-field="da-intro"]').text()).toContain('Deep SEO Audit — 200+ checks across 14 categories')
    expect(wrapper.find('[data-action="da-start"]').attributes('disabled')).toBeDefined()

    await audit(wrapper, '  example.com/a ')
    await audit(wrapper, 'HTTP://Example.com/b')
    expect(callsOf(shell.invoke, 'fetch_text')).toEqual([{ url: 'https://example.com/a' }, { url: 'HTTP://Example.com/b' }])
    expect(callsOf(shell.invoke, 'analyze_page')[0]).toEqual({ html: PAGE, url: 'https://example.com/a' })
    const total = wrapper.findAll('tr[data-item]').length
    expect(wrapper.find('[data-field="da-score"]').text()).toContain(`Total Score (${total} checks)`)
    expect(wrapper.find('tr[data-item="title"]').exists()).toBe(false)
    expect(wrapper.find('tr[data-item="titlelen"]').text()).toContain('Title Length')
  })

  it('keeps the last report when a page comes back empty, and shows why', async () => {
    const { wrapper } = await setUp({ 'https://example.com/a': PAGE })
    await audit(wrapper, 'example.com/a')
    const rows = wrapper.findAll('tr[data-item]').length
    await audit(wrapper, 'example.com/empty')
    expect(wrapper.find('[data-field="da-error"]').text()).toBe('Error: The page source could not be fetched')
    expect(wrapper.findAll('tr[data-item]').length).toBe(rows)
    expect(wrapper.find('[data-action="da-start"]').text()).toBe('Start Deep Audit')
  })

  it('filters by status, text and category; groups without matches disappear', async () => {
    const { wrapper } = await setUp({ 'https://example.com/a': PAGE })
    await audit(wrapper, 'example.com/a')

    await wrapper.find('[data-status-filter="good"]').trigger('click')
    const passed = shownStatuses(wrapper)
    expect(new Set(passed)).toEqual(new Set(['good', 'info']))
    expect(passed.length).toBe(Number(wrapper.find('[data-field="da-passed"] .da-count__value').text()))

    await wrapper.find('[data-status-filter="error"]').trigger('click')
    await wrapper.find('[data-field="da-search"]').setValue('  VIEWPORT ')
    expect(wrapper.findAll('tr[data-item]').map((r) => r.attributes('data-item'))).toEqual(['viewport'])
    expect(wrapper.findAll('[data-group]').map((g) => g.attributes('data-group'))).toEqual(['Meta 与头部'])
    expect(wrapper.find('.da-group__title').text()).toBe('🔤 Meta & Headers (1 item)')

    await wrapper.find('[data-status-filter="all"]').trigger('click')
    await wrapper.find('[data-field="da-search"]').setValue('')
    await wrapper.find('[data-category="Sitemaps"]').trigger('click')
    expect(wrapper.findAll('[data-group]').map((g) => g.attributes('data-group'))).toEqual(['Sitemaps'])
    await wrapper.find('[data-category="Sitemaps"]').trigger('click')
    expect(wrapper.findAll('[data-group]')).toHaveLength(14)

    // A new audit clears the category and the search, and keeps the status filter.
    await wrapper.find('[data-status-filter="warning"]').trigger('click')
    await wrapper.find('[data-category="内容"]').trigger('click')
    await audit(wrapper, 'example.com/a')
    expect(new Set(shownStatuses(wrapper))).toEqual(new Set(['warning']))
    expect(wrapper.findAll('[data-group]').length).toBeGreaterThan(1)
  })

  it('shows only the counts of a category that are not zero', async () => {
    const { wrapper } = await setUp({ 'https://example.com/a': PAGE })
    await audit(wrapper, 'example.com/a')
    // The sitemap checks of this page are all good or notices.
    const chip = wrapper.find('[data-category="Sitemaps"]')
    expect(chip.text()).toMatch(/^🗺️ Sitemaps\d+$/)
    expect(chip.findAll('.da-chip__count').map((c) => c.classes())).toEqual([['da-chip__count', 'da-chip__count--good']])
  })
})

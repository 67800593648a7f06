import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { formatCreatedAt } from '../src/views/crawl/crawlRows'
import { bandCoverage } from '../src/views/duplicate-content/bandCoverage'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import en from '../src/locales/en-US.json'
import DuplicateContent from '../src/views/duplicate-content/DuplicateContent.vue'
import { callsOf, installShell } from './helpers/shell'
// Loaded up front, so the wrappers' lazy import of it settles within one flush.
import '../src/platform/bridge'

function mountView(messages: Record<string, unknown> = en) {
  const i18n = createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': messages } as never, missingWarn: false, fallbackWarn: false })
  return mount(DuplicateContent, { global: { plugins: [i18n] }, attachTo: document.body })
}

const TASKS = [
  { id: 9, base_url: 'https://site.test', created_at: '1700000000', page_count: 42 },
  { id: 4, base_url: 'https://other.test', created_at: '1690000000', page_count: 3 },
]

const page = (id: number, url: string, title = 'Same') => ({ id, url, title, word_count: 300 + id })

const REPORT = {
  total_pages: 42,
  hashed_pages: 40,
  groups: [
    { similarity: 100.0, pages: [page(1, 'https://site.test/a'), page(2, 'https://site.test/a?x=1', ''), page(3, 'https://site.test/a?x=22')], suggested_canonical: 'https://site.test/a' },
    { similarity: 96.9, pages: [page(5, 'https://site.test/b'), page(6, 'https://site.test/bb')], suggested_canonical: 'https://site.test/b' },
    { similarity: 93, pages: [page(7, 'https://site.test/c'), page(8, 'https://site.test/cc')], suggested_canonical: 'https://site.test/c' },
    { similarity: 92.9, pages: [page(9, 'https://site.test/d'), page(10, 'https://site.test/dd')], suggested_canonical: 'https://site.test/d' },
  ],
}

beforeEach(() => {
  document.body.innerHTML = ''
})

afterEach(() => {
  delete window.__QUORVANE__
})

describe('what a threshold finds', () => {
  // Fingerprints 64 bits long meet in four 16-bit bands: certain up to 3 differing bits.
  it.each([
    [0, 1],
    [3, 1],
    [4, 0.897],
    [6, 0.583],
    [10, 0.17],
  ])('pairs %i bits apart are found with a share of %f', (distance, share) => {
    expect(bandCoverage(distance)).toBeCloseTo(share, 3)
  })

  it('agrees with a direct count of random pairs 6 bits apart', () => {
    let found = 0
    const trials = 4000
    for (let i = 0; i < trials; i++) {
      const bits = new Set<number>()
      while (bits.size < 6) bits.add(Math.floor(Math.random() * 64))
      const dirtyBands = new Set([...bits].map((b) => Math.floor(b / 16)))
      if (dirtyBands.size < 4) found++
    }
    expect(found / trials).toBeGreaterThan(0.54)
    expect(found / trials).toBeLessThan(0.63)
  })
})

describe('duplicate-content view', () => {
  it('loads the crawls once, and detects only once a crawl is chosen', async () => {
    const { invoke } = installShell({ get_crawl_history: () => TASKS, detect_duplicates: () => REPORT })
    const wrapper = mountView()
    await flushPromises()
    const options = wrapper.findAll('[data-field="dc-task"] option')
    expect(options.map((o) => o.text())).toEqual([
      'Select a crawl task',
      `#9 https://site.test (42 pages · ${formatCreatedAt('1700000000')})`,
      `#4 https://other.test (3 pages · ${formatCreatedAt('1690000000')})`,
    ])
    expect(options[0].attributes('disabled')).toBeDefined()
    expect(wrapper.findAll('[data-field="dc-threshold"] option').map((o) => o.text())).toEqual([
      '≈98% (strictest)', '≈95% (recommended)', '≈91% (loose)', '≈84% (very loose)',
    ])
    expect(wrapper.find('[data-action="dc-detect"]').attributes('disabled')).toBeDefined()
    expect(wrapper.find('.dc-placeholder').text()).toMatch(/^Select a crawl task and click/)
    expect(wrapper.find('[data-field="dc-coverage"]').text()).toBe('Finds every pair of pages this close.')
    await wrapper.find('[data-field="dc-threshold"]').setValue('10')
    expect(wrapper.find('[data-field="dc-coverage"]').text()).toBe('Finds every pair up to 3 bits apart, but of pairs 10 bits apart only about 17 %.')
    await wrapper.find('[data-field="dc-threshold"]').setValue('3')

    await wrapper.find('[data-field="dc-task"]').setValue('9')
    await wrapper.find('[data-field="dc-threshold"]').setValue('6')
    await wrapper.find('[data-action="dc-detect"]').trigger('click')
    await flushPromises()
    expect(callsOf(invoke, 'detect_duplicates')).toEqual([{ taskId: 9, maxDistance: 6 }])
    expect(callsOf(invoke, 'get_crawl_history')).toHaveLength(1)

    const stats = ['total', 'hashed', 'groups', 'involved'].map((s) => wrapper.find(`[data-stat="${s}"]`))
    expect(stats.map((s) => s.text())).toEqual(['42', '40', '4', '9'])
    expect(stats[2].classes()).toContain('alert')
    expect(wrapper.find('[data-field="dc-warn"]').text()).toMatch(/^⚠ 2 pages have no content fingerprint/)
    expect(wrapper.find('[data-field="dc-none"]').exists()).toBe(false)

    const groups = wrapper.findAll('.dc-group')
    expect(groups.map((g) => g.attributes('data-severity'))).toEqual(['crit', 'warn', 'warn', 'info'])
    expect(['badge', 'sim', 'count'].map((part) => groups[0].find(`.dc-group__${part}`).text())).toEqual([
      'Group 1',
      'Similarity ≥ 100%',
      '3 pages',
    ])
    expect(groups[0].findAll('tbody tr').map((r) => r.findAll('td').map((c) => c.text()))).toEqual([
      ['1', 'https://site.test/a', 'Same', '301', '✔ Keep (canonical)'],
      ['2', 'https://site.test/a?x=1', '(no title)', '302', 'canonical / 301'],
      ['3', 'https://site.test/a?x=22', 'Same', '303', 'canonical / 301'],
    ])
    expect(groups[0].find('.dc-cell--url').attributes('title')).toBe('https://site.test/a')
  })

  it('reports a clean crawl with the threshold chosen now, and keeps a failure out of the report', async () => {
    let answer: unknown = { total_pages: 0, hashed_pages: 0, groups: [] }
    installShell({
      get_crawl_history: () => TASKS,
      detect_duplicates: () => {
        if (answer instanceof Error) throw answer.message
        return answer
      },
    })
    const wrapper = mountView()
    await flushPromises()
    await wrapper.find('[data-field="dc-task"]').setValue('4')
    await wrapper.find('[data-action="dc-detect"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-field="dc-warn"]').exists()).toBe(false)
    expect(wrapper.find('[data-stat="groups"]').classes()).not.toContain('alert')
    expect(wrapper.find('[data-field="dc-none"]').text()).toBe('✅ No approximate duplicate content found (within 3 Hamming distance threshold).')
    await wrapper.find('[data-field="dc-threshold"]').setValue('10')
    expect(wrapper.find('[data-field="dc-none"]').text()).toContain('within 10 Hamming')

    answer = new Error('数据库未初始化')
    await wrapper.find('[data-action="dc-detect"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-field="dc-error"]').text()).toBe('数据库未初始化')
    expect(wrapper.find('.dc-stats').exists()).toBe(false)
    expect(wrapper.find('.dc-placeholder').exists()).toBe(true)
  })

  it('shows a failed task load and reloads on request; thresholds without a text show the number', async () => {
    let fail = true
    installShell({
      get_crawl_history: () => {
        if (fail) throw 'no database'
        return TASKS
      },
    })
    const messages = { duplicateContent: { ...en.duplicateContent, thr: { '3': '≈95% (recommended)' } } }
    const wrapper = mountView(messages)
    await flushPromises()
    expect(wrapper.find('[data-field="dc-error"]').text()).toBe('no database')
    expect(wrapper.findAll('[data-field="dc-threshold"] option').map((o) => o.text())).toEqual(['1', '≈95% (recommended)', '6', '10'])
    fail = false
    await wrapper.find('[data-action="dc-refresh"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-field="dc-error"]').exists()).toBe(false)
    expect(wrapper.findAll('[data-field="dc-task"] option')).toHaveLength(3)
  })
})

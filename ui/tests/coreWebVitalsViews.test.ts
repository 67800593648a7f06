// The Core Web Vitals measured by the program, as the page-analysis view and the speed view show
// them in a fake desktop shell: real figures rated, unmeasured ones as "—" (INP "not measured")
// without a colour, the note when Chromium is missing, and a failed measurement said in words.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import en from '../src/locales/en-US.json'
import zh from '../src/locales/zh-CN.json'
import PageKeywordAnalysis from '../src/views/page-analysis/PageKeywordAnalysis.vue'
import SpeedTool from '../src/views/search-console/SpeedTool.vue'
import { callsOf, installShell } from './helpers/shell'
import '../src/platform/bridge'

const i18n = () =>
  createI18n({
    legacy: false,
    locale: 'en-US',
    fallbackLocale: 'en-US',
    messages: { 'en-US': en, 'zh-CN': zh } as never,
    missingWarn: false,
    fallbackWarn: false,
    warnHtmlMessage: false,
  })

// As Chromium measures a page nobody touched, and as the built-in browser does without Chromium.
const CHROMIUM = { url: 'http://127.0.0.1:8080/', ttfb: 3.2, fcp: 248, lcp: 1392, cls: 0.046, inp: null, load: 1348.1, score: 'good', checked_at: 1 }
const WEBKIT = { ...CHROMIUM, lcp: null, cls: null, score: 'unknown' }

beforeEach(() => {
  window.localStorage.clear()
  document.body.innerHTML = ''
})

afterEach(() => {
  delete window.__QUORVANE__
  vi.restoreAllMocks()
})

describe('page analysis, performance tab', () => {
  async function measureWith(answer: () => unknown) {
    const { invoke } = installShell({ measure_performance: answer })
    const wrapper = mount(PageKeywordAnalysis, { global: { plugins: [i18n()] }, attachTo: document.body })
    await wrapper.find('[data-left-tab="performance"]').trigger('click')
    await wrapper.find('[data-field="pa-url"]').setValue('http://127.0.0.1:8080/')
    await wrapper.find('[data-action="pa-measure"]').trigger('click')
    await flushPromises()
    const metrics = wrapper.findAll('.pa-metric').map((m) => [m.find('.pa-metric__value').text(), m.classes().find((c) => c.startsWith('rating-')) ?? ''])
    return { wrapper, invoke, metrics }
  }

  it('shows what Chromium measured, rated, and an unmeasured INP as not measured', async () => {
    const { wrapper, metrics } = await measureWith(() => CHROMIUM)
    expect(metrics).toEqual([
      ['1392', 'rating-good'],
      ['0.05', 'rating-good'],
      ['Not measured', ''],
      ['3.2', ''],
      ['248', ''],
      ['1348.1', ''],
    ])
    expect(wrapper.find('[data-field="pa-perf-note"]').exists()).toBe(false)
  })

  it('shows no coloured zero without Chromium, but a note why', async () => {
    const { wrapper, metrics, invoke } = await measureWith(() => WEBKIT)
    expect(metrics.slice(0, 3)).toEqual([
      ['—', ''],
      ['—', ''],
      ['Not measured', ''],
    ])
    expect(wrapper.find('.pa-perf-score').text()).toBe('Overall Score: Unknown')
    expect(wrapper.find('[data-field="pa-perf-note"]').text()).toContain('Chromium is not installed on this computer')
    expect(callsOf(invoke, 'measure_performance')).toEqual([{ url: 'http://127.0.0.1:8080/', taskId: null }])
  })

  it('says when the page never settled and the figures are those at the bound', async () => {
    const { wrapper, metrics } = await measureWith(() => ({ ...CHROMIUM, lcp: 5210, score: 'poor', cut_short: true }))
    expect(metrics[0]).toEqual(['5210', 'rating-poor'])
    expect(wrapper.find('[data-field="pa-perf-cut"]').text()).toContain('still changing 30 s after')
  })

  it('says why a measurement failed', async () => {
    const { wrapper } = await measureWith(() => {
      throw 'The page could not be opened (http://127.0.0.1:8080/): net::ERR_CONNECTION_REFUSED'
    })
    expect(wrapper.find('[data-field="pa-perf-error"]').text()).toBe(
      'The page could not be opened (http://127.0.0.1:8080/): net::ERR_CONNECTION_REFUSED',
    )
    expect(wrapper.findAll('.pa-metric')).toHaveLength(0)
  })
})

describe('speed view', () => {
  it('measures on this computer without a PageSpeed key and shows the figures in the report', async () => {
    let answer: unknown = CHROMIUM
    const { invoke } = installShell({ measure_performance: () => answer })
    const wrapper = mount(SpeedTool, { global: { plugins: [i18n()] }, attachTo: document.body })
    await wrapper.find('[data-field="speed-urls"]').setValue('http://127.0.0.1:8080/')
    await wrapper.find('[data-action="speed-start"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-field="speed-notice"]').text()).toContain('No PageSpeed Insights API key')
    const figures = () =>
      wrapper.findAll('[data-local-metric]').map((m) => [m.attributes('data-local-metric'), m.find('.speed-metric__value').text(), m.classes()])
    expect(figures().map(([name, text]) => [name, text])).toEqual([
      ['LCP', '1.39 s'],
      ['CLS', '0.046'],
      ['INP', 'Not measured'],
      ['FCP', '248 ms'],
      ['TTFB', '3 ms'],
      ['Load', '1.35 s'],
    ])
    expect(figures()[0][2]).toContain('speed-metric--good')
    expect(figures()[2][2]).toContain('speed-metric--none')
    expect(wrapper.find('[data-field="speed-local-note"]').text()).toContain('Chromium on this computer')
    expect(wrapper.find('.speed-rings').exists()).toBe(false)
    expect(callsOf(invoke, 'measure_performance')).toHaveLength(1)

    answer = WEBKIT
    await wrapper.find('[data-field="speed-urls"]').setValue('http://127.0.0.1:8080/other')
    await wrapper.find('[data-action="speed-start"]').trigger('click')
    await flushPromises()
    await wrapper.findAll('.speed-page')[1].trigger('click')
    await flushPromises()
    expect(figures().slice(0, 2).map(([, text, classes]) => [text, (classes as string[]).includes('speed-metric--none')])).toEqual([
      ['—', true],
      ['—', true],
    ])
    expect(wrapper.find('[data-field="speed-local-note"]').text()).toContain('Chromium is not installed on this computer')
    expect(wrapper.find('[data-field="speed-cut-note"]').exists()).toBe(false)

    answer = { ...CHROMIUM, cut_short: true }
    await wrapper.find('[data-field="speed-urls"]').setValue('http://127.0.0.1:8080/restless')
    await wrapper.find('[data-action="speed-start"]').trigger('click')
    await flushPromises()
    await wrapper.findAll('.speed-page')[2].trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-field="speed-cut-note"]').text()).toContain('still changing 30 s after')
  })
})

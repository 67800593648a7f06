import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, watch } from 'vue'
import { createI18n } from 'vue-i18n'
import en from '../src/locales/en-US.json'
import zh from '../src/locales/zh-CN.json'
import { englishText as t } from './helpers/englishText'
import { beginSeoLoad, endSeoLoad, seoRowStore, setSeoLoadDone, type SeoPanelTab, type SeoRow } from '../src/stores/seoPanel'
import { buildPanelRow, lengthMark, SEO_TABS, useSeoPanelTables } from '../src/views/crawl/seoPanelTables'
import SeoPanel from '../src/views/crawl/SeoPanel.vue'

const texts = {
  lengthTip: (range: string) => t('crawl.seoSuggestLen', { range }),
  statusDescription: (code: string) => {
    const text = t(`crawl.statusDesc.${code}`)
    return text === `crawl.statusDesc.${code}` ? undefined : text
  },
}
const tab = (id: string) => SEO_TABS.find((s) => s.id === id)!

describe('panel rows', () => {
  it.each([
    ['title', { title: '你好世界' }, '你好世界', 4, 'bad', 'Suggested length: 45～60 chars'],
    ['title', { title: '😀'.repeat(3) }, '😀😀😀', 6, 'bad', 'Suggested length: 45～60 chars'],
    ['title', { title: 'x'.repeat(45) }, 'x'.repeat(45), 45, 'good', 'Suggested length: 45～60 chars'],
    ['title', { title: 'x'.repeat(60) }, 'x'.repeat(60), 60, 'good', 'Suggested length: 45～60 chars'],
    ['title', { title: 'x'.repeat(61) }, 'x'.repeat(61), 61, 'bad', 'Suggested length: 45～60 chars'],
    ['title', { title: '' }, '', 0, null, 'Suggested length: 45～60 chars'],
    ['description', { meta_description: null }, '', 0, null, 'Suggested length: 80～160 chars'],
    ['h1', { h1: 'y'.repeat(20) }, 'y'.repeat(20), 20, 'good', 'Suggested length: 20～70 chars'],
    ['status_code', { status_code: 0 }, '0', 0, null, '0'],
    ['status_code', { status_code: 418 }, '418', 418, 'bad', '418'],
    ['status_code', { status_code: 404 }, '404', 404, 'bad', '404 Not Found'],
    ['status_code', { status_code: 301 }, '301', 301, 'notice', '301 Moved Permanently'],
    ['status_code', { status_code: 200 }, '200', 200, 'good', '200 OK'],
    ['status_code', {}, '', 0, null, ''],
  ] as const)('%s of %j', (id, fields, content, length, mark, suggestion) => {
    const row = buildPanelRow(tab(id), { url: 'https://a.test/x', ...fields } as SeoRow, 4, texts)
    expect(row).toEqual({ _id: 'https://a.test/x', index: 5, url: 'https://a.test/x', content, charLength: length, seoSuggestion: suggestion })
    expect(lengthMark(tab(id), row.charLength)).toBe(mark)
  })
})

/** The tables of the shared store, kept by a host component as the panel keeps them. */
function mountTables(shown?: () => boolean, rowTexts = texts) {
  let tables!: ReturnType<typeof useSeoPanelTables>
  const Host = defineComponent(() => {
    tables = useSeoPanelTables(seoRowStore, () => rowTexts, shown)
    return () => h('div')
  })
  const wrapper = mount(Host)
  return { tables, wrapper }
}

const rowsOf = (n: number, from = 0): SeoRow[] =>
  Array.from({ length: n }, (_, i) => ({ url: `https://a.test/${from + i}`, title: `Title ${from + i}`, status_code: 200 }))

describe('table building', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('builds 12,000 rows in slices of 5,000, yielding between them', async () => {
    seoRowStore.rows = rowsOf(12000)
    // The texts repeat on every row: each is asked for once per build, not once per row.
    const asked = { tips: 0, descriptions: 0 }
    const { tables, wrapper } = mountTables(undefined, {
      lengthTip: (range) => (asked.tips++, texts.lengthTip(range)),
      statusDescription: (code) => (asked.descriptions++, texts.statusDescription(code)),
    })
    const seen: number[] = []
    watch(tables.progress, (value) => seen.push(value), { flush: 'sync' })
    tables.requestRebuild()
    await vi.runAllTimersAsync()
    await tables.idle()
    // One figure per slice: three slices per field, 5,000 of 48,000 row builds after the first.
    expect(seen).toEqual([10, 21, 25, 35, 46, 50, 60, 71, 75, 85, 96, 100])
    expect(tables.tables.value.h1).toHaveLength(12000)
    expect(tables.tables.value.status_code[11999]).toMatchObject({ index: 12000, content: '200', seoSuggestion: '200 OK' })
    expect(tables.tables.value.title[11999].seoSuggestion).toBe('Suggested length: 45～60 chars')
    expect(asked).toEqual({ tips: 3, descriptions: 1 })
    wrapper.unmount()
  })

  it('keeps its tables until rows are assigned again, also rows added in place', async () => {
    const list = rowsOf(2)
    seoRowStore.rows = list
    const { tables, wrapper } = mountTables()
    tables.requestRebuild()
    await vi.runAllTimersAsync()
    const first = tables.tables.value
    expect(first.title.map((r) => r.content)).toEqual(['Title 0', 'Title 1'])

    tables.requestRebuild()
    await vi.runAllTimersAsync()
    expect(tables.tables.value).toBe(first)

    list.push(...rowsOf(1, 2))
    seoRowStore.rows = list
    await nextTick()
    await vi.advanceTimersByTimeAsync(199)
    expect(tables.tables.value).toBe(first)
    await vi.runAllTimersAsync()
    expect(tables.tables.value.title).toHaveLength(3)
    wrapper.unmount()
  })

  it('leaves rows assigned out of sight for the rebuild asked for on showing', async () => {
    let shown = false
    seoRowStore.rows = rowsOf(2)
    const { tables, wrapper } = mountTables(() => shown)
    seoRowStore.rows = rowsOf(3)
    await nextTick()
    await vi.runAllTimersAsync()
    expect(tables.tables.value.title).toHaveLength(0)

    shown = true
    tables.requestRebuild()
    await vi.runAllTimersAsync()
    expect(tables.tables.value.title).toHaveLength(3)
    seoRowStore.rows = rowsOf(4)
    await nextTick()
    await vi.runAllTimersAsync()
    expect(tables.tables.value.title).toHaveLength(4)
    wrapper.unmount()
  })

  it('runs a rebuild asked for during another once more afterwards, never two at once', async () => {
    seoRowStore.rows = rowsOf(6000)
    const { tables, wrapper } = mountTables()
    tables.requestRebuild()
    await vi.advanceTimersByTimeAsync(0)
    seoRowStore.rows = rowsOf(3)
    tables.requestRebuild()
    await vi.runAllTimersAsync()
    await tables.idle()
    expect(tables.tables.value.title).toHaveLength(3)
    wrapper.unmount()
  })
})

describe('SEO panel', () => {
  const GridStub = defineComponent({
    props: ['rowData', 'columnDefs', 'getLocaleText'],
    setup: () => () => h('div', { class: 'grid-stub' }),
  })

  function mountPanel(props: { visible: boolean; initialTab?: SeoPanelTab; tabNonce?: number }) {
    const i18n = createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': en, 'zh-CN': zh } })
    const wrapper = mount(SeoPanel, { props, global: { plugins: [i18n], stubs: { AgGridVue: GridStub } } })
    return Object.assign(wrapper, { i18n })
  }

  beforeEach(() => {
    seoRowStore.rows = [
      { url: 'https://a.test/', title: 'Home', meta_description: '', h1: 'Welcome', status_code: 200 },
      { url: 'https://a.test/gone', title: '你好世界', status_code: 404 },
    ]
    endSeoLoad()
  })

  it('opens on the requested check and shows its table with the matching headers', async () => {
    const wrapper = mountPanel({ visible: false, initialTab: 'title', tabNonce: 0 })
    expect(wrapper.find('[data-seo-panel]').exists()).toBe(false)
    await wrapper.setProps({ visible: true, initialTab: 'status_code', tabNonce: 1 })
    await vi.waitFor(() => expect(wrapper.findComponent(GridStub).props('rowData')).toHaveLength(2))
    const grid = wrapper.findComponent(GridStub)
    expect(grid.props('columnDefs').map((c: { headerName: string }) => c.headerName)).toEqual([
      '#', 'URL', 'Status Code', 'Status Code', 'Status Desc',
    ])
    expect(grid.props('rowData').map((r: { seoSuggestion: string }) => r.seoSuggestion)).toEqual(['200 OK', '404 Not Found'])
    expect(wrapper.find('[data-seo-count]').text()).toBe('2 rows total')

    await wrapper.find('[data-seo-panel-tab="title"]').trigger('click')
    expect(wrapper.findComponent(GridStub).props('columnDefs').map((c: { headerName: string }) => c.headerName)).toEqual([
      '#', 'URL', 'Page Title', 'Char Length', 'SEO Length Tip',
    ])
    const lookup = wrapper.findComponent(GridStub).props('getLocaleText')
    expect(lookup({ key: 'noRowsToShow', defaultValue: 'No Rows To Show' })).toBe(t('crawl.seoNoRows'))
    expect(lookup({ key: 'loadingOoo', defaultValue: 'Loading...' })).toBe('Loading...')

    // Pressing the same trigger again later brings its check back.
    await wrapper.setProps({ tabNonce: 2 })
    expect(wrapper.find('[data-seo-tab]').attributes('data-seo-tab')).toBe('status_code')
  })

  it('makes its rows again in the language switched to, shown or hidden at the switch', async () => {
    const tips = (wrapper: ReturnType<typeof mountPanel>) =>
      (wrapper.findComponent(GridStub).props('rowData') as { seoSuggestion: string }[]).map((r) => r.seoSuggestion)
    const wrapper = mountPanel({ visible: true, initialTab: 'status_code', tabNonce: 1 })
    await vi.waitFor(() => expect(tips(wrapper)).toEqual(['200 OK', '404 Not Found']))

    wrapper.i18n.global.locale.value = 'zh-CN'
    await vi.waitFor(() => expect(tips(wrapper)).toEqual(['200 成功', '404 未找到']))

    await wrapper.setProps({ visible: false })
    wrapper.i18n.global.locale.value = 'en-US'
    await wrapper.setProps({ visible: true, initialTab: 'title', tabNonce: 2 })
    await vi.waitFor(() => expect(tips(wrapper)).toEqual(['Suggested length: 45～60 chars', 'Suggested length: 45～60 chars']))
  })

  it('closes from its button and from the overlay, not from inside the panel', async () => {
    const wrapper = mountPanel({ visible: true, initialTab: 'title', tabNonce: 1 })
    await wrapper.find('.seo-panel').trigger('click')
    expect(wrapper.emitted('close')).toBeUndefined()
    await wrapper.find('[data-action="seo-panel-close"]').trigger('click')
    await wrapper.find('[data-seo-panel]').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(2)
    expect(wrapper.find('[data-action="seo-panel-close"]').attributes('title')).toBe('Close')
  })

  it("shows the workbench's load progress while it loads a stored crawl", async () => {
    const wrapper = mountPanel({ visible: true, initialTab: 'title', tabNonce: 1 })
    beginSeoLoad(8000)
    setSeoLoadDone(2000)
    await flushPromises()
    expect(wrapper.find('[data-seo-progress]').text()).toBe('25%')
    endSeoLoad()
  })
})

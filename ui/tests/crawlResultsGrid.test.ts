// The crawl results grid with the real grid library: its empty-grid message follows the language
// and gives way to rows that come later.
import { describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import type { WritableComputedRef } from 'vue'
import en from '../src/locales/en-US.json'
import zh from '../src/locales/zh-CN.json'
import CrawlResultsGrid from '../src/views/crawl/CrawlResultsGrid.vue'
import type { GridPort } from '../src/views/crawl/crawlWorkbench'

describe('crawl results grid', () => {
  it('shows the empty-grid message in the new language, and not over rows reopened after the switch', async () => {
    const i18n = createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': en, 'zh-CN': zh } as never, missingWarn: false })
    let port: GridPort | null = null
    const wrapper = mount(CrawlResultsGrid, {
      props: { onReady: (p: GridPort) => (port = p) },
      global: { plugins: [i18n] },
      attachTo: document.body,
    })
    await vi.waitFor(() => expect(port).not.toBeNull(), { timeout: 10000 })
    const empty = () => wrapper.find('.crawl-grid__empty')
    // The workbench hands its rows over as soon as the grid is ready: none yet.
    port!.reload([])
    await flushPromises()
    expect(empty().text()).toBe(en.crawl.gridNoRows)

    const locale = i18n.global.locale as unknown as WritableComputedRef<string>
    locale.value = 'zh-CN'
    await flushPromises()
    expect(empty().text()).toBe(zh.crawl.gridNoRows)
    locale.value = 'en-US'
    await flushPromises()
    expect(empty().text()).toBe(en.crawl.gridNoRows)

    port!.reload([
      { url: 'https://site.test/', status_code: 200, title: 'Home' },
      { url: 'https://site.test/a', status_code: 404, title: '' },
    ])
    await flushPromises()
    expect(port!.rowCount()).toBe(2)
    expect(empty().exists()).toBe(false)

    // Emptied again, the grid says it waits once more.
    port!.reload([])
    await flushPromises()
    expect(empty().text()).toBe(en.crawl.gridNoRows)
    wrapper.unmount()
  })
})

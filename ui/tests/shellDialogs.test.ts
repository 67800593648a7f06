import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import en from '../src/locales/en-US.json'
import zh from '../src/locales/zh-CN.json'
import { callsOf, installShell, pressEscape } from './helpers/shell'

/** The four dialogs as the root mounts them, with fresh modules. */
async function setUp() {
  vi.resetModules()
  await import('../src/platform/bridge')
  const { i18n, switchLocale } = await import('../src/app/localeLoader')
  i18n.global.setLocaleMessage('en-US', en as never)
  const dialogs = await import('../src/stores/dialogState')
  const { default: HelpDialog } = await import('../src/components/dialogs/HelpDialog.vue')
  const { default: DisclaimerDialog } = await import('../src/components/dialogs/DisclaimerDialog.vue')
  const { default: AboutDialog } = await import('../src/components/dialogs/AboutDialog.vue')
  const { default: PluginManagerDialog } = await import('../src/components/dialogs/PluginManagerDialog.vue')
  const Host = defineComponent(() => () => [
    h(HelpDialog),
    h(DisclaimerDialog),
    h(AboutDialog),
    h(PluginManagerDialog, { visible: dialogs.dialogState.pluginManager.dialog, onClose: dialogs.closePluginManager }),
  ])
  const wrapper = mount(Host, { global: { plugins: [i18n] }, attachTo: document.body })
  return { wrapper, dialogs, switchLocale }
}

beforeEach(() => {
  window.localStorage.clear()
  document.body.innerHTML = ''
})

afterEach(() => {
  delete window.__QUORVANE__
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('help dialog', () => {
  it('opens on the requested tab, else on the tab shown last, else the first', async () => {
    const { wrapper, dialogs } = await setUp()
    dialogs.openHelp()
    await flushPromises()
    expect(wrapper.findAll('[data-help-tab]').map((t) => t.text())).toEqual([
      'URL Crawl', 'Keyword Extraction', 'Page & Keyword Analysis', 'Rank Research', 'Local LLM',
    ])
    expect(wrapper.find('[data-help-content]').attributes('data-help-content')).toBe('url-crawl')
    await wrapper.find('[data-help-tab="rank-research"]').trigger('click')
    pressEscape()
    await flushPromises()
    expect(dialogs.dialogState.help.dialog).toBe(false)

    dialogs.openHelp()
    await flushPromises()
    expect(wrapper.find('[data-help-content]').attributes('data-help-content')).toBe('rank-research')
    await wrapper.find('[data-action="help-close"]').trigger('click')
    dialogs.openHelp('local-llm')
    await flushPromises()
    const content = wrapper.find('[data-help-content="local-llm"]')
    expect(content.findAll('.help-paragraph')).toHaveLength(6)
    expect(content.find('h3').text()).toBe('Local LLM')
    dialogs.closeHelp()
    dialogs.openHelp('no-such-tab')
    await flushPromises()
    expect(wrapper.find('[data-help-content]').attributes('data-help-content')).toBe('url-crawl')
    // The page-analysis tab shows the page and then the keyword paragraphs.
    await wrapper.find('[data-help-tab="page-analysis"]').trigger('click')
    expect(wrapper.findAll('.help-paragraph')).toHaveLength(6)
  })
})

describe('disclaimer dialog', () => {
  it('shows the paragraphs of the current language, following a switch, and closes on its overlay', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(JSON.stringify(zh), { status: 200 })),
    )
    const { wrapper, dialogs, switchLocale } = await setUp()
    dialogs.openDisclaimer()
    await flushPromises()
    const paragraphs = () => wrapper.findAll('.disclaimer-paragraph')
    expect(paragraphs()).toHaveLength(9)
    expect(paragraphs()[0].classes()).toContain('strong')
    expect(paragraphs()[1].find('strong').text()).toBe('1. Data Collection & Crawler Compliance')
    await switchLocale('zh-CN')
    await flushPromises()
    expect(paragraphs()[1].find('strong').text()).toBe('一、数据采集与爬虫合规')
    await wrapper.find('.disclaimer-dialog').trigger('click')
    expect(dialogs.dialogState.disclaimer.dialog).toBe(false)
  })

  it('opens with an empty body when the language file has no paragraph list', async () => {
    const { wrapper, dialogs } = await setUp()
    const { i18n } = await import('../src/app/localeLoader')
    i18n.global.setLocaleMessage('en-US', { ...en, disclaimer: { ...en.disclaimer, paragraphs: 'broken' } } as never)
    dialogs.openDisclaimer()
    await flushPromises()
    expect(wrapper.findAll('.disclaimer-paragraph')).toHaveLength(0)
    await wrapper.find('[data-action="disclaimer-acknowledge"]').trigger('click')
    expect(dialogs.dialogState.disclaimer.dialog).toBe(false)
  })
})

describe('about dialog', () => {
  it('shows the version and opens the web site in the browser, saying so when it cannot', async () => {
    const { invoke, service } = installShell({ open_url: () => Promise.reject('Open failed: no browser') })
    const open = vi.fn(() => null)
    vi.stubGlobal('open', open)
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { wrapper, dialogs } = await setUp()
    dialogs.openAbout()
    await flushPromises()
    expect(wrapper.find('.about__version').text()).toBe('Version 1.0.0')
    expect(wrapper.find('.about__icon').attributes()).toMatchObject({ src: 'app-icon.png', alt: 'Quorvane' })
    const link = wrapper.find('[data-action="about-site"]')
    await link.trigger('click')
    await flushPromises()
    const site = link.attributes('href')
    expect(callsOf(invoke, 'open_url')).toEqual([{ url: site }])
    expect(open).not.toHaveBeenCalled()
    expect(callsOf(service, 'dialog.message')).toEqual([{ message: `Open failed: no browser\n\n${site}`, title: 'Cannot Open Link', kind: 'error' }])
    pressEscape()
    expect(dialogs.dialogState.about.dialog).toBe(false)
  })
})

describe('plugin manager', () => {
  it('stores both addresses trimmed on Enter, and discards edits on the mask; Escape does nothing', async () => {
    const { wrapper, dialogs } = await setUp()
    dialogs.openPluginManager()
    await flushPromises()
    expect(document.activeElement).toBe(wrapper.find('[data-field="plugin-mysite"]').element)
    await wrapper.find('[data-field="plugin-mysite"]').setValue('  https://mine.example/  ')
    await wrapper.find('[data-plugin-tab="ga"]').trigger('click')
    await flushPromises()
    expect(document.activeElement).toBe(wrapper.find('[data-field="plugin-ga"]').element)
    await wrapper.find('[data-field="plugin-ga"]').setValue(' https://analytics.example/p1/ ')
    pressEscape()
    expect(dialogs.dialogState.pluginManager.dialog).toBe(true)
    await wrapper.find('[data-field="plugin-ga"]').trigger('keydown', { key: 'Enter' })
    expect(window.localStorage.getItem('plugin-mysite-url')).toBe('https://mine.example/')
    expect(window.localStorage.getItem('plugin-ga-url')).toBe('https://analytics.example/p1/')
    expect(dialogs.dialogState.pluginManager.dialog).toBe(false)

    dialogs.openPluginManager()
    await flushPromises()
    expect(wrapper.find('[data-panel="mysite"]').isVisible()).toBe(true)
    await wrapper.find('[data-field="plugin-mysite"]').setValue('https://edited.example/')
    await wrapper.find('.plugin-mask').trigger('click')
    expect(dialogs.dialogState.pluginManager.dialog).toBe(false)
    expect(window.localStorage.getItem('plugin-mysite-url')).toBe('https://mine.example/')
    dialogs.openPluginManager()
    await flushPromises()
    expect((wrapper.find('[data-field="plugin-mysite"]').element as HTMLInputElement).value).toBe('https://mine.example/')
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import en from '../src/locales/en-US.json'
import { callsOf, installShell } from './helpers/shell'

async function mountMenu() {
  vi.resetModules()
  // Loaded ahead, as it is long before any click in the program: the wrappers import it on demand.
  await import('../src/platform/bridge')
  const { i18n } = await import('../src/app/localeLoader')
  i18n.global.setLocaleMessage('en-US', en as never)
  const { default: HeaderMenu } = await import('../src/shell/HeaderMenu.vue')
  const { dialogState } = await import('../src/stores/dialogState')
  const { updateDialogState } = await import('../src/stores/updateDialogState')
  const wrapper = mount(HeaderMenu, { global: { plugins: [i18n] }, attachTo: document.body })
  return { wrapper, dialogState, updateDialogState }
}

async function choose(wrapper: VueWrapper, menu: string, item: string): Promise<void> {
  await wrapper.find(`[data-menu="${menu}"]`).trigger('click')
  await wrapper.find(`[data-menu-item="${item}"]`).trigger('click')
  await flushPromises()
}

const messages = (service: ReturnType<typeof installShell>['service']) => callsOf(service, 'dialog.message')

beforeEach(() => {
  window.localStorage.clear()
  document.body.innerHTML = ''
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  delete window.__QUORVANE__
  delete window.__crawlExport
  delete window.__crawlExportSitemap
  delete window.__crawlReset
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('header menu', () => {
  it('shows four menus whose lists close on an outside click, and the items in order', async () => {
    const { wrapper } = await mountMenu()
    expect(wrapper.findAll('[data-menu]').map((b) => b.text())).toEqual(['Menu', 'Settings', 'Plugins', 'Help'])
    await wrapper.find('[data-menu="menu"]').trigger('click')
    await wrapper.find('[data-menu="help"]').trigger('click')
    // Opening one list leaves the other open; a click elsewhere closes both.
    expect(wrapper.findAll('[data-menu-list]').map((l) => l.attributes('data-menu-list'))).toEqual(['menu', 'help'])
    expect(wrapper.find('[data-menu-list="help"]').text()).toBe('GuideDisclaimerHelpCheck for UpdatesAbout')
    document.body.click()
    await flushPromises()
    expect(wrapper.findAll('[data-menu-list]')).toHaveLength(0)
    wrapper.unmount()
  })

  it('opens the settings dialog on the section of each Settings item', async () => {
    const { wrapper, dialogState } = await mountMenu()
    const sections = ['general', 'thread', 'ai', 'google', 'serpapi', 'wordpress', 'keyword']
    for (const section of sections) {
      await choose(wrapper, 'settings', section)
      expect(dialogState.settings.dialog).toBe(section)
      expect(wrapper.find('[data-menu-list]').exists()).toBe(false)
    }
    wrapper.unmount()
  })

  it('opens the help, disclaimer, about and plugin dialogs', async () => {
    const { wrapper, dialogState } = await mountMenu()
    dialogState.help.tab = 'rank-research'
    await choose(wrapper, 'help', 'instructions')
    expect(dialogState.help).toEqual({ dialog: true, tab: undefined })
    await choose(wrapper, 'help', 'disclaimer')
    await choose(wrapper, 'help', 'about')
    await choose(wrapper, 'plugins', 'plugin-manager')
    expect([dialogState.disclaimer.dialog, dialogState.about.dialog, dialogState.pluginManager.dialog]).toEqual([true, true, true])
    wrapper.unmount()
  })

  it('opens plugin pages and the online help in the browser, asking for a missing address first', async () => {
    const { invoke, service } = installShell({ open_url: ({ url }) => (String(url).includes('ga') ? Promise.reject('refused') : null) })
    const alert = vi.fn()
    const open = vi.fn(() => null)
    vi.stubGlobal('alert', alert)
    vi.stubGlobal('open', open)
    const { wrapper } = await mountMenu()

    await choose(wrapper, 'plugins', 'my-site')
    expect(alert).toHaveBeenCalledWith('Please fill in the URL in "Plugin Manager → My Site" first.')
    expect(callsOf(invoke, 'open_url')).toEqual([])

    window.localStorage.setItem('plugin-mysite-url', 'https://mine.example/')
    window.localStorage.setItem('plugin-ga-url', 'www.ga.example')
    await choose(wrapper, 'plugins', 'my-site')
    await choose(wrapper, 'plugins', 'google-analytics')
    await choose(wrapper, 'help', 'online-help')
    const opened = callsOf(invoke, 'open_url').map((a) => a.url)
    expect(opened.slice(0, 2)).toEqual(['https://mine.example/', 'www.ga.example'])
    expect(opened[2]).toMatch(/^https:\/\/.+\/help\/index\.html$/)
    // The refused address is said, not silently dropped; no window of the program's own opens.
    expect(open).not.toHaveBeenCalled()
    expect(callsOf(service, 'dialog.message')).toEqual([{ message: 'refused\n\nwww.ga.example', title: 'Cannot Open Link', kind: 'error' }])
    wrapper.unmount()
  })

  it('New stops the crawl and resets the crawl view, also when the stop fails', async () => {
    const { invoke } = installShell({ cancel_crawl: () => Promise.reject('stop failed') })
    const reset = vi.fn()
    window.__crawlReset = reset
    const { wrapper } = await mountMenu()
    await choose(wrapper, 'menu', 'new')
    expect(callsOf(invoke, 'cancel_crawl')).toHaveLength(1)
    expect(console.warn).toHaveBeenCalledWith('cancelCrawl failed:', 'stop failed')
    expect(reset).toHaveBeenCalledOnce()
    wrapper.unmount()
  })

  it('exports the spreadsheet through the hook, warning without one and reporting a failure', async () => {
    const { service } = installShell()
    const { wrapper } = await mountMenu()
    await choose(wrapper, 'menu', 'export-xlsx')
    window.__crawlExport = vi.fn(async () => {
      throw new Error('disk full')
    })
    await choose(wrapper, 'menu', 'export-xlsx')
    expect(messages(service)).toEqual([
      { message: 'Export unavailable. Please switch to the "URL Crawl" tab first.', title: 'Cannot Export', kind: 'warning' },
      { message: 'Export failed: disk full', title: 'Export Failed', kind: 'error' },
    ])
    wrapper.unmount()
  })

  it('checks for updates by hand: the dialog when one is offered, else a message saying what went wrong', async () => {
    const failure = (error: string) => ({ currentVersion: '1.0.0', hasUpdate: false, forceUpdate: false, error })
    const answers: Array<() => unknown> = [
      () => ({ hasUpdate: true, latestVersion: '2.0.0', downloadUrl: 'https://d.example/q.deb', error: null }),
      () => ({ hasUpdate: false, error: null }),
      // A forced update with nothing to download is no usable answer.
      () => ({ hasUpdate: true, forceUpdate: true, latestVersion: '', downloadUrl: '', error: null }),
      () => failure('Network request failed, please check your connection and retry'),
      () => failure('Failed to parse server response'),
      () => failure('The update service answered with an error (HTTP 502)'),
      () => Promise.reject('offline'),
    ]
    const { service } = installShell({ check_update: () => answers.shift()!() })
    const { wrapper, updateDialogState } = await mountMenu()
    for (let i = 0; i < 7; i++) await choose(wrapper, 'help', 'check-update')
    expect(updateDialogState.dialog).toBe(true)
    expect(updateDialogState.info).toMatchObject({ latestVersion: '2.0.0' })
    const warning = (message: string) => ({ message, title: 'Software Update', kind: 'warning' })
    const unreachable = warning('Failed to check for updates. Please check your network and retry.')
    const unusable = (reason: string) =>
      warning(`The update service answered, but its answer could not be used: ${reason}. Please try again later.`)
    expect(messages(service)).toEqual([
      { message: 'You are already on the latest version.', title: 'Software Update', kind: 'info' },
      unusable('it offers an update without a version or a download address'),
      unreachable,
      unusable('Failed to parse server response'),
      unusable('The update service answered with an error (HTTP 502)'),
      unreachable,
    ])
    wrapper.unmount()
  })
})

describe('sitemap dialog', () => {
  it('opens with the defaults each time, and Cancel and the close button export nothing', async () => {
    const { wrapper } = await mountMenu()
    window.__crawlExportSitemap = vi.fn(async () => {})
    await choose(wrapper, 'menu', 'export-sitemap')
    const start = wrapper.find('[data-field="sitemap-start"]')
    expect((start.element as HTMLInputElement).value).toBe('1')
    expect((wrapper.find('[data-field="sitemap-end"]').element as HTMLInputElement).value).toBe('999999')
    expect((wrapper.find('[data-field="sitemap-lastmod"]').element as HTMLInputElement).value).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$/)
    await start.setValue('7')
    await wrapper.find('[data-action="sitemap-cancel"]').trigger('click')
    expect(wrapper.find('.sitemap-backdrop').exists()).toBe(false)

    await choose(wrapper, 'menu', 'export-sitemap')
    expect((wrapper.find('[data-field="sitemap-start"]').element as HTMLInputElement).value).toBe('1')
    // The backdrop ignores clicks and Escape does nothing.
    await wrapper.find('.sitemap-backdrop').trigger('click')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(wrapper.find('.sitemap-backdrop').exists()).toBe(true)
    await wrapper.find('[data-action="sitemap-close"]').trigger('click')
    expect(wrapper.find('.sitemap-backdrop').exists()).toBe(false)
    expect(window.__crawlExportSitemap).not.toHaveBeenCalled()
    wrapper.unmount()
  })

  it('hands the options to the crawl view and closes; a failure is reported once', async () => {
    const { service } = installShell()
    const { wrapper } = await mountMenu()
    const hook = vi.fn(async () => {})
    window.__crawlExportSitemap = hook
    await choose(wrapper, 'menu', 'export-sitemap')
    await wrapper.find('[data-field="sitemap-start"]').setValue('2')
    await wrapper.find('[data-field="sitemap-changefreq"]').setValue('weekly')
    await wrapper.find('[data-field="sitemap-priority-article"]').setValue('0.85')
    await wrapper.find('[data-field="sitemap-priority-pager"]').setValue('')
    await wrapper.find('[data-action="sitemap-generate"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('.sitemap-backdrop').exists()).toBe(false)
    expect(hook).toHaveBeenCalledWith({
      start: 2,
      end: 999999,
      lastmod: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00$/),
      changefreq: 'weekly',
      priorities: { home: 1, article: 0.9, cat: 0.6, pager: 0 },
    })

    hook.mockRejectedValueOnce(new Error('no rows'))
    await choose(wrapper, 'menu', 'export-sitemap')
    await wrapper.find('[data-action="sitemap-generate"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('.sitemap-backdrop').exists()).toBe(false)
    expect(messages(service)).toEqual([{ message: 'Export failed: no rows', title: 'Export Failed', kind: 'error' }])

    // Without the crawl view's hook: the warning, and the dialog closes.
    delete window.__crawlExportSitemap
    await choose(wrapper, 'menu', 'export-sitemap')
    await wrapper.find('[data-action="sitemap-generate"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('.sitemap-backdrop').exists()).toBe(false)
    expect(messages(service)[1]).toMatchObject({ title: 'Cannot Export', kind: 'warning' })
    wrapper.unmount()
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import type { DesktopBridge } from '../src/platform/bridge'
import { serveLocales } from './helpers/locales'

function installBridge(overrides: Partial<DesktopBridge> = {}) {
  const bridge = {
    invoke: vi.fn(async () => null),
    listen: vi.fn(() => () => {}),
    service: vi.fn(async () => null),
    ...overrides,
  }
  window.__QUORVANE__ = bridge as DesktopBridge
  return bridge
}

async function mountApp() {
  vi.resetModules()
  serveLocales()
  const { i18n, loadInitialLocale } = await import('../src/app/localeLoader')
  await loadInitialLocale()
  const { default: App } = await import('../src/App.vue')
  const wrapper = mount(App, { global: { plugins: [i18n] }, attachTo: document.body })
  await flushPromises()
  return wrapper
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

describe('root and tabs', () => {
  it('opens on the crawl tab with the nine tabs in order', async () => {
    const wrapper = await mountApp()
    const buttons = wrapper.findAll('.tab-button')
    expect(buttons.map((b) => b.attributes('data-tab'))).toEqual([
      'url-crawl', 'keyword-extract', 'page-analysis', 'rank-research', 'link-graph',
      'duplicate-content', 'statistical-analysis', 'google-analysis', 'toolbox',
    ])
    expect(buttons.map((b) => b.text())).toEqual([
      'Crawl', 'Keywords', 'Analysis', 'Rank', 'Link Graph', 'Detection', 'Wordpress', 'Google', 'Toolbox',
    ])
    expect(buttons[0].classes()).toContain('active')
    expect(wrapper.find('.main-content [data-view="url-crawl"]').exists()).toBe(true)
    expect(wrapper.find('.seo-trigger-bar').exists()).toBe(true)
    wrapper.unmount()
  })

  it('loads a view on first show and keeps every view alive across tab changes', async () => {
    const wrapper = await mountApp()
    const crawlView = wrapper.find('.main-content [data-view="url-crawl"]').element
    await wrapper.find('[data-tab="toolbox"]').trigger('click')
    // The Toolbox is a lazily loaded chunk with several tools: give its first import time on busy machines.
    await vi.waitFor(() => expect(wrapper.find('.main-content .toolbox').exists()).toBe(true), { timeout: 15000 })
    expect(wrapper.find('.seo-trigger-bar').exists()).toBe(false)
    expect(wrapper.find('.app-container').classes()).toContain('app-container--bordered')
    await wrapper.find('[data-tab="url-crawl"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('.main-content [data-view="url-crawl"]').element).toBe(crawlView)
    wrapper.unmount()
  })

  it('switches every text when another language is chosen', async () => {
    const wrapper = await mountApp()
    await wrapper.find('[data-locale="zh-CN"]').trigger('click')
    await flushPromises()
    expect(wrapper.findAll('.tab-button').map((b) => b.text())).toEqual([
      '网址抓取', '关键词', '分析', '排名研究', '链接图', '检测', 'Wordpress', '谷歌分析', '工具箱',
    ])
    expect(wrapper.find('[data-locale="zh-CN"]').classes()).toContain('active')
    expect(window.localStorage.getItem('app-locale')).toBe('zh-CN')
    wrapper.unmount()
  })

  it('opens the SEO panel on the pressed check and keeps it over other tabs until closed', async () => {
    const wrapper = await mountApp()
    const trigger = wrapper.find('[data-seo-tab="description"]')
    expect(trigger.attributes('title')).toBe('SEO Analyze — Meta Description')
    await trigger.trigger('click')
    expect(wrapper.find('.seo-panel').attributes('data-seo-tab')).toBe('description')
    expect(trigger.classes()).toContain('active')
    await wrapper.find('[data-tab="link-graph"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('.seo-panel').exists()).toBe(true)
    await wrapper.find('.seo-panel__close').trigger('click')
    expect(wrapper.find('.seo-panel').exists()).toBe(false)
    wrapper.unmount()
  })

  it('warns natively that exporting needs the crawl tab', async () => {
    const bridge = installBridge()
    const wrapper = await mountApp()
    await wrapper.find('[data-tab="toolbox"]').trigger('click')
    await flushPromises()
    await window.__crawlExport!()
    await window.__crawlExportSitemap!({ start: 1, end: 2, lastmod: '', changefreq: 'daily', priorities: { home: 1, article: 0.8, cat: 0.6, pager: 0.4 } })
    const warning = {
      message: 'Export unavailable. Please switch to the "URL Crawl" tab first.',
      title: 'Cannot Export',
      kind: 'warning',
    }
    expect(vi.mocked(bridge.service).mock.calls.filter(([name]) => name === 'dialog.message')).toEqual([
      ['dialog.message', warning],
      ['dialog.message', warning],
    ])
    wrapper.unmount()
  })

  it('hands exports and the relation tree to the current view when it offers them', async () => {
    vi.resetModules()
    serveLocales()
    const { i18n, loadInitialLocale } = await import('../src/app/localeLoader')
    await loadInitialLocale()
    const offered = { exportCrawlXlsx: vi.fn(async () => {}), exportSitemap: vi.fn(async () => {}), openTreeDialog: vi.fn() }
    const { views } = await import('../src/shell/tabs')
    views['url-crawl'] = defineComponent({ setup: (_p, { expose }) => (expose(offered), () => h('section')) })
    const { default: App } = await import('../src/App.vue')
    const wrapper = mount(App, { global: { plugins: [i18n] } })
    await flushPromises()
    const options = { start: 1, end: 5, lastmod: '2026-01-01', changefreq: 'weekly', priorities: { home: 1, article: 0.8, cat: 0.6, pager: 0.4 } }
    await window.__crawlExport!()
    await window.__crawlExportSitemap!(options)
    await wrapper.find('.relation-tree').trigger('click')
    expect(offered.exportCrawlXlsx).toHaveBeenCalledOnce()
    expect(offered.exportSitemap).toHaveBeenCalledWith(options)
    expect(offered.openTreeDialog).toHaveBeenCalledOnce()
    wrapper.unmount()
  })

  it('asks for an update once after mounting and opens the dialog only when one is offered', async () => {
    const answer = { currentVersion: '1.0.0', hasUpdate: true, forceUpdate: false, latestVersion: '1.1.0', title: null, changelog: null, downloadUrl: 'https://d.example/q.deb', fileSize: null, publishedAt: null, error: null }
    const bridge = installBridge({ invoke: vi.fn(async () => answer) })
    const wrapper = await mountApp()
    expect(bridge.invoke).toHaveBeenCalledWith('check_update', {})
    const { updateDialogState } = await import('../src/stores/updateDialogState')
    expect(updateDialogState).toMatchObject({ dialog: true, info: answer })
    wrapper.unmount()
  })

  it('shows a failed settings save and copies the text on click', async () => {
    const bridge = installBridge()
    const wrapper = await mountApp()
    const { settingsSaveError } = await import('../src/stores/settingsStore')
    settingsSaveError.value = 'Failed to save settings: quota'
    await flushPromises()
    const toast = wrapper.find('.settings-save-toast')
    expect(toast.text()).toBe('⚠️ Failed to save settings: quota (click to copy)')
    await toast.trigger('click')
    await flushPromises()
    expect(settingsSaveError.value).toBe('')
    expect(bridge.service).toHaveBeenCalledWith('clipboard.writeText', { text: 'Failed to save settings: quota' })
    wrapper.unmount()
  })
})

describe('error box', () => {
  it('collects uncaught errors and rejections, one empty line apart', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { installGlobalErrorListeners, GLOBAL_ERROR_BOX_ID } = await import('../src/app/globalErrorBox')
    const target = new EventTarget() as unknown as Window
    installGlobalErrorListeners(target)
    target.dispatchEvent(new ErrorEvent('error', { message: 'first' }))
    const rejection = new Event('unhandledrejection') as Event & { reason: unknown }
    rejection.reason = 'second'
    target.dispatchEvent(rejection)
    const box = document.getElementById(GLOBAL_ERROR_BOX_ID)!
    expect(box.textContent).toBe('[ERROR] first\n\n[REJECTION] second')
    expect(box.parentElement).toBe(document.body)
  })
})

describe('start-up', () => {
  it('mounts with every text showing its key when the language file cannot be loaded', async () => {
    document.body.innerHTML = '<div id="app"><div id="app-loading">Loading...</div></div>'
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('offline'))))
    vi.resetModules()
    await import('../src/main')
    await vi.waitFor(() => expect(document.querySelectorAll('.tab-button')).toHaveLength(9))
    expect(document.getElementById('app-loading')).toBeNull()
    expect(document.querySelector('.tab-button')!.textContent!.trim()).toBe('nav.crawl')
    expect(logged).toHaveBeenCalledWith('[i18n] 语言包加载失败，使用空消息启动:', expect.any(TypeError))
  })
})

describe('copy and paste menu', () => {
  async function setUp(label: (key: string) => string = (k) => ({ 'common.copy': 'Copy', 'common.paste': 'Paste' })[k] ?? k) {
    vi.resetModules()
    const { installInputContextMenu } = await import('../src/app/inputContextMenu')
    const doc = document.implementation.createHTMLDocument('menu')
    installInputContextMenu(label, doc)
    return doc
  }

  function rightClick(target: Element): MouseEvent {
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 50 })
    target.dispatchEvent(event)
    return event
  }

  it('opens only for inputs and text areas and always suppresses the browser menu', async () => {
    const doc = await setUp()
    doc.body.innerHTML = '<p id="p">text</p><div contenteditable="true"><span id="ce">x</span></div><label><textarea id="ta"></textarea></label>'
    for (const id of ['p', 'ce']) {
      expect(rightClick(doc.getElementById(id)!).defaultPrevented).toBe(true)
      expect(doc.querySelector('.global-input-menu')).toBeNull()
    }
    rightClick(doc.getElementById('ta')!)
    rightClick(doc.getElementById('ta')!)
    const menus = doc.querySelectorAll('.global-input-menu')
    expect(menus).toHaveLength(1)
    expect([...menus[0].children].map((e) => e.textContent)).toEqual(['Copy', 'Paste'])
    doc.body.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    expect(doc.querySelector('.global-input-menu')).toBeNull()
  })

  it('labels the entries in Chinese when no language file was loaded', async () => {
    const doc = await setUp((key) => key)
    doc.body.innerHTML = '<input id="i">'
    rightClick(doc.getElementById('i')!)
    expect([...doc.querySelector('.global-input-menu')!.children].map((e) => e.textContent)).toEqual(['复制', '粘贴'])
  })

  it('copies the selection, or the whole value, and pastes over the selection', async () => {
    const clipboard = { text: 'PASTED' }
    installBridge({
      service: vi.fn(async (name: string, args?: Record<string, unknown>) => {
        if (name === 'clipboard.writeText') clipboard.text = String(args?.text)
        return name === 'clipboard.readText' ? clipboard.text : null
      }),
    })
    const doc = await setUp()
    doc.body.innerHTML = '<input id="t" value="hello world"><input id="n" type="number" value="42">'
    const text = doc.getElementById('t') as HTMLInputElement
    const onInput = vi.fn()
    doc.body.addEventListener('input', onInput)

    const choose = async (field: Element, index: number) => {
      rightClick(field)
      ;(doc.querySelector('.global-input-menu')!.children[index] as HTMLElement).click()
      await flushPromises()
    }
    await choose(doc.getElementById('n')!, 0)
    expect(clipboard.text).toBe('42')
    text.setSelectionRange(0, 5)
    await choose(text, 0)
    expect(clipboard.text).toBe('hello')
    text.setSelectionRange(6, 11)
    clipboard.text = 'there'
    await choose(text, 1)
    expect(text.value).toBe('hello there')
    expect(text.selectionStart).toBe(11)
    expect(onInput).toHaveBeenCalledTimes(1)
    expect(doc.querySelector('.global-input-menu')).toBeNull()
  })
})

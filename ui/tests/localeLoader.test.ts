import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const EN = { nav: { crawl: 'Crawl', toolbox: 'Toolbox' } }
const ZH = { nav: { crawl: '网址抓取' } }

/** Serves the language files from a table; a missing entry answers 404. */
function serveLocales(files: Record<string, unknown>) {
  const fetchMock = vi.fn(async (url: string) => {
    const name = new URL(url).pathname.split('/').pop() ?? ''
    const body = files[name]
    return body === undefined
      ? new Response('not found', { status: 404 })
      : new Response(JSON.stringify(body), { status: 200, headers: { 'Content-Type': 'application/json' } })
  })
  vi.stubGlobal('fetch', fetchMock)
  return fetchMock
}

async function freshLoader() {
  vi.resetModules()
  return import('../src/app/localeLoader')
}

beforeEach(() => window.localStorage.clear())
afterEach(() => vi.unstubAllGlobals())

describe('stored language', () => {
  it.each([
    [null, 'en-US'],
    ['zh-CN', 'zh-CN'],
    ['en-US', 'en-US'],
    ['zh-cn', 'en-US'],
    ['fr-FR', 'en-US'],
    ['', 'en-US'],
  ])('stored %j starts in %s', async (stored, expected) => {
    if (stored !== null) window.localStorage.setItem('app-locale', stored)
    const { readStoredLocale } = await freshLoader()
    expect(readStoredLocale()).toBe(expected)
  })
})

describe('loading and switching', () => {
  it('loads the stored language once and sets the page language', async () => {
    window.localStorage.setItem('app-locale', 'zh-CN')
    const fetchMock = serveLocales({ 'zh-CN.json': ZH, 'en-US.json': EN })
    const { loadInitialLocale, translate } = await freshLoader()
    await Promise.all([loadInitialLocale(), loadInitialLocale()])
    expect(fetchMock).toHaveBeenCalledTimes(1)
    expect(translate('nav.crawl')).toBe('网址抓取')
    expect(document.documentElement.getAttribute('lang')).toBe('zh-CN')
    // English has not been loaded on this page: a key without a Chinese text shows itself.
    expect(translate('nav.toolbox')).toBe('nav.toolbox')
  })

  it('shows the English texts under zh-CN when the Chinese file is missing', async () => {
    window.localStorage.setItem('app-locale', 'zh-CN')
    serveLocales({ 'en-US.json': EN })
    const { loadInitialLocale, translate, i18n } = await freshLoader()
    await loadInitialLocale()
    expect(translate('nav.crawl')).toBe('Crawl')
    expect((i18n.global.locale as unknown as { value: string }).value).toBe('zh-CN')
    expect(document.documentElement.getAttribute('lang')).toBe('zh-CN')
  })

  it('fails when the English file itself is missing', async () => {
    serveLocales({})
    const { loadLocaleMessages } = await freshLoader()
    await expect(loadLocaleMessages('en-US')).rejects.toThrow('Failed to load locale: en-US')
  })

  it('falls back to English for missing Chinese keys once English was loaded', async () => {
    serveLocales({ 'zh-CN.json': ZH, 'en-US.json': EN })
    const { loadInitialLocale, switchLocale, translate } = await freshLoader()
    await loadInitialLocale()
    await switchLocale('zh-CN')
    expect(translate('nav.crawl')).toBe('网址抓取')
    expect(translate('nav.toolbox')).toBe('Toolbox')
  })

  it('stores the new language before the switch resolves, so commands carry it', async () => {
    serveLocales({ 'zh-CN.json': ZH, 'en-US.json': EN })
    const { switchLocale, useAppLocale } = await freshLoader()
    const { withLocale } = await import('../src/app/commandWrappers')
    expect(withLocale({ url: 'u' })).toEqual({ url: 'u' })
    await switchLocale('zh-CN')
    expect(window.localStorage.getItem('app-locale')).toBe('zh-CN')
    expect(withLocale({ url: 'u' })).toEqual({ url: 'u', locale: 'zh-CN' })
    expect(useAppLocale().locale.value).toBe('zh-CN')
  })

  it('leaves everything as it was when a switch fails', async () => {
    serveLocales({ 'en-US.json': EN })
    const { loadInitialLocale, switchLocale, useAppLocale } = await freshLoader()
    await loadInitialLocale()
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('network down'))))
    await expect(switchLocale('zh-CN')).rejects.toThrow('network down')
    expect(useAppLocale().locale.value).toBe('en-US')
    expect(window.localStorage.getItem('app-locale')).toBeNull()
    expect(document.documentElement.getAttribute('lang')).toBe('en-US')
  })

  it('fetches the file again when the current language is chosen again', async () => {
    const fetchMock = serveLocales({ 'en-US.json': EN })
    const { loadInitialLocale, switchLocale } = await freshLoader()
    await loadInitialLocale()
    await switchLocale('en-US')
    expect(fetchMock).toHaveBeenCalledTimes(2)
  })
})

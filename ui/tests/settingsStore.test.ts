import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { DesktopBridge } from '../src/platform/bridge'

type Store = typeof import('../src/stores/settingsStore')

/** A desktop shell whose keyring is a map; `failSave`/`failLoad` make it refuse. */
function installKeyring(initial: Record<string, string> = {}) {
  const keyring = new Map(Object.entries(initial))
  const saves: Array<Record<string, string>> = []
  const state = { failSave: false, failLoad: false }
  const service = vi.fn(async (name: string, args?: Record<string, unknown>) => {
    if (name === 'secrets.load') {
      if (state.failLoad) throw 'The system keyring (Secret Service) is not available: no bus'
      return Object.fromEntries(keyring)
    }
    if (name === 'secrets.save') {
      if (state.failSave) throw 'The system keyring (Secret Service) is not available: no bus'
      const entries = args?.entries as Record<string, string>
      saves.push(entries)
      for (const [k, v] of Object.entries(entries)) v === '' ? keyring.delete(k) : keyring.set(k, v)
      return null
    }
    throw `unknown service ${name}`
  })
  window.__QUORVANE__ = { invoke: async () => null, listen: () => () => {}, service } as DesktopBridge
  return { keyring, saves, state }
}

async function freshStore(stored?: unknown): Promise<Store> {
  if (stored !== undefined) window.localStorage.setItem('app-settings', typeof stored === 'string' ? stored : JSON.stringify(stored))
  vi.resetModules()
  const store = await import('../src/stores/settingsStore')
  store.setSettingsTranslator((key, values) => (values ? `${key} ${JSON.stringify(values)}` : key))
  await store.settingsReady
  return store
}

const storedJson = () => JSON.parse(window.localStorage.getItem('app-settings') ?? 'null')

beforeEach(() => {
  window.localStorage.clear()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  delete window.__QUORVANE__
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('loadSettings', () => {
  it('gives the defaults when nothing usable is stored', async () => {
    const { loadSettings, defaultSettings } = await freshStore()
    const defaults = defaultSettings()
    expect(defaults).toMatchObject({
      concurrency: 5,
      renderMode: 'static',
      theme: 'light',
      fontFamily: 'system',
      fontScale: 1,
      llm: { enabled: false, provider: 'ollama', baseUrl: 'http://localhost:11434/v1', temperature: 0.7, apiKey: '' },
      gsc: { clientId: '', clientSecret: '', accessToken: '', refreshToken: '', expiresAt: 0 },
      psi: { apiKey: '' },
      wpSites: [],
      wpActiveSiteId: '',
      targetKeywords: [],
    })
    for (const text of [null, 'not json', 'null', '{"concurrency": 3']) {
      if (text === null) window.localStorage.removeItem('app-settings')
      else window.localStorage.setItem('app-settings', text)
      expect(loadSettings(), String(text)).toEqual(defaults)
    }
  })

  it.each<[string, Record<string, unknown>, (s: import('../src/app/settingsTypes').AppSettings) => unknown, unknown]>([
    ['concurrency 0', { concurrency: 0 }, (s) => s.concurrency, 1],
    ['concurrency 500', { concurrency: 500 }, (s) => s.concurrency, 200],
    ['concurrency 7.6', { concurrency: 7.6 }, (s) => s.concurrency, 8],
    ['concurrency 2.5', { concurrency: 2.5 }, (s) => s.concurrency, 3],
    ['concurrency "10"', { concurrency: '10' }, (s) => s.concurrency, 5],
    ['concurrency null', { concurrency: null }, (s) => s.concurrency, 5],
    ['fontScale 1.7', { fontScale: 1.7 }, (s) => s.fontScale, 1],
    ['fontScale "1.2"', { fontScale: '1.2' }, (s) => s.fontScale, 1],
    ['fontScale 0.8', { fontScale: 0.8 }, (s) => s.fontScale, 0.8],
    ['fontScale 1.6', { fontScale: 1.6 }, (s) => s.fontScale, 1.6],
    ['renderMode "Static"', { renderMode: 'Static' }, (s) => s.renderMode, 'static'],
    ['renderMode "full"', { renderMode: 'full' }, (s) => s.renderMode, 'full'],
    ['theme "dark"', { theme: 'dark' }, (s) => s.theme, 'light'],
    ['theme "cyber"', { theme: 'cyber' }, (s) => s.theme, 'cyber'],
    ['fontFamily "comic"', { fontFamily: 'comic' }, (s) => s.fontFamily, 'system'],
    ['model "llama3.1:8b"', { llm: { model: 'llama3.1:8b' } }, (s) => s.llm.model, 'qwen2.5:7b'],
    ['model ""', { llm: { model: '' } }, (s) => s.llm.model, 'qwen2.5:7b'],
    ['model "mistral"', { llm: { model: 'mistral' } }, (s) => s.llm.model, 'mistral'],
    ['temperature 5', { llm: { temperature: 5 } }, (s) => s.llm.temperature, 5],
    ['temperature "0.5"', { llm: { temperature: '0.5' } }, (s) => s.llm.temperature, 0.7],
    ['provider 42 (kept as stored)', { llm: { provider: 42 } }, (s) => s.llm.provider, 42],
    ['llm null', { llm: null }, (s) => s.llm.provider, 'ollama'],
    ['expiresAt "123"', { gsc: { expiresAt: '123' } }, (s) => s.gsc.expiresAt, 0],
    ['redirectUri null', { gsc: { redirectUri: null } }, (s) => s.gsc.redirectUri, 'http://localhost:8765'],
    ['wpSites object', { wpSites: { a: 1 } }, (s) => s.wpSites, []],
    ['wpSites entries kept', { wpSites: [1, { id: 'x' }] }, (s) => s.wpSites, [1, { id: 'x' }]],
    ['wpActiveSiteId null', { wpActiveSiteId: null }, (s) => s.wpActiveSiteId, ''],
    ['targetKeywords text', { targetKeywords: 'seo' }, (s) => s.targetKeywords, []],
  ])('%s', async (_name, stored, pick, expected) => {
    const { loadSettings } = await freshStore()
    window.localStorage.setItem('app-settings', JSON.stringify(stored))
    expect(pick(loadSettings())).toEqual(expected)
  })
})

describe('saving', () => {
  it('coalesces changes within 200 ms into one write that holds no secret', async () => {
    const store = await freshStore()
    vi.useFakeTimers()
    const setItem = vi.spyOn(window.localStorage, 'setItem')
    store.appSettings.concurrency = 12
    store.saveSettings()
    await vi.advanceTimersByTimeAsync(100)
    store.appSettings.llm.apiKey = 'sk-secret'
    store.saveSettings()
    await vi.advanceTimersByTimeAsync(90)
    store.appSettings.wpSites.push({ ...store.createWpSite(), id: 'wp_1_aaaaaa', appPassword: 'wp-pass' })
    store.saveSettings()
    await vi.advanceTimersByTimeAsync(199)
    expect(setItem).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(setItem).toHaveBeenCalledTimes(1)
    const text = window.localStorage.getItem('app-settings') ?? ''
    expect(Object.keys(JSON.parse(text))).toEqual([
      'concurrency', 'renderMode', 'theme', 'fontFamily', 'fontScale', 'llm', 'gsc', 'psi', 'wpSites', 'wpActiveSiteId', 'targetKeywords',
    ])
    expect(storedJson().concurrency).toBe(12)
    expect(storedJson().wpSites[0].id).toBe('wp_1_aaaaaa')
    for (const field of ['apiKey', 'clientSecret', 'accessToken', 'refreshToken', 'appPassword'])
      expect(text).not.toContain(`"${field}"`)
    // In a plain browser the secrets stay in the page's memory.
    const { secretStore } = await import('../src/app/secretStore')
    expect(await secretStore().load()).toEqual({ 'llm.apiKey': 'sk-secret', 'wpSites.wp_1_aaaaaa.appPassword': 'wp-pass' })
  })

  it('shows a failed write and clears it with the next good one', async () => {
    const store = await freshStore()
    vi.useFakeTimers()
    vi.spyOn(window.localStorage, 'setItem').mockImplementationOnce(() => {
      throw new Error('quota exceeded')
    })
    store.appSettings.theme = 'neon'
    store.saveSettings()
    await vi.advanceTimersByTimeAsync(200)
    expect(store.settingsSaveError.value).toBe('settings.provider.saveError {"msg":"quota exceeded"}')
    expect(store.appSettings.theme).toBe('neon')
    store.appSettings.fontScale = 1.2
    store.saveSettings()
    await vi.advanceTimersByTimeAsync(200)
    expect(store.settingsSaveError.value).toBe('')
    expect(storedJson()).toMatchObject({ theme: 'neon', fontScale: 1.2 })
  })

  it('applies provider presets and always saves', async () => {
    const store = await freshStore()
    vi.useFakeTimers()
    const setItem = vi.spyOn(window.localStorage, 'setItem')
    store.appSettings.llm.provider = 'lmstudio'
    store.applyProviderPreset()
    expect(store.appSettings.llm).toMatchObject({ baseUrl: 'http://localhost:1234/v1', model: 'local-model' })
    store.appSettings.llm.provider = 'custom'
    store.applyProviderPreset()
    expect(store.appSettings.llm).toMatchObject({ baseUrl: 'http://localhost:1234/v1', model: 'local-model' })
    await vi.advanceTimersByTimeAsync(200)
    expect(setItem).toHaveBeenCalledTimes(1)
  })
})

describe('secrets in the system keyring', () => {
  const legacy = {
    concurrency: 8,
    llm: { enabled: true, apiKey: 'sk-old' },
    gsc: { clientId: 'cid', refreshToken: 'rt-old' },
    wpSites: [{ id: 'wp_1_abcdef', name: 'Blog', appPassword: 'pw-old' }],
  }

  it('fills the secret fields from the keyring when the interface starts', async () => {
    installKeyring({ 'llm.apiKey': 'sk-kept', 'wpSites.wp_9_zzzzzz.appPassword': 'pw-kept' })
    const store = await freshStore({ wpSites: [{ id: 'wp_9_zzzzzz', name: 'Shop' }] })
    expect(store.appSettings.llm.apiKey).toBe('sk-kept')
    expect(store.appSettings.wpSites[0].appPassword).toBe('pw-kept')
    expect(store.appSettings.psi.apiKey).toBe('')
  })

  it('moves clear values of an older version and rewrites "app-settings" without them at once', async () => {
    const { keyring, saves } = installKeyring({ 'gsc.accessToken': 'at-kept' })
    const store = await freshStore(legacy)
    expect(saves).toEqual([{ 'llm.apiKey': 'sk-old', 'gsc.refreshToken': 'rt-old', 'wpSites.wp_1_abcdef.appPassword': 'pw-old' }])
    expect(keyring.get('llm.apiKey')).toBe('sk-old')
    const text = window.localStorage.getItem('app-settings') ?? ''
    expect(text).not.toContain('sk-old')
    expect(text).not.toContain('rt-old')
    expect(text).not.toContain('pw-old')
    expect(storedJson()).toMatchObject({ concurrency: 8, gsc: { clientId: 'cid' }, wpSites: [{ id: 'wp_1_abcdef', name: 'Blog' }] })
    expect(store.appSettings.llm.apiKey).toBe('sk-old')
    expect(store.appSettings.gsc.accessToken).toBe('at-kept')
    expect(store.settingsSaveError.value).toBe('')
  })

  it('keeps clear values in "app-settings" until the keyring takes them', async () => {
    const { keyring, state } = installKeyring()
    state.failSave = true
    const store = await freshStore(legacy)
    expect(store.settingsSaveError.value).toBe(
      'settings.secretsSessionOnly {"msg":"The system keyring (Secret Service) is not available: no bus"}',
    )
    expect(storedJson().llm.apiKey).toBe('sk-old')
    expect(storedJson().wpSites[0].appPassword).toBe('pw-old')

    // Said once: a later change, saved apart from its secrets, brings no new message.
    store.clearSettingsSaveError()
    vi.useFakeTimers()
    store.appSettings.psi.apiKey = 'psi-new'
    store.appSettings.theme = 'apple'
    store.saveSettings()
    await vi.advanceTimersByTimeAsync(200)
    expect(store.settingsSaveError.value).toBe('')
    expect(storedJson().theme).toBe('apple')
    // Still failing: the old clear values stay, the new secret is kept in memory only.
    expect(storedJson().llm.apiKey).toBe('sk-old')
    expect(JSON.stringify(storedJson())).not.toContain('psi-new')
    expect(store.appSettings.psi.apiKey).toBe('psi-new')

    state.failSave = false
    store.saveSettings()
    await vi.advanceTimersByTimeAsync(200)
    expect(keyring.get('psi.apiKey')).toBe('psi-new')
    expect(keyring.get('llm.apiKey')).toBe('sk-old')
    expect(window.localStorage.getItem('app-settings')).not.toContain('sk-old')
    expect(store.settingsSaveError.value).toBe('')
  })

  it('writes a change made just before the window closes, secrets to the keyring included', async () => {
    const { keyring } = installKeyring()
    const store = await freshStore()
    vi.useFakeTimers()
    store.appSettings.theme = 'neon'
    store.appSettings.llm.apiKey = 'sk-last'
    store.saveSettings()
    await vi.advanceTimersByTimeAsync(50)
    // What the desktop shell awaits before it ends the process.
    await window.__quorvaneBeforeClose!()
    expect(storedJson().theme).toBe('neon')
    expect(keyring.get('llm.apiKey')).toBe('sk-last')
    // Leaving the page another way still writes the plain settings, never a secret.
    store.appSettings.fontScale = 1.3
    store.appSettings.psi.apiKey = 'psi-new'
    store.saveSettings()
    window.dispatchEvent(new Event('pagehide'))
    expect(storedJson().fontScale).toBe(1.3)
    expect(window.localStorage.getItem('app-settings')).not.toContain('psi-new')
  })

  it('writes only what changed and removes secrets that are gone', async () => {
    const { keyring, saves } = installKeyring({
      'llm.apiKey': 'sk-1',
      'wpSites.wp_1_abcdef.appPassword': 'pw-1',
      'wpSites.wp_2_abcdef.appPassword': 'pw-2',
      'serpapi.apiKey': 'kept by the SerpAPI settings',
    })
    const store = await freshStore({ wpSites: [{ id: 'wp_1_abcdef' }, { id: 'wp_2_abcdef' }] })
    vi.useFakeTimers()
    store.appSettings.llm.apiKey = ''
    store.appSettings.wpSites.splice(0, 1)
    store.saveSettings()
    await vi.advanceTimersByTimeAsync(200)
    expect(saves).toEqual([{ 'llm.apiKey': '', 'wpSites.wp_1_abcdef.appPassword': '' }])
    expect([...keyring.keys()]).toEqual(['wpSites.wp_2_abcdef.appPassword', 'serpapi.apiKey'])
    store.appSettings.concurrency = 9
    store.saveSettings()
    await vi.advanceTimersByTimeAsync(200)
    expect(saves).toHaveLength(1)
  })

  it('reports an unreadable keyring and then never removes what it may hold', async () => {
    const { keyring, saves, state } = installKeyring({ 'gsc.clientSecret': 'cs-hidden' })
    state.failLoad = true
    const store = await freshStore({ concurrency: 3 })
    expect(store.settingsSaveError.value).toContain('settings.secretReadError')
    expect(store.settingsSaveError.value).toContain('not available')
    state.failLoad = false
    vi.useFakeTimers()
    store.appSettings.llm.apiKey = 'sk-typed'
    store.saveSettings()
    await vi.advanceTimersByTimeAsync(200)
    expect(saves).toEqual([{ 'llm.apiKey': 'sk-typed' }])
    expect(keyring.get('gsc.clientSecret')).toBe('cs-hidden')
  })

  it('makes a start-up error again in the language of the translator installed later', async () => {
    const { state } = installKeyring()
    state.failLoad = true
    vi.resetModules()
    const store = await import('../src/stores/settingsStore')
    await store.settingsReady
    expect(store.settingsSaveError.value).toBe('settings.secretReadError')
    store.setSettingsTranslator((key) => `<${key}>`)
    expect(store.settingsSaveError.value).toBe('<settings.secretReadError>')
  })
})

import { afterEach, describe, expect, it, vi } from 'vitest'
import { currentLocale, isDesktopApp, openUrl, parseJsonList } from '../src/app/commandWrappers'
import type { DesktopBridge } from '../src/platform/bridge'
import { callsOf, installShell } from './helpers/shell'

function installBridge(invoke: DesktopBridge['invoke']): void {
  window.__QUORVANE__ = { invoke, listen: () => () => {}, service: async () => null }
}

afterEach(() => {
  delete window.__QUORVANE__
  window.localStorage.clear()
  vi.restoreAllMocks()
})

describe('desktop test', () => {
  it('follows the injected bridge at every call', () => {
    expect(isDesktopApp()).toBe(false)
    installBridge(async () => null)
    expect(isDesktopApp()).toBe(true)
    delete window.__QUORVANE__
    expect(isDesktopApp()).toBe(false)
  })
})

describe('currentLocale', () => {
  it.each([
    [null, undefined],
    ['', undefined],
    ['zh-CN', 'zh-CN'],
    ['en-US', 'en-US'],
    // Any other value shows the English interface: the messages follow it.
    ['zh-cn', 'en-US'],
    ['fr', 'en-US'],
  ])('stored %j gives %j', (stored, expected) => {
    if (stored !== null) window.localStorage.setItem('app-locale', stored)
    expect(currentLocale()).toBe(expected)
  })
})

describe('parseJsonList', () => {
  it.each<[unknown, unknown[]]>([
    ['[1,2]', [1, 2]],
    ['[]', []],
    ['  ', []],
    ['abc', []],
    ['{}', []],
    [[3, 4], [3, 4]],
    [42, []],
    [null, []],
  ])('%j gives %j', (input, expected) => {
    expect(parseJsonList(input)).toEqual(expected)
  })
})

describe('openUrl', () => {
  it('opens a browser window outside the desktop window without calling anything', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    await openUrl('https://example.com/')
    expect(open).toHaveBeenCalledWith('https://example.com/', '_blank', 'noopener')
  })

  it('sends open_url with the url member inside the desktop window', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    const invoke = vi.fn(async () => null)
    installBridge(invoke)
    await openUrl('https://example.com/a')
    expect(invoke).toHaveBeenCalledWith('open_url', { url: 'https://example.com/a' })
    expect(open).not.toHaveBeenCalled()
  })

  it('says why nothing opened when the command fails, asking in the interface language', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    window.localStorage.setItem('app-locale', 'zh-cn')
    const { invoke, service } = installShell({ open_url: () => Promise.reject('Open failed: only http, https and mailto links can be opened') })
    await openUrl('www.example.com')
    expect(callsOf(invoke, 'open_url')).toEqual([{ url: 'www.example.com', locale: 'en-US' }])
    expect(callsOf(service, 'dialog.message')).toEqual([
      { message: 'Open failed: only http, https and mailto links can be opened\n\nwww.example.com', title: 'common.openFailedTitle', kind: 'error' },
    ])
    expect(open).not.toHaveBeenCalled()
  })
})

describe('wrappers outside the desktop window', () => {
  const llm = { enabled: true, provider: 'ollama', baseUrl: 'http://localhost:11434/v1', apiKey: '', model: 'm', temperature: 0.7 }

  it('answer their fallback without sending anything', async () => {
    const { checkUpdate, llmChat, wpVerifySite, listenEvent, setCommandTranslator } = await import('../src/app/commandWrappers')
    setCommandTranslator((key, values) => (values ? `${key}:${JSON.stringify(values)}` : key))
    const long = 'x'.repeat(300)
    await expect(checkUpdate()).resolves.toBeNull()
    await expect(llmChat([{ role: 'user', content: 'first' }, { role: 'user', content: long }], llm)).resolves.toBe(
      `crawler.llmDemoReply:${JSON.stringify({ text: 'x'.repeat(200) })}`,
    )
    await expect(wpVerifySite('https://blog.example', 'me', 'pw')).resolves.toEqual({
      success: true,
      name: 'demo_user',
      message: 'crawler.browserEnvTestOk',
    })
    const stop = await listenEvent('crawl-page', () => {})
    expect(() => stop()).not.toThrow()
    setCommandTranslator((key) => key)
  })

  it('use the message key itself before a translator is installed', async () => {
    vi.resetModules()
    const { llmChat } = await import('../src/app/commandWrappers')
    await expect(llmChat([], { ...llm, enabled: false })).rejects.toThrow('crawler.errLlmNotEnabled')
  })
})

describe('wrappers inside the desktop window', () => {
  it('send camelCase arguments with the stored locale and pass a rejection through', async () => {
    const { llmChat } = await import('../src/app/commandWrappers')
    const invoke = vi.fn(async () => 'reply text')
    installBridge(invoke)
    const llm = { enabled: true, provider: 'custom', baseUrl: 'http://127.0.0.1:9/v1', apiKey: 'k', model: 'm', temperature: 0.2 }
    const messages = [{ role: 'user', content: 'hi' }]
    await expect(llmChat(messages, llm)).resolves.toBe('reply text')
    expect(invoke).toHaveBeenLastCalledWith('chat_completion', {
      baseUrl: 'http://127.0.0.1:9/v1', apiKey: 'k', model: 'm', messages, temperature: 0.2,
    })
    window.localStorage.setItem('app-locale', 'zh-CN')
    invoke.mockRejectedValueOnce('LLM base_url is not configured')
    await expect(llmChat(messages, llm)).rejects.toBe('LLM base_url is not configured')
    expect(invoke).toHaveBeenLastCalledWith('chat_completion', expect.objectContaining({ locale: 'zh-CN' }))
  })

  it('turn a WordPress failure into a result with its message', async () => {
    const { wpVerifySite } = await import('../src/app/commandWrappers')
    const invoke = vi.fn<DesktopBridge['invoke']>(async () => ({ slug: 'editor' }))
    installBridge(invoke)
    await expect(wpVerifySite('https://blog.example', 'me', 'pw')).resolves.toMatchObject({ success: true, name: 'editor' })
    expect(invoke).toHaveBeenCalledWith('wp_verify_connection', { siteUrl: 'https://blog.example', username: 'me', appPassword: 'pw' })
    invoke.mockRejectedValueOnce('连接验证失败: 401')
    await expect(wpVerifySite('https://blog.example', 'me', 'bad')).resolves.toEqual({ success: false, name: '', message: '连接验证失败: 401' })
    invoke.mockRejectedValueOnce({})
    await expect(wpVerifySite('https://blog.example', 'me', 'bad')).resolves.toMatchObject({ message: 'crawler.wpConnFailed' })
  })
})

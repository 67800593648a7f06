import { afterEach, describe, expect, it, vi } from 'vitest'
import { currentLocale, isDesktopApp, openUrl, parseJsonList } from '../src/app/commandWrappers'
import type { DesktopBridge } from '../src/platform/bridge'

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

  it('falls back to a browser window when the command fails', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    installBridge(async () => {
      throw '打开失败: no handler'
    })
    await openUrl('https://example.com/b')
    expect(open).toHaveBeenCalledWith('https://example.com/b', '_blank', 'noopener')
  })
})

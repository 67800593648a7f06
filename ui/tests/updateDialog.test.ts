import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import en from '../src/locales/en-US.json'
import zh from '../src/locales/zh-CN.json'
import UpdateDialog from '../src/components/UpdateDialog.vue'
import type { UpdateCheckResult } from '../src/app/commandWrappers'
import { closeUpdateDialog, showUpdateDialog, updateDialogState } from '../src/stores/updateDialogState'

function result(fields: Partial<UpdateCheckResult> = {}): UpdateCheckResult {
  return {
    currentVersion: '1.0.0',
    hasUpdate: true,
    forceUpdate: false,
    latestVersion: '1.2.0',
    title: null,
    changelog: null,
    downloadUrl: null,
    fileSize: null,
    publishedAt: null,
    error: null,
    ...fields,
  }
}

function mountDialog(locale: 'en-US' | 'zh-CN' = 'en-US') {
  const i18n = createI18n({ legacy: false, locale, fallbackLocale: 'en-US', messages: { 'en-US': en, 'zh-CN': zh } })
  return mount(UpdateDialog, { global: { plugins: [i18n] }, attachTo: document.body })
}

const escape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))

beforeEach(() => {
  updateDialogState.dialog = false
  updateDialogState.info = null
  document.body.innerHTML = ''
})

afterEach(() => {
  delete window.__QUORVANE__
  vi.restoreAllMocks()
})

describe('update dialog', () => {
  it('is closed at start and shows the offered release when opened', async () => {
    const wrapper = mountDialog()
    expect(wrapper.find('.update-overlay').exists()).toBe(false)

    showUpdateDialog(
      result({
        title: 'Spring release',
        changelog: 'Faster crawls\nSafer exports',
        fileSize: '48.2 MB',
        publishedAt: '2025-03-01',
        downloadUrl: 'https://downloads.example/q.exe',
      }),
    )
    await flushPromises()
    expect(wrapper.find('.update-header__title').text()).toBe('Software Update')
    expect(wrapper.find('.update-banner__heading').text()).toBe('New Version Available')
    expect(wrapper.find('.update-version--current').text()).toBe('Current Version v1.0.0')
    expect(wrapper.find('.update-version--latest').text()).toBe('Latest Version v1.2.0')
    expect(wrapper.find('.update-release-title').text()).toBe('Spring release')
    expect(wrapper.find('.update-changelog__text').element.textContent).toBe('Faster crawls\nSafer exports')
    expect(wrapper.find('.update-size').text()).toBe('File Size48.2 MB')
    expect(wrapper.text()).not.toContain('2025-03-01')
    expect(wrapper.find('.update-force').exists()).toBe(false)
    expect(wrapper.find('.update-close').attributes('aria-label')).toBe('Close')
    expect(wrapper.find('.update-button--primary').attributes('disabled')).toBeUndefined()
    wrapper.unmount()
  })

  it('closes through ×, Later and Escape, keeping the result', async () => {
    const wrapper = mountDialog()
    for (const close of [
      () => wrapper.find('.update-close').trigger('click'),
      () => wrapper.find('.update-button--secondary').trigger('click'),
      escape,
    ]) {
      showUpdateDialog(result())
      await flushPromises()
      expect(wrapper.find('.update-overlay').exists()).toBe(true)
      await close()
      await flushPromises()
      expect(updateDialogState.dialog).toBe(false)
      expect(updateDialogState.info).not.toBeNull()
    }
    // The overlay itself never closes it.
    showUpdateDialog(result())
    await flushPromises()
    await wrapper.find('.update-overlay').trigger('click')
    expect(updateDialogState.dialog).toBe(true)
    wrapper.unmount()
  })

  it('cannot be dismissed when the update is forced', async () => {
    const wrapper = mountDialog('zh-CN')
    showUpdateDialog(result({ forceUpdate: true, latestVersion: null, downloadUrl: 'https://d.example/x' }))
    await flushPromises()
    expect(wrapper.find('.update-close').exists()).toBe(false)
    expect(wrapper.find('.update-button--secondary').exists()).toBe(false)
    expect(wrapper.find('.update-force').text()).toBe('请安装最新版本')
    expect(wrapper.find('.update-changelog__text').text()).toBe('暂无更新说明')
    expect(wrapper.find('.update-size').exists()).toBe(false)
    escape()
    await wrapper.find('.update-overlay').trigger('click')
    await flushPromises()
    expect(updateDialogState.dialog).toBe(true)
    expect(wrapper.find('.update-button--primary').text()).toBe('立即更新')
    wrapper.unmount()
  })

  it('disables Update Now without a download address', async () => {
    const wrapper = mountDialog()
    for (const downloadUrl of [null, '']) {
      showUpdateDialog(result({ downloadUrl }))
      await flushPromises()
      expect(wrapper.find('.update-button--primary').attributes('disabled')).toBeDefined()
    }
    wrapper.unmount()
  })

  it('opens the download through open_url, says so when that fails, and uses a new window outside the desktop', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null)
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const url = 'https://downloads.example/q.exe'
    const wrapper = mountDialog()
    showUpdateDialog(result({ downloadUrl: url }))
    await flushPromises()

    const invoke = vi.fn(async () => null)
    const service = vi.fn(async () => null)
    window.__QUORVANE__ = { invoke, listen: vi.fn(), service }
    // The bridge module loads on demand: wait for the call rather than for a fixed number of ticks.
    await wrapper.find('.update-button--primary').trigger('click')
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith('open_url', { url }))
    await flushPromises()
    expect(open).not.toHaveBeenCalled()

    invoke.mockRejectedValueOnce('Open failed: no browser')
    await wrapper.find('.update-button--primary').trigger('click')
    await vi.waitFor(() => expect(service).toHaveBeenCalledWith('dialog.message', expect.objectContaining({ message: `Open failed: no browser\n\n${url}`, kind: 'error' })))
    expect(invoke).toHaveBeenCalledTimes(2)
    expect(open).not.toHaveBeenCalled()

    delete window.__QUORVANE__
    await wrapper.find('.update-button--primary').trigger('click')
    expect(open).toHaveBeenCalledWith(url, '_blank', 'noopener')
    expect(open).toHaveBeenCalledTimes(1)
    expect(invoke).toHaveBeenCalledTimes(2)
    expect(updateDialogState.dialog).toBe(true)
    wrapper.unmount()
  })

  it('listens for keys only while open and not after unmounting', async () => {
    // The window's key listeners as they stand, tracked through the calls that change them.
    const active = new Set<unknown>()
    const add = window.addEventListener.bind(window)
    const remove = window.removeEventListener.bind(window)
    vi.spyOn(window, 'addEventListener').mockImplementation((type: string, fn: any, opts?: any) => {
      if (type === 'keydown') active.add(fn)
      add(type, fn, opts)
    })
    vi.spyOn(window, 'removeEventListener').mockImplementation((type: string, fn: any, opts?: any) => {
      if (type === 'keydown') active.delete(fn)
      remove(type, fn, opts)
    })
    const wrapper = mountDialog()
    expect(active.size).toBe(0)
    showUpdateDialog(result())
    await flushPromises()
    expect(active.size).toBe(1)
    closeUpdateDialog()
    await flushPromises()
    expect(active.size).toBe(0)
    showUpdateDialog(result())
    await flushPromises()
    wrapper.unmount()
    expect(active.size).toBe(0)
  })
})

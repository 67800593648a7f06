import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent } from 'vue'
import { useManualCapture } from '../src/composables/useManualCapture'
import { installEvents } from './helpers/events'
import { callsOf, installShell } from './helpers/shell'

const search = { keyword: 'shoes', engine: 'bing', region: 'US', language: 'en' }
const found = [{ keyword: 'shoes', engine: 'bing', rank: 1, url: 'https://a.test/', title: 'A', description: '', keywords: '', h1: '', status_code: 0 }]

afterEach(() => {
  delete window.__QUORVANE__
})

describe('manual capture session', () => {
  it('keeps a failed step until the next one starts, and finishes only with a page taken', async () => {
    let refuseOpen = true
    const { invoke } = installShell({
      start_manual_capture: () => (refuseOpen ? Promise.reject('浏览器启动失败') : null),
      capture_manual_html: () => Promise.reject('页面尚未加载完成'),
      finish_manual_capture: () => found,
    })
    const events = installEvents()
    let session!: ReturnType<typeof useManualCapture>
    const host = mount(defineComponent({ setup: () => ((session = useManualCapture()), () => null) }))
    await Promise.resolve()

    expect(await session.open(search)).toBe(false)
    expect([session.windowOpen.value, session.error.value]).toEqual([false, { step: 'open', message: '浏览器启动失败' }])
    refuseOpen = false
    expect(await session.open(search)).toBe(true)
    expect([session.windowOpen.value, session.error.value]).toEqual([true, null])
    expect(callsOf(invoke, 'start_manual_capture')[1]).toEqual(search)

    expect(await session.finish(true)).toBeNull()
    expect(callsOf(invoke, 'finish_manual_capture')).toEqual([])
    expect(await session.capture()).toBe(false)
    events.emit('manual_captured', { page: 1, count: 1 })
    expect([session.capturedPages.value, session.error.value]).toEqual([1, { step: 'capture', message: '页面尚未加载完成' }])
    events.emit('manual_capture_error', { message: 'Failed to decode', detail: 'bad utf-8' })
    expect(session.error.value).toEqual({ step: 'window', message: 'Failed to decode（bad utf-8）' })

    expect(await session.finish(true)).toEqual(found)
    expect([session.windowOpen.value, session.capturedPages.value, session.error.value]).toEqual([false, 0, null])
    host.unmount()
    expect(events.open('manual_captured') + events.open('manual_capture_error')).toBe(0)
  })
})

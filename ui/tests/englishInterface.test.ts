// The English interface shows no Chinese: not in its language file, and not in any view as a new
// user first sees it (texts, placeholders, titles). The language button "中文" names the other
// language in its own script and is the one exception.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import en from '../src/locales/en-US.json'
import { tabs } from '../src/shell/tabs'
import { serveLocales } from './helpers/locales'

// Han characters, CJK punctuation and the full-width forms (such as "：" and "（").
const CJK = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/

function chineseIn(value: unknown, path = ''): string[] {
  if (typeof value === 'string') return CJK.test(value) ? [`${path} = ${value}`] : []
  if (value && typeof value === 'object')
    return Object.entries(value).flatMap(([key, inner]) => chineseIn(inner, path ? `${path}.${key}` : key))
  return []
}

/** Every text of the page a user can see or hear, outside the language buttons. */
function shownTexts(root: HTMLElement): string[] {
  const texts: string[] = []
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.parentElement?.closest('[data-locale], script, style')) continue
    if (node.textContent && node.textContent.trim() !== '') texts.push(node.textContent.trim())
  }
  for (const element of root.querySelectorAll<HTMLElement>('[placeholder], [title], [aria-label]')) {
    if (element.closest('[data-locale]')) continue
    for (const name of ['placeholder', 'title', 'aria-label']) {
      const value = element.getAttribute(name)
      if (value) texts.push(value)
    }
  }
  return texts
}

afterEach(() => {
  delete window.__QUORVANE__
  vi.unstubAllGlobals()
  window.localStorage.clear()
})

describe('the English interface', () => {
  it('has no Chinese in its language file', () => {
    expect(chineseIn(en)).toEqual([])
  })

  it('shows no Chinese in any tab', async () => {
    vi.resetModules()
    window.localStorage.setItem('app-locale', 'en-US')
    serveLocales()
    const { i18n, loadInitialLocale } = await import('../src/app/localeLoader')
    await loadInitialLocale()
    const { default: App } = await import('../src/App.vue')
    const wrapper = mount(App, { global: { plugins: [i18n] }, attachTo: document.body })
    await flushPromises()
    const found: string[] = []
    for (const tab of tabs) {
      await wrapper.find(`[data-tab="${tab.id}"]`).trigger('click')
      await vi.waitFor(() => expect(wrapper.find('.main-content').text()).not.toBe(''), { timeout: 20000 })
      await flushPromises()
      for (const text of shownTexts(wrapper.element as HTMLElement)) if (CJK.test(text)) found.push(`${tab.id}: ${text}`)
    }
    wrapper.unmount()
    expect([...new Set(found)]).toEqual([])
  }, 180000)
})

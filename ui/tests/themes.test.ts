import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import en from '../src/locales/en-US.json'
import { baseFontSizePx, fontStack, fontStacks } from '../src/app/themes'
import { THEME_IDS } from '../src/app/settingsTypes'

const root = document.documentElement

async function mountApp(stored?: unknown) {
  if (stored !== undefined) window.localStorage.setItem('app-settings', JSON.stringify(stored))
  vi.resetModules()
  const { i18n } = await import('../src/app/localeLoader')
  i18n.global.setLocaleMessage('en-US', en as never)
  const { appSettings } = await import('../src/stores/settingsStore')
  const { default: App } = await import('../src/App.vue')
  const wrapper = mount(App, { global: { plugins: [i18n] }, attachTo: document.body })
  await flushPromises()
  return { wrapper, appSettings }
}

beforeEach(() => {
  window.localStorage.clear()
  document.body.innerHTML = ''
  root.removeAttribute('data-theme')
  root.removeAttribute('style')
})

afterEach(() => {
  vi.restoreAllMocks()
})

describe('typography', () => {
  it.each([
    [0.8, 11.2],
    [1, 14],
    [1.1, 15.4],
    [1.3, 18.2],
    [1.6, 22.4],
  ])('scale %d gives a base size of %d px', (scale, px) => {
    expect(baseFontSizePx(scale)).toBe(px)
  })

  it('uses the system stack for a font id it does not know', () => {
    expect(fontStack('serif')).toBe(fontStacks.serif)
    expect(fontStack('comic')).toBe(fontStacks.system)
    expect(fontStack('toString')).toBe(fontStacks.system)
  })
})

describe('applying the appearance', () => {
  it('sets the stored theme on the page root and the root container, and follows every change', async () => {
    const { wrapper, appSettings } = await mountApp({ theme: 'cyber', fontFamily: 'serif', fontScale: 1.2 })
    expect(root.getAttribute('data-theme')).toBe('cyber')
    expect(wrapper.find('.app-container').attributes('data-theme')).toBe('cyber')
    expect(root.style.getPropertyValue('--font-size-base')).toBe('16.8px')
    expect(root.style.getPropertyValue('--font-family-base')).toBe(fontStacks.serif)

    appSettings.theme = 'worldtree'
    appSettings.fontScale = 1.6
    appSettings.fontFamily = 'mono'
    await nextTick()
    expect(root.getAttribute('data-theme')).toBe('worldtree')
    expect(wrapper.find('.app-container').attributes('data-theme')).toBe('worldtree')
    expect(root.style.getPropertyValue('--font-size-base')).toBe('22.4px')
    expect(root.style.getPropertyValue('--font-family-base')).toBe(fontStacks.mono)
    wrapper.unmount()
  })

  it('starts in light with the default typography when the stored ids are unknown', async () => {
    const { wrapper } = await mountApp({ theme: 'dark', fontFamily: 'fancy', fontScale: 1.7 })
    expect(root.getAttribute('data-theme')).toBe('light')
    expect(root.style.getPropertyValue('--font-size-base')).toBe('14px')
    expect(root.style.getPropertyValue('--font-family-base')).toBe(fontStacks.system)
    wrapper.unmount()
  })
})

describe('design tokens', () => {
  // Read from the file: the test runner hands style sheets to components as empty modules.
  const css = readFileSync(fileURLToPath(import.meta.url).replace(/tests\/themes\.test\.ts$/, 'src/styles/tokens.css'), 'utf8')
  const block = (selector: string) => {
    const start = css.indexOf(selector)
    expect(start, selector).toBeGreaterThanOrEqual(0)
    const body = css.slice(css.indexOf('{', start) + 1, css.indexOf('}', start))
    return new Map([...body.matchAll(/(--[a-z-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]))
  }

  it('declares the same tokens in every theme, and leaves status and font tokens to the page default', () => {
    const light = block(":root,\n[data-theme='light']")
    expect(light.size).toBe(32)
    for (const theme of THEME_IDS.filter((id) => id !== 'light')) {
      const tokens = block(`[data-theme='${theme}']`)
      expect([...tokens.keys()], theme).toEqual([...light.keys()])
    }
    expect(block(':root {')).toEqual(
      new Map([
        ['--st-good', '#22c55e'],
        ['--st-warning', '#f59e0b'],
        ['--st-error', '#ef4444'],
        ['--st-info', '#1F4AA8'.toLowerCase()],
        ['--font-family-base', fontStacks.system],
        ['--font-size-base', '14px'],
      ]),
    )
  })

  // WCAG 2 contrast of two #rrggbb colours.
  const contrast = (a: string, b: string) => {
    const luminance = (hex: string) => {
      const [r, g, bl] = [1, 3, 5].map((i) => {
        const c = parseInt(hex.slice(i, i + 2), 16) / 255
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
      })
      return 0.2126 * r + 0.7152 * g + 0.0722 * bl
    }
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
    return (hi + 0.05) / (lo + 0.05)
  }

  it.each(THEME_IDS)('%s: text on the accent colour (the active language button) reads at 4.5:1 or better', (theme) => {
    const tokens = block(theme === 'light' ? ":root,\n[data-theme='light']" : `[data-theme='${theme}']`)
    expect(contrast(tokens.get('--accent')!, tokens.get('--accent-foreground')!)).toBeGreaterThanOrEqual(4.5)
  })
})

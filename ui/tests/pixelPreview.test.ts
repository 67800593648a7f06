import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import en from '../src/locales/en-US.json'
import {
  breadcrumb,
  parseAddress,
  siteLetter,
  siteName,
  TITLE_FONT,
  truncateToWidth,
  widthState,
  type MeasureText,
} from '../src/views/toolbox/pixelPreview'
import PixelPreviewTool from '../src/views/toolbox/PixelPreviewTool.vue'

// A font in which every UTF-16 unit is 17.5 px wide and "…" 10 px: 40 characters are 700 px.
const widthOf = (text: string) => Math.round([...text].reduce((w, c) => w + (c === '…' ? 10 : 17.5 * c.length), 0))
const measure: MeasureText = (text) => widthOf(text)

describe('snippet measuring', () => {
  it('cuts a text that is too wide to its longest prefix that fits with "…"', () => {
    const calls = vi.fn(measure)
    const shown = truncateToWidth('a'.repeat(40), TITLE_FONT, 600, calls)
    expect(shown).toBe(`${'a'.repeat(33)}…`)
    expect(widthOf(shown)).toBeLessThanOrEqual(600)
    expect(widthOf(`${'a'.repeat(34)}…`)).toBeGreaterThan(600)
    // One measure of the whole text, then a binary search.
    expect(calls.mock.calls.length).toBeLessThanOrEqual(1 + Math.ceil(Math.log2(41)))
    expect(truncateToWidth('a'.repeat(32), TITLE_FONT, 600, measure)).toBe('a'.repeat(32))
  })

  it.each([
    [540, 'ok'],
    [541, 'near'],
    [600, 'near'],
    [601, 'over'],
  ])('a title %i px wide is %s', (width, state) => {
    expect(widthState(width, 600)).toBe(state)
  })

  it.each([
    ['example.org/a/b', 'example.org', 'E', 'https://example.org › a › b'],
    ['www.example.org', 'example.org', 'E', 'https://www.example.org'],
    ['HTTP://Shop.test:8080/x/', 'shop.test:8080', 'S', 'http://shop.test:8080 › x'],
    ['', 'example.com', 'E', 'https://www.example.com'],
    ['http://', 'example.com', 'E', 'https://www.example.com'],
  ])('the address %j shows as %s', (input, name, letter, crumb) => {
    const address = parseAddress(input)
    expect(siteName(address)).toBe(name)
    expect(siteLetter(siteName(address))).toBe(letter)
    expect(breadcrumb(address)).toBe(crumb)
  })
})

describe('snippet preview tool', () => {
  beforeEach(() => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
      () => ({ font: '', measureText: (text: string) => ({ width: widthOf(text) }) }) as never,
    )
  })
  afterEach(() => vi.restoreAllMocks())

  const i18n = () => createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': en } })

  it('meters the typed title against its limit and shows it cut in the snippet', async () => {
    const wrapper = mount(PixelPreviewTool, { global: { plugins: [i18n()] } })
    expect(wrapper.find('[data-snippet-title]').text()).toBe('Page Title Preview')
    await wrapper.find('[data-field="pixel-title"]').setValue('t'.repeat(40))
    expect(wrapper.find('[data-meter="title"]').text()).toBe('700px / 600px limit · 40 chars — will be truncated!')
    expect(wrapper.find('[data-meter="title"]').classes()).toContain('pixel-meter--over')
    expect(wrapper.find('[data-snippet-title]').text()).toBe(`${'t'.repeat(33)}…`)

    await wrapper.find('[data-field="pixel-title"]').setValue('t'.repeat(32))
    expect(wrapper.find('[data-meter="title"]').text()).toBe('560px / 600px limit · 32 chars')
    expect(wrapper.find('[data-meter="title"]').classes()).toContain('pixel-meter--near')
    expect(wrapper.find('[data-snippet-title]').text()).toBe('t'.repeat(32))
    expect(wrapper.findAll('.pixel-preview__tips li')).toHaveLength(3)
  })

  it('embedded, shows only the snippet of what it is given, and follows later changes over typing', async () => {
    const wrapper = mount(PixelPreviewTool, {
      props: { embedded: true, externalTitle: 'Home', externalDesc: 'About us', externalUrl: 'https://www.shop.test/a' },
      global: { plugins: [i18n()] },
    })
    expect(wrapper.find('[data-field="pixel-title"]').exists()).toBe(false)
    expect(wrapper.find('[data-snippet-site]').text()).toBe('shop.test')
    expect(wrapper.find('[data-snippet-crumb]').text()).toBe('https://www.shop.test › a')
    expect(wrapper.find('[data-snippet-desc]').text()).toBe('About us')

    await wrapper.setProps({ embedded: false })
    await wrapper.find('[data-field="pixel-title"]').setValue('typed')
    await wrapper.setProps({ externalTitle: 'Next page' })
    expect(wrapper.find('[data-snippet-title]').text()).toBe('Next page')
  })
})

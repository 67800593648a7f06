import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import en from '../src/locales/en-US.json'

describe('toolbox', () => {
  afterEach(() => vi.restoreAllMocks())

  it('offers the eight tools in order, shows the first, and keeps every tool while another is shown', async () => {
    vi.resetModules()
    const { i18n } = await import('../src/app/localeLoader')
    i18n.global.setLocaleMessage('en-US', en as never)
    const { default: Toolbox } = await import('../src/views/toolbox/Toolbox.vue')
    const wrapper = mount(Toolbox, { global: { plugins: [i18n] }, attachTo: document.body })
    await flushPromises()

    expect(wrapper.findAll('[data-tool]').map((b) => b.text())).toEqual([
      'Serpapi', 'Deep Audit', 'Pixel Preview', 'Schema Generator', 'Hreflang', 'robots.txt', 'Social Meta', 'Links / Keyword DB',
    ])
    const visible = () => wrapper.findAll('[data-tool-pane]').filter((p) => p.isVisible()).map((p) => p.attributes('data-tool-pane'))
    expect(visible()).toEqual(['serpapi'])
    expect(wrapper.find('[data-tool="serpapi"]').classes()).toContain('active')

    await wrapper.find('[data-tool="robots-gen"]').trigger('click')
    await wrapper.find('[data-field="robots-disallow"]').setValue('/private/')
    await wrapper.find('[data-tool="deep-audit"]').trigger('click')
    expect(visible()).toEqual(['deep-audit'])
    await wrapper.find('[data-tool="robots-gen"]').trigger('click')
    expect(wrapper.find('[data-tool-pane="robots-gen"] [data-field="gen-output"]').text()).toContain('Disallow: /private/')
    wrapper.unmount()
  })
})

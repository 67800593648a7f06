// The page source view: cut into pieces that each highlight as within the whole page, highlighted
// as they come into sight, and plain text when the page is too large.
import { describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import SourceView from '../src/views/page-analysis/SourceView.vue'
import { HIGHLIGHT_LIMIT, splitSource } from '../src/views/page-analysis/sourceChunks'
import en from '../src/locales/en-US.json'

describe('splitSource', () => {
  it('cuts after tags and line ends, never inside a tag, comment, script or style', () => {
    const page = [
      '<!DOCTYPE html><html><head><title>a > b</title>',
      '<style>p > a { color: red }\n\n</style>',
      '<script>if (a < b && c > d) {\n}\n</SCRIPT >',
      '<!-- a comment\n> with lines -->',
      '</head><body><p title="x>y" class=\'q\'>text\nmore</p>',
      '😀'.repeat(20),
      '</body></html>',
    ].join('\n')
    for (const target of [1, 5, 40]) {
      const pieces = splitSource(page, target, 1000)
      expect(pieces.join('')).toBe(page)
      for (const piece of pieces.slice(1)) {
        const before = page.slice(0, page.indexOf(piece))
        // Every cut falls where the text so far ends a tag or a line outside any construct.
        expect(before.endsWith('>') || before.endsWith('\n')).toBe(true)
        expect(before.endsWith('a >') || before.endsWith('c >') || before.endsWith('\n>')).toBe(false)
      }
      expect(pieces.some((p) => p.includes('<script>') && !p.includes('</SCRIPT >'))).toBe(false)
      expect(pieces.some((p) => p.includes('<!--') && !p.includes('-->'))).toBe(false)
    }
  })

  it('cuts a long run of tags by their number, each piece a whole number of tags', () => {
    const page = `<!DOCTYPE html><html><body>${'<div>'.repeat(20000)}deep${'</div>'.repeat(20000)}</body></html>`
    const pieces = splitSource(page)
    expect(pieces.join('')).toBe(page)
    for (const piece of pieces) expect((piece.match(/</g) ?? []).length).toBeLessThanOrEqual(500)
    for (const piece of pieces.slice(0, -1)) expect(piece.endsWith('>')).toBe(true)
  })

  it('cuts a piece with no safe place at the hard limit, between whole characters', () => {
    const script = `<script>${'x😀'.repeat(5000)}</script>`
    const pieces = splitSource(script, 100, 1001)
    expect(pieces.join('')).toBe(script)
    expect(Math.max(...pieces.map((p) => p.length))).toBeLessThanOrEqual(1002)
    for (const piece of pieces) expect(piece.charCodeAt(piece.length - 1) >= 0xd800 && piece.charCodeAt(piece.length - 1) <= 0xdbff).toBe(false)
  })
})

describe('SourceView', () => {
  const i18n = () => createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': en } })

  it('shows the top of the page first, highlights it a task later, and shows every character as text', async () => {
    const page = `<p class="x">${'&lt;b&gt; '.repeat(1000)}</p>\n`.repeat(16)
    const wrapper = mount(SourceView, { props: { source: page }, global: { plugins: [i18n()] } })
    const shown = () => wrapper.find('code').element.textContent ?? ''
    // The rest of the pieces join a few per task.
    expect(shown().length).toBeGreaterThan(0)
    expect(shown().length).toBeLessThan(page.length)
    expect(page.startsWith(shown())).toBe(true)
    await new Promise((resolve) => setTimeout(resolve, 0))
    const pieces = wrapper.findAll('[data-piece]')
    expect(pieces.length).toBeGreaterThan(2)
    expect(pieces[0].find('.hljs-tag').exists()).toBe(true)
    // Pieces out of sight wait as plain text: nothing of the page becomes markup.
    expect(pieces[pieces.length - 1].find('.hljs-tag').exists()).toBe(false)
    await vi.waitFor(() => expect(shown()).toBe(page))
    expect(wrapper.find('[data-field="pa-source-plain"]').exists()).toBe(false)
  })

  it('shows a page too large to highlight as plain text, with a note', async () => {
    const page = `<b>${'x'.repeat(HIGHLIGHT_LIMIT)}</b>`
    const wrapper = mount(SourceView, { props: { source: '<i>small</i>' }, global: { plugins: [i18n()] } })
    await wrapper.setProps({ source: page })
    expect(wrapper.find('[data-field="pa-source-plain"]').text()).toBe(en.pageAnalysis.sourcePlain)
    expect(wrapper.find('.hljs-tag').exists()).toBe(false)
    await vi.waitFor(() => expect(wrapper.find('code').element.textContent).toBe(page))
  })
})

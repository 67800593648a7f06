import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import en from '../src/locales/en-US.json'
import { englishText as t } from './helpers/englishText'
import { callsOf, installShell, type CommandTable } from './helpers/shell'
import { adviceCards, analysisMessages, auditScore, gradeKey, kindCounts, pageSummary, scoreLevel } from '../src/views/crawl/seoAudit'
import type { SeoCheck } from '../src/app/crawlHistoryWrappers'

const check = (status: string, extra: Partial<SeoCheck> = {}): SeoCheck =>
  ({ name: `check ${status}`, status, status_text: '', score: 0, description: 'why', fix_hint: '', examples: [], ...extra }) as SeoCheck
const many = (status: string, n: number) => Array.from({ length: n }, () => check(status))

describe('audit score', () => {
  it.each([
    [[...many('error', 2), ...many('warning', 3)], 65, 'warning', 'crawl.gradeFair'],
    [many('error', 12), 0, 'error', 'crawl.gradeBad'],
    [[check('Warning'), check('pass'), check('good')], 95, 'good', 'crawl.gradeExcellent'],
    [many('warning', 4), 80, 'good', 'crawl.gradeGood'],
    [many('error', 5), 50, 'error', 'crawl.gradePoor'],
    [[], 0, 'error', 'crawl.gradeBad'],
  ])('%#: score %i, level %s', (checks, score, level, grade) => {
    expect(auditScore(checks)).toBe(score)
    expect(scoreLevel(score)).toBe(level)
    expect(gradeKey(score)).toBe(grade)
  })

  it('counts a capitalised status by its kind and an unknown one as information', () => {
    expect(kindCounts([check('Warning'), check('pass'), check('ERROR'), check('good')])).toEqual({ good: 1, warning: 1, error: 1, info: 1 })
  })
})

const PAGE = `<!doctype html><html><head><TITLE>
  Shop &amp; more </title>
<meta name="description" content="Best shop">
<meta content="ignored" name="keywords"></head><body>
<h1>Welcome <b>home</b></h1><h1> </h1>
${Array.from({ length: 12 }, (_, i) => `<h2>Part ${i}</h2>`).join('')}
<img src="/img/a.png?v=2" alt="Logo"><img data-src="x" src="https://cdn.test/b.jpg">
<a href="#top">top</a><a href="javascript:void(0)">js</a><a href="/about">About</a><a href="">x</a><a class=x href='https://o.test/'>o</a>
</body></html>`

describe('page summary and messages', () => {
  it('names the page elements in nine lines', () => {
    expect(pageSummary(PAGE, t).split('\n')).toEqual([
      'Title: Shop &amp; more',
      'Meta Description: Best shop',
      'Meta Keywords: (None)',
      'H1 (1): Welcome home',
      `H2 (first 10): ${Array.from({ length: 10 }, (_, i) => `Part ${i}`).join(' | ')}`,
      'H3 (first 0): (None)',
      'Image alt (first 2): a.png=Logo；b.jpg=(Empty)',
      'Links (first 2): /about, https://o.test/',
      expect.stringMatching(/^Page text: ~\d+ chars$/),
    ])
  })

  it('asks as a senior expert about the page with its audit lines', () => {
    const [system, user] = analysisMessages('https://a.test/', PAGE, [check('error', { name: 'Title', status_text: 'Error', description: 'Too short' })], t)
    expect(system).toEqual({ role: 'system', content: t('crawl.aiSystemPrompt') })
    const lines = user.content.split('\n')
    expect(lines.slice(0, 4)).toEqual([t('crawl.aiUserPromptPrefix'), 'URL：https://a.test/', '', '=== Key SEO Elements ==='])
    expect(lines.slice(-5)).toEqual(['', '=== Local Rule Audit Results ===', '1. [Error] Title：Too short', '', t('crawl.aiSectionInstruction')])
    expect(analysisMessages('u', PAGE, [], t)[1].content).toContain('=== Local Rule Audit Results ===\n(None)\n')
  })
})

describe('advice cards', () => {
  it('cuts numbered sections into cards with their labelled parts', () => {
    expect(adviceCards('1. **Title missing**\n问题：no title\n影响：low CTR\n建议：add one')).toEqual([
      {
        title: 'Title missing',
        severity: 'suggest',
        segments: [
          { label: 'problem', text: 'no title' },
          { label: 'impact', text: 'low CTR' },
          { label: 'advice', text: 'add one' },
        ],
      },
    ])
  })

  it.each([
    ['the same text on one line', '1. **Title missing** 问题：no title 影响：low CTR 建议：add one', 1, 'Title missing 问题：no title 影响：low CTR 建议：add one', 0],
    ['a reply without sections', 'All fine here.\nNothing else.', 1, 'All fine here.', 1],
    ['two headed sections', 'Intro\n\n## First\ntext\n### Second\nmore', 3, 'Intro', 0],
    ['an empty reply', '   ', 0, undefined, undefined],
  ])('%s', (_name, reply, count, firstTitle, firstSegments) => {
    const cards = adviceCards(reply)
    expect(cards).toHaveLength(count)
    if (count > 0) {
      expect(cards[0].title).toBe(firstTitle)
      expect(cards[0].segments).toHaveLength(firstSegments as number)
    }
  })

  it('classes a card by the first words it finds, "required" as critical', () => {
    expect(adviceCards('2) An image is required').map((c) => c.severity)).toEqual(['critical'])
    expect(adviceCards('1. Important: alt texts').map((c) => c.severity)).toEqual(['warning'])
    expect(adviceCards('1. Looks ok').map((c) => c.severity)).toEqual(['good'])
    expect(adviceCards('1. Headings').map((c) => c.severity)).toEqual(['info'])
  })

  it('gives an overlong first line the general title and keeps it in the body with a short lead', () => {
    const long = `1. ${'x'.repeat(70)}`
    const [card] = adviceCards(`${long}\n问题：thin content`)
    expect(card.title).toBeNull()
    expect(card.segments).toEqual([
      { label: null, text: long },
      { label: 'problem', text: 'thin content' },
    ])
  })
})

describe('audit side panel', () => {
  const HTML = `<html><head><title>Shop</title></head><body>${'text '.repeat(20)}</body></html>`

  async function mountPanel(props: Record<string, unknown>, commands: CommandTable = {}, llmEnabled = true) {
    vi.resetModules()
    installShell(commands)
    window.localStorage.setItem('app-settings', JSON.stringify({ llm: { enabled: llmEnabled, baseUrl: 'http://127.0.0.1:1/v1', model: 'm' } }))
    const { default: SeoAuditPanel } = await import('../src/views/crawl/SeoAuditPanel.vue')
    const i18n = createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': en } })
    const wrapper = mount(SeoAuditPanel, { props, global: { plugins: [i18n] } })
    await flushPromises()
    return wrapper
  }

  beforeEach(() => window.localStorage.clear())
  afterEach(() => {
    delete window.__QUORVANE__
    vi.restoreAllMocks()
  })

  it('scores and lists the checks; a row expands with its fix and examples and collapses again', async () => {
    const checks = [
      check('error', { name: 'Title', status_text: 'Missing', fix_hint: '<title>…</title>', examples: ['/a', '/b'] }),
      check('warning', { name: 'H1' }),
    ]
    const wrapper = await mountPanel({ checks, selectedUrl: null })
    const service = window.__QUORVANE__!.service as unknown as ReturnType<typeof vi.fn>
    expect(wrapper.find('[data-audit-score]').text()).toBe('85')
    expect(wrapper.find('[data-audit-grade]').text()).toBe('Good')
    expect(wrapper.find('[data-audit-count="error"]').text()).toBe('Errors 1')
    const items = wrapper.findAll('[data-audit-item]')
    // The pill names a known status in the interface's language, whatever language the crawl stored.
    expect(items.map((item) => item.find('.audit-pill').text())).toEqual(['Critical', 'Needs improvement'])

    await items[0].find('button').trigger('click')
    const detail = wrapper.find('[data-audit-detail]')
    expect(detail.text()).toContain('Issue list（2）')
    await detail.find('[data-action="audit-copy-hint"]').trigger('click')
    await flushPromises()
    expect(callsOf(service, 'clipboard.writeText')).toEqual([{ text: '<title>…</title>' }])
    await items[1].find('button').trigger('click')
    expect(wrapper.findAll('[data-audit-detail]')).toHaveLength(1)
    await items[1].find('button').trigger('click')
    expect(wrapper.find('[data-audit-detail]').exists()).toBe(false)
  })

  it('waits for data without checks, and opens the chat service about the selected page', async () => {
    const commands = { open_url: vi.fn(() => null) }
    const wrapper = await mountPanel({ checks: [], selectedUrl: null }, commands)
    expect(wrapper.text()).toContain('Waiting for crawl data...')
    expect(wrapper.find('[data-action="audit-open-chat"]').attributes('disabled')).toBeDefined()
    await wrapper.setProps({ selectedUrl: 'https://a.test/x?y=1' })
    await wrapper.find('[data-action="audit-open-chat"]').trigger('click')
    await flushPromises()
    expect(commands.open_url).toHaveBeenCalledWith({
      url: `https://chatgpt.com/?q=${encodeURIComponent('Please analyze the SEO report of the site https://a.test/x?y=1')}`,
    })
  })

  it('asks the model about the fetched page and shows its answer as cards', async () => {
    const reply = '1. **Title**\n问题：short\n建议：longer'
    const shell = { fetch_text: vi.fn((_args: Record<string, unknown>) => HTML), chat_completion: vi.fn((_args: Record<string, unknown>) => reply) }
    const wrapper = await mountPanel({ checks: [check('error', { name: 'T', status_text: 'E' })], selectedUrl: 'https://a.test/' }, shell)
    await wrapper.find('[data-audit-tab="ai"]').trigger('click')
    expect(wrapper.text()).toContain(t('crawl.aiPlaceholder'))
    await wrapper.find('[data-action="audit-ai-start"]').trigger('click')
    await flushPromises()
    expect(shell.fetch_text).toHaveBeenCalledWith({ url: 'https://a.test/' })
    const sent = shell.chat_completion.mock.calls[0][0] as { messages: Array<{ content: string }>; model: string }
    expect(sent.model).toBe('m')
    expect(sent.messages[1].content).toContain('\nTitle: Shop\nMeta Description: (None)\n')
    expect(sent.messages[1].content).toContain('1. [E] T：why')
    expect(wrapper.findAll('[data-ai-card]')).toHaveLength(1)
    expect(wrapper.find('[data-ai-card-title]').text()).toBe('Title')
    // The reply's markers are read in either language; the labels are the interface's.
    expect(wrapper.find('[data-ai-card-badge]').text()).toBe('Suggestion')
    expect(wrapper.findAll('[data-ai-card-segment]').map((s) => s.text())).toEqual(['Problemshort', 'Advicelonger'])
  })

  it.each([
    ['no page selected', null, { fetch_text: () => HTML }, true, 'Please select a page in the table first.'],
    ['too little HTML', 'https://a.test/', { fetch_text: () => '<p>x</p>' }, true, 'Page HTML content is empty or too short to analyze.'],
    ['a failing fetch', 'https://a.test/', { fetch_text: () => Promise.reject('HTTP 404') }, true, 'HTTP 404'],
    ['a missing model command', 'https://a.test/', { fetch_text: () => HTML }, true, 'Command chat_completion not found'],
  ])('ends with an error on %s', async (_name, selectedUrl, commands, enabled, text) => {
    const wrapper = await mountPanel({ checks: [], selectedUrl }, commands as CommandTable, enabled)
    await wrapper.find('[data-audit-tab="ai"]').trigger('click')
    await wrapper.find('[data-action="audit-ai-start"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-ai-error]').text()).toBe(text)
    expect(wrapper.find('[data-action="audit-ai-start"]').attributes('disabled')).toBeUndefined()
    if (selectedUrl === null) expect(callsOf(window.__QUORVANE__!.invoke as never, 'fetch_text')).toEqual([])
  })

  it('only asks to configure the model while it is not enabled', async () => {
    const wrapper = await mountPanel({ checks: [], selectedUrl: 'https://a.test/' }, {}, false)
    await wrapper.find('[data-audit-tab="ai"]').trigger('click')
    expect(wrapper.find('[data-ai-not-configured]').text()).toBe(t('crawl.aiNotConfigured'))
    expect(wrapper.find('[data-action="audit-ai-start"]').exists()).toBe(false)
  })
})

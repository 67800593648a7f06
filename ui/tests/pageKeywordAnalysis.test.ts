import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import en from '../src/locales/en-US.json'
import zh from '../src/locales/zh-CN.json'
import PageKeywordAnalysis from '../src/views/page-analysis/PageKeywordAnalysis.vue'
import { appSettings } from '../src/stores/settingsStore'
import { callsOf, installShell } from './helpers/shell'
// Loaded up front, so the wrappers' lazy import of it settles within one flush.
import '../src/platform/bridge'

function mountView(locale = 'en-US') {
  const i18n = createI18n({
    legacy: false,
    locale,
    fallbackLocale: 'en-US',
    messages: { 'en-US': en, 'zh-CN': zh } as never,
    missingWarn: false,
    fallbackWarn: false,
    warnHtmlMessage: false,
  })
  return mount(PageKeywordAnalysis, { global: { plugins: [i18n] }, attachTo: document.body })
}

// The page checks of an analysis run in a few tasks of their own, done once the button is back;
// the top of the source is highlighted a task later.
async function analysed(wrapper: { find: (css: string) => { attributes: (name: string) => string | undefined } }): Promise<void> {
  await flushPromises()
  await vi.waitFor(
    () => {
      if (wrapper.find('[data-action="pa-analyze"]').attributes('disabled') !== undefined) throw new Error('still analysing')
    },
    { timeout: 10000, interval: 5 },
  )
  await flushPromises()
}

const PAGE_HTML =
  '<html><head><title>Shoes</title><meta property="og:title" content="Shoes"><link rel="icon" href="/f.ico"></head>' +
  '<body><h1>Shoes</h1><a href="https://ext.test/">x</a></body></html>'

function analysis(url: string, overrides: Record<string, unknown> = {}) {
  return {
    url,
    title: 'Shoes',
    meta_description: 'All shoes',
    word_count: 3,
    char_count: 20,
    heading_count: [{ level: 1, count: 1 }],
    image_count: 0,
    link_count: 1,
    html_source: PAGE_HTML,
    external_links: [{ url: 'https://ext.test/', status_code: 0, text: 'x' }],
    images: [],
    js_files: [],
    css_files: [],
    status_code: 0,
    seo_results: [
      { name: 'Title length', status: 'good', status_text: 'Good', score: 10, description: 'Fine', fix_hint: '', examples: [] },
      { name: 'Image alt', status: 'ERROR', status_text: '', score: 0, description: 'Missing alt', fix_hint: '<img alt="...">', examples: ['/a.png', '/b.png'] },
    ],
    seo_score: 70,
    structured_data: [
      { format: 'JSON-LD', types: 'Organization, WebSite', raw: '{"@type":["Organization","WebSite"]}', valid: true, issues: [] },
      { format: 'JSON-LD', types: '', raw: '{oops', valid: false, issues: ['JSON parse error'] },
    ],
    ...overrides,
  }
}

const auditNames = (wrapper: ReturnType<typeof mountView>) => wrapper.findAll('.pa-check__name').map((n) => n.text())

beforeEach(() => {
  window.localStorage.clear()
  document.body.innerHTML = ''
  appSettings.llm.enabled = false
})

afterEach(() => {
  delete window.__QUORVANE__
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('page analysis', () => {
  it('analyses the trimmed address, appends the interface checks and keeps the command score', async () => {
    const { invoke } = installShell({
      fetch_text: () => PAGE_HTML,
      analyze_page: ({ url }) => analysis(url as string),
    })
    const wrapper = mountView()
    expect(wrapper.find('[data-left-content="source"]').text()).toBe('Waiting for URL to start analysis')
    expect(wrapper.find('[data-field="pa-score"]').text()).toBe('-- pts')

    await wrapper.find('[data-field="pa-url"]').setValue('  https://site.test/  ')
    await wrapper.find('[data-field="pa-url"]').trigger('keydown', { key: 'Enter' })
    await analysed(wrapper)

    expect(callsOf(invoke, 'fetch_text')).toEqual([{ url: 'https://site.test/' }])
    expect(auditNames(wrapper)).toEqual([
      'Title length 10',
      'Image alt 0',
      'Open Graph Completeness (Social Sharing) 60',
      'Structured Data Deep Check (JSON-LD) 50',
      'Site Icon Completeness (Favicon/Apple Touch) 100',
      'Alternate Language Links (Hreflang) 70',
      'Site Verification & Analytics 60',
    ])
    // The status compares in lower case; an empty status text shows the status itself.
    expect(wrapper.findAll('.pa-check')[1].classes()).toContain('tone-error')
    expect(wrapper.findAll('.pa-pill')[1].text()).toBe('ERROR')
    expect(wrapper.find('[data-field="pa-score"]').text()).toBe('70 pts')
    expect(wrapper.find('[data-field="pa-score"]').classes()).toContain('score-medium')
    // The source is coloured a task after it is shown.
    await vi.waitFor(() => expect(wrapper.find('.pa-source .hljs-tag').exists()).toBe(true))

    await wrapper.find('[data-left-tab="external_links"]').trigger('click')
    expect(wrapper.find('.pa-resource').text()).toBe('https://ext.test/0')
    await wrapper.find('[data-left-tab="images"]').trigger('click')
    expect(wrapper.find('[data-left-content="images"]').text()).toBe('No images')
    await wrapper.find('[data-left-tab="structured"]').trigger('click')
    expect(wrapper.findAll('.pa-sd__head').map((h) => h.text())).toEqual(['Organization, WebSiteValid', '(Unknown type)Invalid'])
    expect(wrapper.find('.pa-sd__issues').text()).toBe('• JSON parse error')
    expect(wrapper.findAll('.pa-sd__raw')[1].text()).toBe('{oops')
    await wrapper.find('[data-left-tab="chart"]').trigger('click')
    expect(wrapper.findAll('.pa-chart__count').map((c) => c.text())).toEqual(['1', '0', '0', '0', '0'])
  })

  it('keeps the earlier result when a later analysis fails', async () => {
    installShell({
      fetch_text: ({ url }) => {
        if (url === 'https://down.test/') throw 'HTTP 503'
        return PAGE_HTML
      },
      analyze_page: ({ url }) => analysis(url as string),
    })
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    const wrapper = mountView()
    await wrapper.find('[data-field="pa-url"]').setValue('https://site.test/')
    await wrapper.find('[data-action="pa-analyze"]').trigger('click')
    await analysed(wrapper)
    await wrapper.find('[data-left-tab="external_links"]').trigger('click')

    await wrapper.find('[data-field="pa-url"]').setValue('https://down.test/')
    await wrapper.find('[data-action="pa-analyze"]').trigger('click')
    await analysed(wrapper)
    expect(consoleError).toHaveBeenCalledWith('Analysis failed', 'HTTP 503')
    expect(wrapper.find('[data-left-content="external_links"]').text()).toBe('https://ext.test/0')
    expect(auditNames(wrapper)).toHaveLength(7)

    await wrapper.find('[data-action="pa-clear"]').trigger('click')
    expect((wrapper.find('[data-field="pa-url"]').element as HTMLInputElement).value).toBe('')
    expect(wrapper.find('[data-left-content="source"]').text()).toBe('Waiting for URL to start analysis')
  })

  it('opens one audit item at a time and copies its fix', async () => {
    const { service } = installShell({ fetch_text: () => PAGE_HTML, analyze_page: ({ url }) => analysis(url as string) })
    const wrapper = mountView()
    await wrapper.find('[data-field="pa-url"]').setValue('https://site.test/')
    await wrapper.find('[data-action="pa-analyze"]').trigger('click')
    await analysed(wrapper)

    const rows = () => wrapper.findAll('.pa-check__row')
    await rows()[0].trigger('click')
    expect(wrapper.findAll('.pa-check__detail')).toHaveLength(1)
    await rows()[1].trigger('click')
    const detail = wrapper.findAll('.pa-check__detail')
    expect(detail).toHaveLength(1)
    expect(detail[0].text()).toContain('Advice: Missing alt')
    expect(detail[0].text()).toContain('Issue list（2）')
    expect(detail[0].find('.pa-fix').text()).toBe('<img alt="...">')
    await detail[0].find('[data-action="pa-copy-hint"]').trigger('click')
    await flushPromises()
    expect(callsOf(service, 'clipboard.writeText')).toEqual([{ text: '<img alt="...">' }])
    await rows()[1].trigger('click')
    expect(wrapper.findAll('.pa-check__detail')).toHaveLength(0)
  })

  it('measures Core Web Vitals before any analysis and colours them', async () => {
    const wrapper = mountView()
    await wrapper.find('[data-left-tab="performance"]').trigger('click')
    expect(wrapper.find('[data-action="pa-measure"]').attributes('disabled')).toBeDefined()
    expect(wrapper.find('[data-left-content="performance"]').text()).toContain('Click the button above to measure real performance')
    await wrapper.find('[data-field="pa-url"]').setValue('https://www.example.com/')
    await wrapper.find('[data-action="pa-measure"]').trigger('click')
    await flushPromises()
    const metrics = wrapper.findAll('.pa-metric')
    expect(metrics.map((m) => m.text())).toEqual(['LCP (ms)2100', 'CLS0.05', 'INP (ms)120', 'TTFB (ms)120', 'FCP (ms)800', 'Load (ms)1500'])
    expect(metrics[0].classes()).toContain('rating-good')
    expect(wrapper.find('.pa-perf-score').text()).toBe('Overall Score: Good')
  })

  it('asks the language model only when it is enabled, and shows its answer as cards', async () => {
    const { invoke } = installShell({
      fetch_text: () => PAGE_HTML,
      analyze_page: ({ url }) => analysis(url as string),
      chat_completion: () => '1. Fix the title\nExample: Best shoes 2024\n2. Add a description',
    })
    const wrapper = mountView()
    await wrapper.find('[data-right-tab="local"]').trigger('click')
    expect(wrapper.find('[data-field="pa-need-llm"]').exists()).toBe(true)
    expect(wrapper.find('[data-action="pa-generate"]').attributes('disabled')).toBeDefined()

    await wrapper.find('[data-field="pa-url"]').setValue('https://site.test/')
    await wrapper.find('[data-action="pa-analyze"]').trigger('click')
    appSettings.llm.enabled = true
    await analysed(wrapper)
    expect(wrapper.find('[data-right-content="local"]').text()).toContain('Click the button above to generate')
    await wrapper.find('[data-action="pa-generate"]').trigger('click')
    await flushPromises()

    const [call] = callsOf(invoke, 'chat_completion')
    const messages = call.messages as Array<{ role: string; content: string }>
    expect(messages[1].content).toContain('SEO Score: 70')
    expect(messages[1].content).toContain('\n7. [Not configured] Site Verification & Analytics: ')
    expect(wrapper.findAll('.pa-card__title').map((c) => c.text())).toEqual(['1. Fix the title', '2. Add a description'])
    expect(wrapper.find('.pa-card__line.example').text()).toBe('Example: Best shoes 2024')
  })

  it('shows the failure of the language model in the local tab', async () => {
    installShell({
      fetch_text: () => PAGE_HTML,
      analyze_page: ({ url }) => analysis(url as string),
      chat_completion: () => {
        throw 'LLM model is not configured'
      },
    })
    appSettings.llm.enabled = true
    const wrapper = mountView()
    await wrapper.find('[data-field="pa-url"]').setValue('https://site.test/')
    await wrapper.find('[data-action="pa-analyze"]').trigger('click')
    await analysed(wrapper)
    await wrapper.find('[data-right-tab="local"]').trigger('click')
    await wrapper.find('[data-action="pa-generate"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-right-content="local"] .qv-result--error').text()).toBe('LLM model is not configured')
  })
})

describe('keyword analysis', () => {
  const keywordResult = (keyword: string, hitCount: number) => ({
    keyword,
    url: 'https://site.test/',
    title: 'Best <SEO> tools',
    metaKeywords: '',
    description: 'seo and more SEO',
    h1: '',
    h2: '',
    h3: '',
    body: 'Body',
    tags: '',
    score: 35,
    level: 'D',
    matches: [
      { region: '标题 (Title)', contained: true, weight: 20 },
      { region: '描述 (Description)', contained: true, weight: 15 },
      { region: 'Unknown section', contained: false, weight: 0 },
    ],
    hitCount,
    weightedScore: 35,
    matchRate: 25,
    health: '差',
    suggestion: 'never shown',
  })

  async function openKeywordView() {
    const wrapper = mountView()
    await wrapper.find('[data-subview="keyword"]').trigger('click')
    return wrapper
  }

  it('starts from the placeholder result, and needs both inputs', async () => {
    const wrapper = await openKeywordView()
    expect(wrapper.find('[data-field="ka-score"]').text()).toBe('0Overall ScoreLevel D')
    expect(wrapper.findAll('.ka-table tbody tr')).toHaveLength(8)
    expect(wrapper.findAll('.ka-table tbody tr')[7].text()).toBe('Tags / Semantic TagsNot Included5%')
    expect(wrapper.find('[data-section="title"] dd').text()).toBe('Empty')
    const button = wrapper.find('[data-action="ka-analyze"]')
    expect(button.attributes('disabled')).toBeDefined()
    await wrapper.find('[data-field="ka-keyword"]').setValue('seo')
    expect(button.attributes('disabled')).toBeDefined()
    await wrapper.find('[data-field="ka-url"]').setValue('  ')
    expect(button.attributes('disabled')).toBeDefined()
  })

  it('marks the keyword in the page texts, follows edits of the keyword and translates known regions', async () => {
    const { invoke } = installShell({
      fetch_text: () => '<html></html>',
      analyze_keyword_in_page: ({ keyword }) => keywordResult(keyword as string, 2),
    })
    const wrapper = await openKeywordView()
    await wrapper.find('[data-field="ka-keyword"]').setValue(' SEO ')
    await wrapper.find('[data-field="ka-url"]').setValue('https://site.test/')
    await wrapper.find('[data-field="ka-url"]').trigger('keydown', { key: 'Enter' })
    await flushPromises()

    expect(callsOf(invoke, 'analyze_keyword_in_page')[0]).toEqual({ html: '<html></html>', keyword: 'SEO', url: 'https://site.test/' })
    expect(wrapper.find('[data-section="title"] dd').html()).toContain('Best &lt;<mark class="kw-hit">SEO</mark>&gt; tools')
    expect(wrapper.findAll('[data-section="description"] mark')).toHaveLength(2)
    expect(wrapper.findAll('.ka-table tbody tr').map((r) => r.text())).toEqual([
      'Title (Title)Included20%',
      'Description (Description)Included15%',
      'Unknown sectionNot Included0%',
    ])
    expect(wrapper.find('[data-field="ka-hits"]').text()).toBe('2/8')
    expect(wrapper.find('[data-field="ka-suggestion"]').text()).toBe(
      'The target keyword "SEO" matched 2/8 regions with a match rate of 25%. Tip: keep the keyword naturally distributed across the core regions (title, H1, description) to further improve search relevance.',
    )
    await wrapper.find('[data-field="ka-keyword"]').setValue('more')
    expect(wrapper.find('[data-section="description"] mark').text()).toBe('more')
  })

  it('suggests adding the keyword when no section holds it', async () => {
    installShell({ fetch_text: () => '', analyze_keyword_in_page: ({ keyword }) => keywordResult(keyword as string, 0) })
    const wrapper = await openKeywordView()
    await wrapper.find('[data-field="ka-keyword"]').setValue('hats')
    await wrapper.find('[data-field="ka-url"]').setValue('https://site.test/')
    await wrapper.find('[data-action="ka-analyze"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-field="ka-suggestion"]').text()).toMatch(/^This page does not contain the target keyword "hats"/)
  })

  it('gives up after 25 seconds, and shows a failure with its text', async () => {
    vi.useFakeTimers()
    installShell({ fetch_text: () => new Promise(() => {}) })
    const wrapper = await openKeywordView()
    await wrapper.find('[data-field="ka-keyword"]').setValue('seo')
    await wrapper.find('[data-field="ka-url"]').setValue('https://slow.test/')
    await wrapper.find('[data-action="ka-analyze"]').trigger('click')
    await vi.advanceTimersByTimeAsync(24999)
    expect(wrapper.find('[data-field="ka-error"]').exists()).toBe(false)
    expect(wrapper.find('[data-action="ka-analyze"]').text()).toBe('Analyzing...')
    await vi.advanceTimersByTimeAsync(1)
    expect(wrapper.find('[data-field="ka-error"]').text()).toBe('Analysis failed: Analysis timed out, please check if the URL is accessible')
    vi.useRealTimers()

    installShell({ fetch_text: () => Promise.reject('HTTP 404') })
    await wrapper.find('[data-action="ka-analyze"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-field="ka-error"]').text()).toBe('Analysis failed: HTTP 404')
    await wrapper.find('[data-action="ka-clear"]').trigger('click')
    expect(wrapper.find('[data-field="ka-error"]').exists()).toBe(false)
  })

  it('keeps each sub-view state while the other is shown', async () => {
    installShell({ fetch_text: () => PAGE_HTML, analyze_page: ({ url }) => analysis(url as string) })
    const wrapper = mountView()
    await wrapper.find('[data-field="pa-url"]').setValue('https://www.example.com/')
    await wrapper.find('[data-action="pa-analyze"]').trigger('click')
    await analysed(wrapper)
    await wrapper.find('[data-subview="keyword"]').trigger('click')
    await wrapper.find('[data-field="ka-keyword"]').setValue('example')
    await wrapper.find('[data-subview="page"]').trigger('click')
    expect((wrapper.find('[data-field="pa-url"]').element as HTMLInputElement).value).toBe('https://www.example.com/')
    expect(auditNames(wrapper).length).toBeGreaterThan(5)
    await wrapper.find('[data-subview="keyword"]').trigger('click')
    expect((wrapper.find('[data-field="ka-keyword"]').element as HTMLInputElement).value).toBe('example')
  })
})

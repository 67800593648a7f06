import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { clusterKeywords, intentOf, similarity, tokensOf } from '../src/views/keyword-extract/keywordClusters'
import { answerLines, fanOut, fanoutQueries } from '../src/views/keyword-extract/keywordFanout'
import KeywordExtract from '../src/views/keyword-extract/KeywordExtract.vue'
import { appSettings } from '../src/stores/settingsStore'
import { englishI18n } from './helpers/events'
import { callsOf, installShell } from './helpers/shell'
import '../src/platform/bridge'

describe('search intent and topics', () => {
  it.each([
    ['best price for shoes', 'transactional'],
    ['下载地址', 'transactional'],
    ['shoes vs boots', 'commercial'],
    ['跑鞋推荐', 'commercial'],
    ['nike login', 'navigational'],
    ['网站地址', 'informational'], // 地址 counts as a word only between ASCII letters
    ['a地址b', 'navigational'],
    ['EXAMPLE of shoes', 'informational'],
    ['shoes', 'informational'],
    ['appliance', 'informational'],
  ])('%s is %s', (keyword, intent) => {
    expect(intentOf(keyword)).toBe(intent)
  })

  it('tokenises words without stop words and Chinese runs in pairs', () => {
    expect([...tokensOf(' The Best Running-Shoes 2024 ')]).toEqual(['best', 'running', 'shoes', '2024'])
    expect([...tokensOf('跑步鞋推荐')]).toEqual(['跑步', '步鞋', '鞋推', '推荐'])
    expect([...tokensOf('跑鞋 a')]).toEqual(['跑鞋'])
    expect(tokensOf('!!! ???').size).toBe(0)
    expect(similarity(new Set(['a', 'b']), new Set(['b', 'c']))).toBeCloseTo(1 / 3)
  })

  it('clusters by shared tokens, names each by its shortest member and orders by size', () => {
    const clusters = clusterKeywords([
      'running shoes for women',
      ' running shoes ',
      'trail boots',
      'running shoes for women',
      'hiking trail boots',
      'running shoes',
      '???',
      'trail boots price',
    ])
    expect(clusters.map((c) => [c.name, c.keywords, c.intent])).toEqual([
      ['trail boots', ['trail boots', 'hiking trail boots', 'trail boots price'], 'informational'],
      ['running shoes', ['running shoes for women', 'running shoes'], 'informational'],
      ['???', ['???'], 'informational'],
    ])
  })
})

describe('fan-out', () => {
  it.each([
    ['shoes', 'english', 'shoes how', 'shoes near me'],
    ['shoes', 'chinese', 'shoes怎么', 'shoes评测'],
    ['跑鞋', 'english', '跑鞋怎么', '跑鞋评测'],
  ])('%s in %s uses the right modifiers', (seed, language, second, last) => {
    const queries = fanoutQueries(seed, language)
    expect([queries.length, queries[0], queries[1], queries[14]]).toEqual([15, seed, second, last])
  })

  it('asks three at a time, keeps the first of equal suggestions and skips failed queries', async () => {
    let open = 0
    let most = 0
    const asked: string[] = []
    const progress: Array<[number, number]> = []
    const found = await fanOut(
      ' shoes ',
      'english',
      'us',
      async (query) => {
        asked.push(query)
        open++
        most = Math.max(most, open)
        await new Promise((resolve) => setTimeout(resolve, 1))
        open--
        if (query.endsWith('vs')) throw new Error('service down')
        return [
          { keyword: query === 'shoes' ? 'Shoes Sale' : ' shoes sale ', source: 'google' },
          { keyword: `${query} x`, source: 'bing' },
        ]
      },
      (p) => progress.push([p.done, p.total]),
    )
    expect(most).toBe(3)
    expect(asked).toHaveLength(15)
    expect(found).toHaveLength(15)
    expect(found[0]).toEqual({ keyword: 'Shoes Sale', source: 'google' })
    expect(found.some((s) => s.keyword === 'shoes vs x')).toBe(false)
    expect(progress.at(-1)).toEqual([15, 15])
  })

  it('reads model answers as keyword lines', () => {
    expect(answerLines('1. running shoes\n\n- trail shoes\n  • 、跑鞋。\n   ')).toEqual(['running shoes', 'trail shoes', '跑鞋。'])
    // Numbering goes, digits of the keyword itself stay.
    expect(
      answerLines('5G smart grinder review\n2) 3.5mm jack\n3、2024 trends\n10. 4K monitor\n12：咖啡机\n16:9 gaming monitor\n4. 21:9 ultrawide\n4K\n2024'),
    ).toEqual(['5G smart grinder review', '3.5mm jack', '2024 trends', '4K monitor', '咖啡机', '16:9 gaming monitor', '21:9 ultrawide', '4K', '2024'])
  })
})

describe('keyword extraction view', () => {
  beforeEach(() => {
    document.body.innerHTML = ''
  })

  afterEach(() => {
    delete window.__QUORVANE__
    vi.restoreAllMocks()
  })

  const mountView = () => mount(KeywordExtract, { global: { plugins: [englishI18n()] }, attachTo: document.body })
  const panelTexts = (w: ReturnType<typeof mountView>, id: string) => w.findAll(`[data-panel="${id}"] .ke-list__text`).map((e) => e.text())

  it('shows the online suggestions by service and copies one with a click', async () => {
    const { invoke, service } = installShell({
      get_keyword_suggestions: () => [
        { keyword: 'shoes sale', source: 'google' },
        { keyword: 'shoes men', source: 'bing' },
      ],
    })
    const w = mountView()
    await w.find('[data-field="ke-keyword"]').setValue('   ')
    await w.find('[data-action="ke-search"]').trigger('click')
    expect(callsOf(invoke, 'get_keyword_suggestions')).toEqual([])

    await w.find('[data-field="ke-keyword"]').setValue(' shoes ')
    await w.find('[data-field="ke-region"]').setValue('uk')
    await w.find('[data-field="ke-keyword"]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(callsOf(invoke, 'get_keyword_suggestions')).toEqual([{ keyword: 'shoes', language: 'english', region: 'uk' }])
    expect(panelTexts(w, 'google')).toEqual(['shoes sale'])
    expect(panelTexts(w, 'bing')).toEqual(['shoes men'])
    await w.find('[data-panel="bing"] [data-field="ke-item"]').trigger('click')
    await flushPromises()
    expect(callsOf(service, 'clipboard.writeText')).toEqual([{ text: 'shoes men' }])
  })

  it('asks the model twice at once and shows its failure in the empty panels', async () => {
    const answers: Record<string, string> = { core: '1. shoes\n2. boots', long: '- best running shoes for flat feet' }
    const { invoke } = installShell({
      chat_completion: ({ messages }) => {
        const user = (messages as Array<{ content: string }>)[1].content
        return user.includes('核心') ? answers.core : answers.long
      },
    })
    appSettings.llm.enabled = true
    const w = mountView()
    await w.find('[data-mode="ai"]').trigger('click')
    expect(w.find('[data-panel="ai-core"] [data-field="ke-empty"]').text()).toMatch(/^Enter a seed keyword and search/)
    await w.find('[data-field="ke-keyword"]').setValue('shoes')
    await w.find('[data-field="ke-region"]').setValue('germany')
    await w.find('[data-action="ke-search"]').trigger('click')
    await flushPromises()
    const calls = callsOf(invoke, 'chat_completion')
    expect(calls).toHaveLength(2)
    expect((calls[0].messages as Array<{ content: string }>)[1].content).toBe(
      '目标关键词：「shoes」；面向市场：Germany；输出语言：English。 请生成 15 个核心关键词。',
    )
    expect(panelTexts(w, 'ai-core')).toEqual(['shoes', 'boots'])
    expect(panelTexts(w, 'ai-longtail')).toEqual(['best running shoes for flat feet'])

    appSettings.llm.enabled = false
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await w.find('[data-field="ke-keyword"]').setValue('boots')
    await w.find('[data-action="ke-search"]').trigger('click')
    await flushPromises()
    expect(panelTexts(w, 'ai-core')).toEqual(['shoes', 'boots']) // the lists stay
    await w.find('[data-action="ke-clear"]').trigger('click')
    expect(w.find('[data-panel="ai-core"] [data-field="ke-empty"]').text()).toMatch(/^Enter a seed keyword and search/)
    await w.find('[data-mode="online"]').trigger('click')
    await w.find('[data-mode="ai"]').trigger('click')
    await w.find('[data-field="ke-keyword"]').setValue('boots')
    await w.find('[data-action="ke-search"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-panel="ai-core"] [data-field="ke-empty"]').text()).toBe('Local LLM is not enabled. Enable and configure it in Settings first.')
  })

  it('ends a fan-out whose queries all fail empty', async () => {
    installShell({ get_keyword_suggestions: () => Promise.reject('Failed to build client: no TLS') })
    const w = mountView()
    await w.find('[data-mode="fanout"]').trigger('click')
    await w.find('[data-field="ke-keyword"]').setValue('shoes')
    await w.find('[data-action="ke-search"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-field="ke-stats"]').exists()).toBe(false)
    expect(w.find('[data-field="ke-empty"]').text()).toBe('Search to expand the seed keyword into topic clusters')
  })
})

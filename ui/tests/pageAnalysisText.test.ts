import { describe, expect, it } from 'vitest'
import { parseSuggestionCards, shortenDescription, suggestionMessages } from '../src/views/page-analysis/suggestions'
import { barHeight, formatMetric, rateMetric, statusRange } from '../src/views/page-analysis/metrics'
import { highlightSource, markKeyword } from '../src/views/page-analysis/markup'
import { demoPageAnalysis } from '../src/app/analysisWrappers'

describe('shortenDescription', () => {
  it.each([
    ['keeps a text of at most 155 characters', 'a'.repeat(155), 'a'.repeat(155)],
    ['cuts at 155 when the last space lies before character 93', `${'a'.repeat(80)} ${'b'.repeat(119)}`, `${'a'.repeat(80)} ${'b'.repeat(74)}…`],
    ['cuts at the last space beyond character 93', `${'a'.repeat(100)} ${'b'.repeat(99)}`, `${'a'.repeat(100)}…`],
    ['counts characters, not UTF-16 units', '😀'.repeat(160), `${'😀'.repeat(155)}…`],
  ])('%s', (_case, text, expected) => {
    expect(shortenDescription(text)).toBe(expected)
  })
})

describe('suggestionMessages', () => {
  const result = {
    ...demoPageAnalysis('https://site.test/'),
    meta_description: '',
    heading_count: [
      { level: 1, count: 1 },
      { level: 2, count: 3 },
    ],
    seo_results: [
      { name: 'Title', status: 'good', status_text: 'Good', score: 10, description: 'Fine', fix_hint: '', examples: [] },
      { name: 'H1', status: 'warning', status_text: 'Warning', score: 5, description: 'Two', fix_hint: '', examples: [] },
    ],
    seo_score: 85,
    word_count: 96,
  }

  it('writes English for every language but zh-CN', () => {
    const [system, user] = suggestionMessages(result, 'en-US')
    expect(system.role).toBe('system')
    expect(system.content).toMatch(/^You are a senior SEO optimization expert\..*Reply in English\.$/)
    expect(user.content.split('\n')).toEqual([
      'Based on the following page SEO audit data, provide concrete, actionable optimization suggestions in English:',
      'URL: https://site.test/',
      'SEO Score: 85',
      'Title: Example Domain — Demo Page',
      'Meta Description: (none)',
      'Heading counts: H1:1, H2:3',
      'Word count: 96  Status code: 0',
      '',
      '2 audit items:',
      '1. [Good] Title: Fine',
      '2. [Warning] H1: Two',
    ])
  })

  it('writes Chinese for zh-CN', () => {
    const user = suggestionMessages({ ...result, heading_count: [], meta_description: 'Desc' }, 'zh-CN')[1].content.split('\n')
    expect(user.slice(4, 7)).toEqual(['Meta 描述：Desc', '标题层级数量：（无）', '字数：96\u3000状态码：0'])
    expect(user.slice(8)).toEqual(['2 项审计明细：', '1. [Good] Title：Fine', '2. [Warning] H1：Two'])
  })
})

describe('parseSuggestionCards', () => {
  it('starts a card at each numbered line and marks example lines', () => {
    const text = [
      'Intro line that is dropped',
      '1. Fix the title',
      'Example: Best shoes 2024',
      'Keep it short.',
      '**2、Improve the description**',
      '- 示例：新的描述',
      '## 三、加结构化数据',
      'e.g. "Running shoes"',
      'e.g.something',
      '- 3) Bullet with number',
    ].join('\n')
    expect(parseSuggestionCards(text, 'T')).toEqual([
      { title: '1. Fix the title', lines: [{ text: 'Example: Best shoes 2024', example: true }, { text: 'Keep it short.', example: false }] },
      { title: '2、Improve the description', lines: [{ text: '- 示例：新的描述', example: true }] },
      { title: '三、加结构化数据', lines: [{ text: 'e.g. "Running shoes"', example: true }, { text: 'e.g.something', example: false }] },
      { title: '- 3) Bullet with number', lines: [] },
    ])
  })

  it('puts all lines into one unmarked card when no line is numbered', () => {
    expect(parseSuggestionCards('  Fix the title\n\nExample: x  ', 'Local Model Optimization Suggestions')).toEqual([
      {
        title: 'Local Model Optimization Suggestions',
        lines: [
          { text: 'Fix the title', example: false },
          { text: 'Example: x', example: false },
        ],
      },
    ])
  })
})

describe('metrics', () => {
  it.each([
    ['lcp', 2100, 'good'],
    ['lcp', 2500, 'good'],
    ['lcp', 3000, 'ni'],
    ['lcp', 4000, 'poor'],
    ['cls', 0.1, 'good'],
    ['cls', 0.25, 'poor'],
    ['inp', 201, 'ni'],
    ['inp', 500, 'poor'],
    ['lcp', null, null],
  ] as const)('rates %s %s as %s', (metric, value, rating) => {
    expect(rateMetric(metric, value)).toBe(rating)
  })

  it('prints at most two decimals and grades status codes and bars', () => {
    expect([formatMetric(2100), formatMetric(0.05123), formatMetric(null)]).toEqual(['2100', '0.05', '—'])
    expect([0, 204, 301, 404, 503].map(statusRange)).toEqual(['neutral', 'success', 'redirect', 'error', 'server-error'])
    expect([barHeight(15, 30), barHeight(250, 100), barHeight(0, 50)]).toEqual([50, 100, 0])
  })
})

describe('markup', () => {
  it('marks every keyword occurrence case-insensitively and escapes the rest', () => {
    expect(markKeyword('<b>SEO</b> & seo-tips "seo"', 'seo')).toBe(
      '&lt;b&gt;<mark class="kw-hit">SEO</mark>&lt;/b&gt; &amp; <mark class="kw-hit">seo</mark>-tips &quot;<mark class="kw-hit">seo</mark>&quot;',
    )
    expect(markKeyword("aaa it's", 'aa')).toBe('<mark class="kw-hit">aa</mark>a it&#39;s')
    expect(markKeyword('a (b)', '(b)')).toBe('a <mark class="kw-hit">(b)</mark>')
    expect(markKeyword('<i>', '')).toBe('&lt;i&gt;')
  })

  it('highlights the source without letting its markup through', () => {
    const html = highlightSource('<img src=x onerror="alert(1)"><script>alert(2)</script>')
    expect(html).toContain('hljs-tag')
    const probe = document.createElement('div')
    probe.innerHTML = html
    expect(probe.querySelector('img, script')).toBeNull()
    expect(probe.textContent).toBe('<img src=x onerror="alert(1)"><script>alert(2)</script>')
  })
})

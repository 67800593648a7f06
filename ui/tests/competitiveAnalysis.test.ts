import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import type { RankResult } from '../src/app/rankWrappers'
import {
  aggregateCompetitors,
  analyzeKeyword,
  buildReport,
  contentComparison,
  sameSite,
  shortUrl,
} from '../src/views/rank-research/competitiveModel'
import CompetitiveAnalysis from '../src/views/rank-research/CompetitiveAnalysis.vue'
import { englishI18n, installEvents } from './helpers/events'
import { callsOf, installShell } from './helpers/shell'
import '../src/platform/bridge'

const r = (rank: number, url: string, extra: Partial<RankResult> = {}): RankResult => ({
  keyword: 'k',
  engine: 'bing',
  rank,
  url,
  title: '',
  description: '',
  keywords: '',
  h1: '',
  status_code: 0,
  ...extra,
})

const MINE = 'mine.test'

describe('keyword status and competitors', () => {
  it.each([
    ['#1 before a competitor at #2', [1], [2], 'leading'],
    ['#4 behind competitors at #2 and #9', [4], [2, 9], 'trailing'],
    ['#5 before competitors at #6 and #8', [5], [6, 8], 'leading'],
    ['#6 between competitors at #4 and #9', [6], [4, 9], 'contested'],
    ['alone at #7', [7], [], 'leading'],
    ['absent', [], [1], 'absent'],
  ])('%s', (_name, mine, theirs, status) => {
    const results = [...mine.map((rank) => r(rank, `https://www.mine.test/${rank}`)), ...theirs.map((rank) => r(rank, `https://rival.test/${rank}`))]
    expect(analyzeKeyword('k', MINE, results).status).toBe(status)
  })

  it('compares a typed domain whatever its case, scheme, www. prefix or path', () => {
    for (const typed of ['Mine.test', 'MINE.TEST', ' https://WWW.Mine.test/blog?x=1 ', 'www.www.mine.test', 'mine.test:443/'])
      expect(sameSite('https://mine.test/a', typed)).toBe(true)
    expect(sameSite('https://www.Mine.Test/a', 'mine.test')).toBe(true)
    expect(sameSite('https://mine.test.evil/a', 'Mine.test')).toBe(false)
    expect(sameSite('https://mine.test/a', '')).toBe(false)
    // The site typed in mixed case is found at #2 and not counted as its own competitor.
    const typed = 'BeanJournal.example'
    const results = [r(1, 'https://rival.test/'), r(2, 'https://www.beanjournal.example/grinders')]
    const kw = analyzeKeyword('k', typed, results)
    expect(kw.myBestRank).toBe(2)
    expect([...kw.competitorsByDomain.keys()]).toEqual(['rival.test'])
    const report = buildReport(typed, ['k'], 'bing', [kw])
    expect(report.keywordsWithPresence).toBe(1)
    expect(report.competitorDomains.map((d) => d.domain)).toEqual(['rival.test'])
    expect(sameSite('https://www.mine.test/a', 'www.mine.test')).toBe(true)
    expect(sameSite('https://mine.test/', 'www.mine.test')).toBe(true)
    expect(sameSite('https://blog.mine.test/', MINE)).toBe(true)
    expect(sameSite('https://notmine.test/', MINE)).toBe(false)
  })

  it('compares an international domain in its ASCII form, typed either way', () => {
    for (const [url, typed] of [
      ['https://xn--bcher-kva.example/angebote', 'bücher.example'],
      ['https://www.bücher.example/angebote', 'xn--bcher-kva.example'],
      ['https://shop.xn--bcher-kva.example/', 'https://Bücher.example/'],
    ])
      expect(sameSite(url, typed)).toBe(true)
    expect(sameSite('https://xn--bcher-kva.example/', 'bucher.example')).toBe(false)
    const kw = analyzeKeyword('k', 'bücher.example', [r(1, 'https://rival.test/'), r(2, 'https://xn--bcher-kva.example/a')])
    expect(kw.myBestRank).toBe(2)
    expect([...kw.competitorsByDomain.keys()]).toEqual(['rival.test'])
  })

  it('counts wins and losses against my best rank and keeps the five best pages', () => {
    const rival = Array.from({ length: 12 }, (_, i) => r(i + 2, `https://rival.test/p${i}`))
    const first = analyzeKeyword('a', MINE, [r(1, 'https://mine.test/'), ...rival])
    const second = analyzeKeyword('b', MINE, [r(5, 'https://mine.test/x'), r(2, 'https://other.test/1'), r(7, 'https://other.test/2')])
    const third = analyzeKeyword('c', MINE, [r(3, 'https://rival.test/p0')])
    const [rivalDomain, other] = aggregateCompetitors([first, second, third], MINE)
    expect(rivalDomain.domain).toBe('rival.test')
    expect(rivalDomain.sharedKeywords).toEqual(['a', 'c'])
    expect(rivalDomain.topPages.map((p) => p.url)).toEqual(['https://rival.test/p0', ...[1, 2, 3, 4].map((i) => `https://rival.test/p${i}`)])
    expect(rivalDomain.topPages[0]).toEqual({ url: 'https://rival.test/p0', keywords: ['a', 'c'], avgRank: 2.5 })
    expect([other.domain, other.wins, other.losses, other.avgDelta, other.avgRank]).toEqual(['other.test', 1, 1, 0.5, 4.5])
  })

  it('leaves a failed keyword absent without counting it as missing', () => {
    const report = buildReport(MINE, ['gone', 'lost'], 'google', [analyzeKeyword('gone', MINE, []), analyzeKeyword('lost', MINE, [r(1, 'https://rival.test/')])])
    expect(report.keywordResults.map((k) => [k.status, k.engine])).toEqual([
      ['absent', 'google'],
      ['absent', 'bing'],
    ])
    expect(report.missingKeywords).toEqual(['lost'])
    expect(report.impressionShare).toBe(0)
  })

  it.each([
    ['my mean title of 57.5 is in range', [45, 70], [10], 'mine', '58'],
    ['only theirs is in range', [70], [45], 'theirs', '70'],
    ['neither is in range', [70], [10], 'equal', '70'],
  ])('title length: %s', (_name, mineTitles, theirTitles, advantage, shown) => {
    const mine = mineTitles.map((n, i) => r(i + 1, `https://mine.test/${i}`, { title: 'x'.repeat(n), h1: 'H', status_code: 200 }))
    const theirs = theirTitles.map((n, i) => r(i + 5, `https://rival.test/${i}`, { title: 'y'.repeat(n) }))
    const rows = contentComparison([analyzeKeyword('k', MINE, [...mine, ...theirs])])
    expect(rows[0]).toMatchObject({ metricKey: 'metricLabels.avgTitle', myValue: shown, advantage, competitorDomain: 'rival.test' })
    expect(rows.map((row) => row.advantage).slice(2)).toEqual(['mine', 'mine', 'equal', mine.length > theirs.length ? 'mine' : 'theirs'])
  })

  it('shortens addresses', () => {
    expect(shortUrl('https://a.test/a/very/long/path/that/goes/on/and/on?q=1')).toBe('a.test/a/very/long/path/that/goes/on…')
    expect(shortUrl('')).toBe('—')
    expect(shortUrl('x'.repeat(60))).toBe(`${'x'.repeat(50)}…`)
  })
})

describe('competitive analysis view', () => {
  beforeEach(() => {
    document.body.innerHTML = ''
  })

  afterEach(() => {
    delete window.__QUORVANE__
    vi.useRealTimers()
  })

  const mountView = () => mount(CompetitiveAnalysis, { global: { plugins: [englishI18n()] }, attachTo: document.body })

  it('researches every keyword without SEO data, absorbing failures, and builds the report', async () => {
    const { invoke } = installShell({
      research_ranks: ({ keyword }) =>
        keyword === 'broken' ? Promise.reject('JS 渲染超时') : [r(1, 'https://rival.test/a'), r(4, 'https://mine.test/b')],
    })
    const w = mountView()
    await w.find('[data-field="ca-domain"]').setValue(' mine.test ')
    await w.find('[data-field="ca-keywords"]').setValue('shoes\n\n broken \n')
    await w.find('[data-action="ca-start"]').trigger('click')
    await flushPromises()
    expect(callsOf(invoke, 'research_ranks')).toEqual([
      { keyword: 'shoes', engine: 'google', skipSeo: true, region: 'US', language: 'en' },
      { keyword: 'broken', engine: 'google', skipSeo: true, region: 'US', language: 'en' },
    ])
    expect(w.findAll('[data-card] b').map((b) => b.text())).toEqual(['1/2', '0', '0', '50.0%', '1'])
    expect(w.findAll('[data-field="ca-keyword-table"] tbody tr').map((row) => row.attributes('data-status'))).toEqual(['trailing', 'absent'])
    await w.find('[data-report-tab="content"]').trigger('click')
    expect(w.find('[data-field="ca-metrics"] thead').text()).toContain('rival.test')
    expect(w.find('[data-field="ca-footer"]').text()).toContain('Keywords analyzed: 2')
  })

  it('stops asking the engine once the view is left', async () => {
    let answer: (value: RankResult[]) => void = () => {}
    const { invoke } = installShell({
      research_ranks: () => new Promise<RankResult[]>((resolve) => (answer = resolve)),
    })
    const w = mountView()
    await w.find('[data-field="ca-domain"]').setValue('mine.test')
    await w.find('[data-field="ca-keywords"]').setValue('one\ntwo\nthree')
    await w.find('[data-action="ca-start"]').trigger('click')
    await flushPromises()
    w.unmount()
    answer([r(1, 'https://mine.test/')])
    await flushPromises()
    expect(callsOf(invoke, 'research_ranks').map((a) => a.keyword)).toEqual(['one'])
  })

  it('captures keyword after keyword by hand, skips one and builds the report from the captured ones', async () => {
    const { invoke } = installShell({
      start_manual_capture: () => null,
      capture_manual_html: () => null,
      close_manual_capture: () => null,
      finish_manual_capture: () => [r(2, 'https://mine.test/'), r(1, 'https://rival.test/')],
    })
    const events = installEvents()
    const w = mountView()
    await w.find('[data-field="ca-mode"]').setValue('manual')
    await w.find('[data-field="ca-domain"]').setValue('mine.test')
    await w.find('[data-field="ca-keywords"]').setValue('one\ntwo')
    await w.find('[data-action="ca-batch"]').trigger('click')
    const tags = () => w.findAll('.ca-tag').map((t) => t.text())
    expect(tags()).toEqual(['In progress', 'Waiting'])

    await w.find('[data-action="ca-open"]').trigger('click')
    await flushPromises()
    expect(callsOf(invoke, 'start_manual_capture')).toEqual([{ keyword: 'one', engine: 'google', region: 'US', language: 'en' }])
    expect(w.find('[data-action="ca-complete"]').attributes('disabled')).toBeDefined()
    events.emit('manual_capture_error', { message: 'Failed', detail: 'chunk 2' })
    events.emit('manual_captured', { page: 1, count: 2 })
    await flushPromises()
    expect(w.find('[data-field="ca-error"]').text()).toBe('Failed（chunk 2）')
    expect(w.find('[data-field="ca-hint"]').text()).toMatch(/^Pages captured: 1, results parsed: 2\. /)

    vi.useFakeTimers()
    await w.find('[data-action="ca-complete"]').trigger('click')
    await vi.advanceTimersByTimeAsync(600)
    expect(callsOf(invoke, 'finish_manual_capture')).toEqual([{ skipSeo: true }])
    expect(callsOf(invoke, 'start_manual_capture').map((a) => a.keyword)).toEqual(['one', 'two'])
    expect(tags()).toEqual(['2 results', 'In progress'])

    await w.find('[data-action="ca-skip"]').trigger('click')
    await vi.advanceTimersByTimeAsync(600)
    expect(callsOf(invoke, 'close_manual_capture')).toHaveLength(1)
    expect(callsOf(invoke, 'start_manual_capture')).toHaveLength(2)
    expect(tags()).toEqual(['2 results', 'Skipped'])
    expect(w.find('[data-action="ca-batch"]').text()).toBe('All Done')

    await w.find('[data-action="ca-generate"]').trigger('click')
    expect(w.findAll('[data-field="ca-keyword-table"] tbody tr').map((row) => row.attributes('data-status'))).toEqual(['contested'])
    expect(w.find('[data-action="ca-generate"]').attributes('disabled')).toBeDefined()
    w.unmount()
    expect(events.open('manual_captured') + events.open('manual_capture_error')).toBe(0)
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import type { RankResult } from '../src/app/rankWrappers'
import { isDominantUrl, normalizeHost, opportunityScore, resizeColumns } from '../src/views/rank-research/rankOpportunity'
import { rankSheetRows } from '../src/views/rank-research/rankExport'
import InstantQuery from '../src/views/rank-research/InstantQuery.vue'
import RankResearch from '../src/views/rank-research/RankResearch.vue'
import { englishText } from './helpers/englishText'
import { englishI18n, installEvents } from './helpers/events'
import { callsOf, installShell } from './helpers/shell'
import '../src/platform/bridge'

const result = (rank: number, url: string, extra: Partial<RankResult> = {}): RankResult => ({
  keyword: 'shoes',
  engine: 'google',
  rank,
  url,
  title: `Title ${rank}`,
  description: '',
  keywords: '',
  h1: '',
  status_code: 200,
  ...extra,
})

beforeEach(() => {
  document.body.innerHTML = ''
})

afterEach(() => {
  delete window.__QUORVANE__
  vi.restoreAllMocks()
})

describe('opportunity score', () => {
  it('normalises hosts and matches dominant sites both ways', () => {
    expect(normalizeHost('  HTTPS://www.Apps.Example.com/path/ ')).toBe('apps.example.com')
    const dominant = ['m.video.test', 'games.test'].map(normalizeHost)
    expect(isDominantUrl('https://video.test/watch', dominant)).toBe(true) // parent of a dominant subdomain
    expect(isDominantUrl('https://www.play.games.test/x', dominant)).toBe(true)
    expect(isDominantUrl('https://othergames.test/', dominant)).toBe(false)
    // An international name matches whichever form the list or the result page uses.
    expect(isDominantUrl('https://xn--mnchen-3ya.example/x', ['münchen.example'].map(normalizeHost))).toBe(true)
    expect(isDominantUrl('https://www.münchen.example/x', ['xn--mnchen-3ya.example'].map(normalizeHost))).toBe(true)
  })

  it.each([
    ['no dominant list', [], [1, 2], 100, 'high', 0],
    ['ranks 1, 2, 9 and 25 of 5 results', ['big.test'], [1, 2, 9, 25], 49, 'medium', 4 / 5],
    ['every rank from 1 to 10', ['big.test'], [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 0, 'low', 10 / 11],
  ])('%s', (_name, dominant, dominantRanks, score, level, ratio) => {
    const results = dominantRanks.map((rank) => result(rank, `https://big.test/${rank}`))
    results.push(result(50, 'https://small.test/'))
    const got = opportunityScore(results, dominant)
    expect([got.score, got.level, got.ratio]).toEqual([score, level, ratio])
    expect(got.found.map((f) => f.penalty)).toEqual(dominant.length ? dominantRanks.map((r) => (r <= 3 ? 18 : r <= 10 ? 10 : 5)) : [])
  })

  it('resizes a pair of columns without letting either fall below 4 %', () => {
    const widths = [6, 18, 22, 14, 14, 26]
    expect(resizeColumns(widths, 0, -50)).toEqual([4, 20, 22, 14, 14, 26])
    expect(resizeColumns(widths, 4, 30)).toEqual([6, 18, 22, 14, 36, 4])
    expect(resizeColumns(widths, 1, 3)).toEqual([6, 21, 19, 14, 14, 26])
  })

  it('exports one row per result under the current language headers', () => {
    const rows = rankSheetRows([result(1, 'https://a.test/', { title: 'A', h1: 'H' })], englishText)
    expect(rows).toEqual([{ Rank: 1, Title: 'A', Description: '', Keywords: '', H1: 'H', URL: 'https://a.test/' }])
  })
})

describe('instant query', () => {
  const mountQuery = () => mount(InstantQuery, { global: { plugins: [englishI18n()] }, attachTo: document.body })
  const status = (w: ReturnType<typeof mountQuery>) => w.find('[data-field="rr-status-text"]').text()

  it('researches the trimmed keyword automatically and rates it against the dominant list', async () => {
    const answer = [result(1, 'https://www.apps.test/a'), result(2, 'https://mine.test/'), result(3, '')]
    const { invoke } = installShell({ get_dominant_urls: () => ['https://apps.test'], research_ranks: () => answer })
    const w = mountQuery()
    await flushPromises()
    expect(status(w)).toBe('Ready: waiting for keyword to start research')
    expect(w.find('.rr-empty').text()).toBe('Enter a keyword to start the research')
    // Nothing researched yet: no score and no share, rather than a full mark.
    expect([w.find('[data-field="rr-score"]').text(), w.find('[data-field="rr-ratio"]').text()]).toEqual(['—', '—'])

    await w.find('[data-field="rr-engine"]').setValue('bing')
    await w.find('[data-field="rr-keyword"]').setValue('  shoes ')
    await w.find('[data-field="rr-keyword"]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(callsOf(invoke, 'research_ranks')).toEqual([{ keyword: 'shoes', engine: 'bing', skipSeo: false, region: 'US', language: 'en' }])
    expect(status(w)).toBe('Done: 3 results')
    expect(w.findAll('tbody tr').map((r) => r.find('td').text())).toEqual(['1', '2', '3'])
    expect(w.find('tbody tr td').classes()).toContain('rr-rank--1')
    expect(w.findAll('tbody tr')[2].findAll('td')[5].text()).toBe('—')
    expect(w.find('[data-field="rr-score"]').text()).toBe('82')
    expect(w.find('[data-field="rr-ratio"]').text()).toBe('33%')
    expect(w.find('[data-field="rr-status"]').text()).toContain('Engine: Bing | Keyword:   shoes  | Results: 3')
  })

  it('clears the results and shows the back end text when research fails', async () => {
    installShell({ get_dominant_urls: () => [], research_ranks: () => Promise.reject('未解析到搜索结果（可能触发人机验证），请稍后重试或使用手动捕获。') })
    const w = mountQuery()
    await w.find('[data-field="rr-keyword"]').setValue('shoes')
    await w.find('[data-action="rr-research"]').trigger('click')
    await flushPromises()
    expect(status(w)).toBe('Research failed: 未解析到搜索结果（可能触发人机验证），请稍后重试或使用手动捕获。')
    expect(w.find('[data-status]').attributes('data-status')).toBe('error')
    expect(w.find('.rr-empty').exists()).toBe(true)
  })

  it('drives a manual capture through its window and events', async () => {
    const { invoke } = installShell({
      get_dominant_urls: () => [],
      start_manual_capture: () => null,
      capture_manual_html: () => null,
      finish_manual_capture: () => [result(1, 'https://a.test/')],
      research_ranks: () => [],
    })
    const events = installEvents()
    const w = mountQuery()
    await flushPromises()
    await w.find('[data-field="rr-mode"]').setValue('manual')
    await w.find('[data-field="rr-keyword"]').setValue('shoes')
    await w.find('[data-field="rr-keyword"]').trigger('keydown', { key: 'Enter' })
    expect(callsOf(invoke, 'research_ranks')).toEqual([])

    await w.find('[data-action="rr-open-capture"]').trigger('click')
    await flushPromises()
    expect(callsOf(invoke, 'start_manual_capture')).toEqual([{ keyword: 'shoes', engine: 'google', region: 'US', language: 'en' }])
    expect(w.find('[data-action="rr-open-capture"]').text()).toBe('Reopen Browser')
    expect(w.find('[data-action="rr-finish"]').attributes('disabled')).toBeDefined()

    events.emit('manual_capture_error', { message: 'Failed to decode', detail: '' })
    await flushPromises()
    expect(status(w)).toBe('Failed to decode')
    events.emit('manual_capture_error', { message: 'Failed to decode', detail: 'bad utf-8' })
    await flushPromises()
    expect(status(w)).toBe('Failed to decode（bad utf-8）')

    events.emit('manual_captured', { page: 1, count: 9 })
    await flushPromises()
    expect(status(w)).toBe('Captured page 1, parsed 9 results. Continue paging or click "Finish Capture"')
    expect(w.find('[data-field="rr-manual-hint"]').text()).toMatch(/^Captured 1 page\(s\), parsed 9 results/)
    await w.find('[data-action="rr-finish"]').trigger('click')
    await flushPromises()
    expect(callsOf(invoke, 'finish_manual_capture')).toEqual([{ skipSeo: false }])
    expect(status(w)).toBe('Done: 1 results')
    expect(w.find('[data-action="rr-open-capture"]').text()).toBe('Open Browser Capture')
  })

  it('copies a row address from its context menu and ends every subscription and listener on unmount', async () => {
    const { service } = installShell({ get_dominant_urls: () => [], research_ranks: () => [result(1, ' https://a.test/x ')] })
    const events = installEvents()
    const removed = vi.spyOn(document, 'removeEventListener')
    const w = mountQuery()
    await w.find('[data-field="rr-keyword"]').setValue('shoes')
    await w.find('[data-action="rr-research"]').trigger('click')
    await flushPromises()
    expect(events.open('manual_captured') + events.open('manual_capture_error')).toBe(2)

    await w.find('tbody tr').trigger('contextmenu', { clientX: 10, clientY: 20 })
    expect(document.querySelector('[data-field="rr-menu"]')).not.toBeNull()
    ;(document.querySelector('[data-action="rr-menu-copy"]') as HTMLElement).click()
    await flushPromises()
    expect(callsOf(service, 'clipboard.writeText')).toEqual([{ text: 'https://a.test/x' }])
    expect(document.querySelector('[data-field="rr-menu"]')).toBeNull()

    w.unmount()
    expect(events.open('manual_captured') + events.open('manual_capture_error')).toBe(0)
    expect(removed.mock.calls.map(([type]) => type).sort()).toEqual(['click', 'contextmenu'])
  })
})

describe('rank research tab', () => {
  it('keeps the instant query below the tracker and hides it in the competitive analysis', async () => {
    installShell({ get_dominant_urls: () => [], get_tracked_keywords: () => [] })
    const w = mount(RankResearch, { global: { plugins: [englishI18n()] }, attachTo: document.body })
    await flushPromises()
    await w.find('[data-field="rr-keyword"]').setValue('kept')
    await w.find('[data-subtab="tracker"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-field="rt"]').exists()).toBe(true)
    expect(w.find('.rr-instant').isVisible()).toBe(true)
    await w.find('[data-subtab="competitive"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-field="rt"]').exists()).toBe(false)
    expect(w.find('[data-field="ca"]').exists()).toBe(true)
    expect(w.find('.rr-instant').isVisible()).toBe(false)
    await w.find('[data-subtab="instant"]').trigger('click')
    expect((w.find('[data-field="rr-keyword"]').element as HTMLInputElement).value).toBe('kept')
    w.unmount()
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import type { RankSnapshot, TrackedKeyword } from '../src/app/trackingWrappers'
import { changeCell, formatLastCheck, historyChartOption, rankCell, snapshotTooltip, sparkline } from '../src/views/rank-research/rankTrackerModel'
import { englishText } from './helpers/englishText'
import { englishI18n, installEvents } from './helpers/events'
import { callsOf, installShell } from './helpers/shell'
import '../src/platform/bridge'

// The chart draws on a canvas that the test document does not have; what it is given is checked.
const chartCalls = vi.hoisted(() => ({ options: [] as unknown[], disposed: 0 }))
vi.mock('echarts/core', () => ({
  use: () => {},
  init: (dom: HTMLElement) => ({
    getDom: () => dom,
    clear: () => {},
    setOption: (option: unknown) => chartCalls.options.push(option),
    resize: () => {},
    dispose: () => chartCalls.disposed++,
  }),
}))

const { default: RankTracker } = await import('../src/views/rank-research/RankTracker.vue')

const keyword = (id: number, extra: Partial<TrackedKeyword> = {}): TrackedKeyword => ({
  id,
  keyword: `kw${id}`,
  engine: 'google',
  target_domain: 'mine.test',
  frequency: 'daily',
  next_run_at: 0,
  active: true,
  created_at: '1700000000',
  latest_position: -2,
  latest_url: '',
  latest_checked_at: 0,
  prev_position: -2,
  ...extra,
})

const snapshot = (position: number, extra: Partial<RankSnapshot> = {}): RankSnapshot => ({
  id: 1,
  checked_at: 1700000000,
  position,
  ranking_url: '',
  title: '',
  source: 'auto',
  serp_top10: '[]',
  ...extra,
})

describe('tracked keyword cells', () => {
  it.each([
    [-2, -2, 'Not checked', 'none', '—', ''],
    [3, -1, '#3', 'top3', '↑ Re-ranked', 'up'],
    [-1, 7, 'Not ranked', 'out', '↓ Dropped off', 'down'],
    [3, 8, '#3', 'top3', '↑ 5', 'up'],
    [12, 12, '#12', 'other', 'No change', ''],
    [10, 4, '#10', 'top10', '↓ 6', 'down'],
    [5, -2, '#5', 'top10', '—', ''],
  ])('latest %i, previous %i', (latest, previous, rank, rankClass, change, changeClass) => {
    expect(rankCell(latest, englishText)).toEqual({ text: rank, cls: rankClass })
    expect(changeCell(latest, previous, englishText)).toEqual({ text: change, cls: changeClass })
  })

  it('draws sparklines of the ranked points only', () => {
    expect(sparkline([-1, 15, -1, 9])).toEqual({ path: 'M0.0,21.0 L90.0,3.0', color: '#52b74a' })
    expect(sparkline([4, 6, 9])?.color).toBe('#f56c6c')
    expect(sparkline([4])).toBeNull()
    expect(sparkline([-1, -1])).toBeNull()
  })

  it('shows the last check as local month/day hours:minutes', () => {
    expect(formatLastCheck(0)).toBe('—')
    const d = new Date(2024, 2, 7, 9, 5)
    expect(formatLastCheck(d.getTime() / 1000)).toBe('3/7 09:05')
  })

  it('draws not ranked at the bottom and escapes outside text in the tooltip', () => {
    const history = [snapshot(4), snapshot(-1, { checked_at: 1700086400, ranking_url: 'https://x.test/?a=<b>&c="d"', source: 'manual' })]
    const option = historyChartOption(history, englishText) as any
    expect(option.series[0].data).toEqual([
      [1700000000000, 4],
      [1700086400000, 105],
    ])
    expect(option.yAxis.axisLabel.formatter(105)).toBe('Not ranked')
    expect(option.yAxis.inverse).toBe(true)
    const tip = snapshotTooltip(history[1], englishText)
    expect(tip).toContain('Rank: <b>Not ranked</b> (manual)')
    expect(tip).toContain('https://x.test/?a=&lt;b&gt;&amp;c=&quot;d&quot;')
    expect(tip).not.toContain('<b>&')
  })
})

describe('rank tracker view', () => {
  beforeEach(() => {
    document.body.innerHTML = ''
    chartCalls.options = []
    chartCalls.disposed = 0
  })

  afterEach(() => {
    delete window.__QUORVANE__
    vi.restoreAllMocks()
  })

  const mountTracker = () => mount(RankTracker, { global: { plugins: [englishI18n()] }, attachTo: document.body })

  it('lists keywords with their cells and sparklines, adds lines and reloads on rank-check-done', async () => {
    let rows = [keyword(2, { latest_position: 3, prev_position: -1, latest_checked_at: 1700000000 }), keyword(1)]
    const { invoke } = installShell({
      get_tracked_keywords: () => rows,
      get_rank_history: ({ keywordId }) => (keywordId === 2 ? [snapshot(9), snapshot(-1), snapshot(5)] : []),
      add_tracked_keywords: ({ keywords }) => (keywords as string[]).map((_, i) => i + 1),
    })
    const events = installEvents()
    const w = mountTracker()
    await flushPromises()
    const cells = w.findAll('.rt-row').map((r) => r.findAll('td').map((c) => c.text()))
    expect(cells[0].slice(0, 5)).toEqual(['kw2', 'Google', 'mine.test', '#3', '↑ Re-ranked'])
    expect(cells[1].slice(3, 8)).toEqual(['Not checked', '—', '—', 'Daily', '—'])
    expect(w.findAll('[data-field="rt-spark"]')).toHaveLength(1)

    await w.find('[data-field="rt-keywords"]').setValue('seo\n  \nrank ')
    await w.find('[data-field="rt-domain"]').setValue(' https://www.Mine.test/ ')
    await w.find('[data-field="rt-frequency"]').setValue('weekly')
    await w.find('[data-action="rt-add"]').trigger('click')
    await flushPromises()
    expect(callsOf(invoke, 'add_tracked_keywords')).toEqual([
      { keywords: ['seo', 'rank'], engine: 'google', targetDomain: 'https://www.Mine.test/', frequency: 'weekly' },
    ])
    expect(w.find('[data-field="rt-message"]').text()).toBe('Keywords added: 2')
    expect((w.find('[data-field="rt-keywords"]').element as HTMLTextAreaElement).value).toBe('')

    rows = [keyword(3), ...rows]
    events.emit('rank-check-done', null)
    await flushPromises()
    expect(w.findAll('.rt-row')).toHaveLength(3)
    w.unmount()
    expect(events.open('rank-check-done')).toBe(0)
  })

  it('checks the active keywords and reports the first failure', async () => {
    const { invoke } = installShell({
      get_tracked_keywords: () => [keyword(3), keyword(2, { active: false }), keyword(1, { frequency: 'manual' })],
      get_rank_history: () => [],
      run_rank_check: ({ ids }) =>
        (ids as number[]).map((id) => ({ keyword_id: id, keyword: `kw${id}`, success: id !== 1, position: -1, error: id === 1 ? '未解析到搜索结果（可能触发人机验证），可改用手动捕获后录入' : '' })),
    })
    const w = mountTracker()
    await flushPromises()
    expect(w.find('.rt-row--paused').attributes('data-keyword-id')).toBe('2')
    await w.find('[data-action="rt-check-all"]').trigger('click')
    expect(w.find('[data-action="rt-check-all"]').text()).toBe('Checking 0/2')
    expect(w.find('[data-action="rt-check"]').attributes('disabled')).toBeDefined()
    await flushPromises()
    expect(callsOf(invoke, 'run_rank_check')).toEqual([{ ids: [3, 1] }])
    expect(w.find('[data-field="rt-message"]').text()).toBe('Check finished: 1 success, 1 failed')
    expect(w.find('[data-field="rt-error"]').text()).toBe('未解析到搜索结果（可能触发人机验证），可改用手动捕获后录入')
    expect(w.find('[data-action="rt-check-all"]').text()).toBe('Check All Now')
  })

  it('shows on its row what the last failed check met and when, and what its button does', async () => {
    const failedAt = new Date(2026, 2, 7, 9, 5).getTime() / 1000
    installShell({
      get_tracked_keywords: () => [
        keyword(2, { failures: 2, last_error_kind: 'blocked', last_error: '', last_error_at: failedAt, next_run_at: failedAt + 1200 }),
        keyword(1, { failures: 1, last_error_kind: 'status', last_error: '429', last_error_at: failedAt, latest_position: 4, latest_checked_at: failedAt - 86400 }),
      ],
      get_rank_history: () => [],
    })
    const w = mountTracker()
    await flushPromises()
    const notes = w.findAll('[data-field="rt-failure"]')
    expect(notes.map((n) => n.text())).toEqual(['Robot check (no results) · 3/7 09:05', 'Engine answered 429 · 3/7 09:05'])
    expect(notes[0].attributes('title')).toBe('Next try: 3/7 09:25')
    expect(w.findAll('.rt-row')[0].findAll('td')[3].text()).toBe('Not checked')
    const button = w.find('[data-action="rt-check"]')
    expect(button.text()).toBe('Check Now')
    expect(button.attributes('title')).toBe('Check this keyword now')
  })

  it('shows a keyword history, records a valid manual rank and closes the panel when it is deleted', async () => {
    let rows = [keyword(5)]
    const { invoke } = installShell({
      get_tracked_keywords: () => rows,
      get_rank_history: ({ days }) => (days === 7 ? [snapshot(2)] : []),
      save_manual_rank: ({ position }) => (Number.isInteger(position) ? null : Promise.reject('invalid type: floating point `3.5`, expected i64')),
      remove_tracked_keyword: () => {
        rows = []
        return null
      },
    })
    const w = mountTracker()
    await flushPromises()
    await w.find('.rt-row').trigger('click')
    await flushPromises()
    expect(w.find('[data-field="rt-detail"]').text()).toContain('kw5 @ mine.test（Google）')
    expect(w.find('[data-field="rt-empty-history"]').exists()).toBe(true)
    await w.find('[data-range="7"]').trigger('click')
    await flushPromises()
    expect(callsOf(invoke, 'get_rank_history').at(-1)).toEqual({ keywordId: 5, days: 7 })
    expect(w.find('[data-field="rt-empty-history"]').exists()).toBe(false)
    expect((chartCalls.options.at(-1) as any).series[0].data).toEqual([[1700000000000, 2]])

    // Ranks no results page shows are refused in the view and never sent.
    await w.find('[data-field="rt-manual-url"]').setValue(' https://mine.test/p ')
    for (const typed of ['3.5', '-2', '0', '101']) {
      await w.find('[data-field="rt-manual-rank"]').setValue(typed)
      await w.find('[data-action="rt-manual-save"]').trigger('click')
      await flushPromises()
      expect(w.find('[data-field="rt-error"]').text()).toBe('Enter -1 (not ranked) or a whole number from 1 to 100.')
    }
    expect(callsOf(invoke, 'save_manual_rank')).toEqual([])
    await w.find('[data-field="rt-manual-rank"]').setValue('100')
    await w.find('[data-action="rt-manual-save"]').trigger('click')
    await flushPromises()
    expect(callsOf(invoke, 'save_manual_rank')).toEqual([{ keywordId: 5, position: 100, rankingUrl: 'https://mine.test/p', title: '' }])
    await w.find('[data-field="rt-manual-rank"]').setValue('-1')
    await w.find('[data-action="rt-manual-save"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-field="rt-message"]').text()).toBe('Manual rank saved')
    expect((w.find('[data-field="rt-manual-url"]').element as HTMLInputElement).value).toBe('')

    window.confirm = vi.fn(() => true)
    await w.find('[data-action="rt-delete"]').trigger('click')
    await flushPromises()
    expect(window.confirm).toHaveBeenCalledWith('Delete "kw5" and all its history?')
    expect(w.find('[data-field="rt-detail"]').exists()).toBe(false)
    expect(w.find('[data-field="rt-empty"]').exists()).toBe(true)
    w.unmount()
    expect(chartCalls.disposed).toBe(1)
  })
})

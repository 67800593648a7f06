// What the rank tracker shows of a tracked keyword: its rank, its change since the previous
// check, its 30-day sparkline and last check, and the history chart's options. Positions: a
// rank from 1, −1 not ranked, −2 never checked (or no previous check).
import type { RankSnapshot, TrackedKeyword } from '../../app/trackingWrappers'

type Translate = (key: string, values?: Record<string, unknown>) => string

export const NOT_CHECKED = -2
export const NOT_RANKED = -1

export interface Cell {
  text: string
  cls: string
}

export function rankCell(position: number, t: Translate): Cell {
  if (position === NOT_CHECKED) return { text: t('rankTrackerRT.notChecked'), cls: 'none' }
  if (position === NOT_RANKED) return { text: t('rankTrackerRT.notRanked'), cls: 'out' }
  const cls = position <= 3 ? 'top3' : position <= 10 ? 'top10' : 'other'
  return { text: `#${position}`, cls }
}

/** Not ranked counts as 999, so moving into or out of the results reads as such, not as a number. */
export function changeCell(latest: number, previous: number, t: Translate): Cell {
  if (latest === NOT_CHECKED || previous === NOT_CHECKED) return { text: '—', cls: '' }
  const now = latest === NOT_RANKED ? 999 : latest
  const before = previous === NOT_RANKED ? 999 : previous
  const d = before - now
  if (d > 0) return { text: `↑ ${d >= 900 ? t('rankTrackerRT.backToRank') : d}`, cls: 'up' }
  if (d < 0) return { text: `↓ ${-d >= 900 ? t('rankTrackerRT.fellOff') : -d}`, cls: 'down' }
  return { text: t('rankTrackerRT.unchanged'), cls: '' }
}

export const SPARK_WIDTH = 90
export const SPARK_HEIGHT = 24

export interface Sparkline {
  path: string
  color: string
}

/** The SVG path of the ranked points (better ranks higher), or null with fewer than two. */
export function sparkline(points: readonly number[]): Sparkline | null {
  const kept = points.filter((p) => p > 0)
  if (kept.length < 2) return null
  const min = Math.min(...kept)
  const max = Math.max(...kept)
  const span = Math.max(1, max - min)
  const path = kept
    .map((p, i) => {
      const x = (i / (kept.length - 1)) * SPARK_WIDTH
      const y = 3 + ((p - min) / span) * 18
      return `${i === 0 ? 'M' : 'L'}${x.toFixed(1)},${y.toFixed(1)}`
    })
    .join(' ')
  const improved = kept[kept.length - 1] <= kept[0]
  return { path, color: improved ? '#52b74a' : '#f56c6c' }
}

const two = (n: number) => String(n).padStart(2, '0')

/** Local month/day hours:minutes of Unix seconds ("3/7 09:05"); "—" for 0. */
export function formatLastCheck(seconds: number): string {
  if (!seconds) return '—'
  const d = new Date(seconds * 1000)
  return `${d.getMonth() + 1}/${d.getDate()} ${two(d.getHours())}:${two(d.getMinutes())}`
}

/** What a keyword's last checks met when they stored nothing, as its row shows it. */
export interface FailureNote {
  /** The reason and when it happened: "Robot check (no results) · 3/7 09:05". */
  text: string
  /** The reason's detail and when the next scheduled check comes. */
  title: string
}

/** The failure of the last checks since the latest snapshot, or null when the last check stored one. */
export function failureNote(kw: TrackedKeyword, t: Translate): FailureNote | null {
  if (!kw.last_error_at || !kw.last_error_kind) return null
  const reason =
    kw.last_error_kind === 'blocked'
      ? t('rankTrackerRT.failBlocked')
      : kw.last_error_kind === 'status'
        ? t('rankTrackerRT.failStatus', { status: kw.last_error ?? '' })
        : kw.last_error_kind === 'network'
          ? t('rankTrackerRT.failNetwork')
          : t('rankTrackerRT.failOther')
  const parts = [kw.last_error_kind === 'status' ? '' : kw.last_error ?? '']
  if (kw.active && kw.frequency !== 'manual' && kw.next_run_at > 0 && kw.next_run_at < 9999999999)
    parts.push(t('rankTrackerRT.nextRetry', { time: formatLastCheck(kw.next_run_at) }))
  return {
    text: `${reason} · ${formatLastCheck(kw.last_error_at)}`,
    title: parts.filter((p) => p !== '').join('\n'),
  }
}

export function frequencyShortKey(frequency: string): string {
  if (frequency === 'weekly') return 'rankTrackerRT.freqWeeklyShort'
  if (frequency === 'manual') return 'rankTrackerRT.freqManualShort'
  return 'rankTrackerRT.freqDailyShort'
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!)
}

/** Where a not-ranked snapshot is drawn: below every rank. */
export const CHART_BOTTOM = 105

/** The tooltip's markup for one snapshot; every text from outside is escaped. */
export function snapshotTooltip(s: RankSnapshot, t: Translate): string {
  const when = new Date(s.checked_at * 1000).toLocaleString()
  const position = s.position === NOT_RANKED ? t('rankTrackerRT.chartNotRanked') : `#${s.position}`
  let html = `${escapeHtml(when)}<br/>${escapeHtml(t('rankTrackerRT.rankLabel'))}${escapeHtml(t('common.colon'))}<b>${escapeHtml(position)}</b>${escapeHtml(t('common.inParentheses', { text: s.source }))}`
  if (s.ranking_url) html += `<br/><span style="font-size:${(11 / 14).toFixed(4)}em">${escapeHtml(s.ranking_url)}</span>`
  return html
}

/** The history chart: positions over time, the best rank on top, a dashed line at rank 10. */
export function historyChartOption(history: readonly RankSnapshot[], t: Translate): Record<string, unknown> {
  return {
    animation: false,
    grid: { left: 44, right: 20, top: 20, bottom: 30 },
    tooltip: {
      trigger: 'axis',
      formatter: (params: unknown) => {
        const first = (Array.isArray(params) ? params[0] : params) as { dataIndex?: number } | undefined
        const snapshot = first?.dataIndex === undefined ? undefined : history[first.dataIndex]
        return snapshot ? snapshotTooltip(snapshot, t) : ''
      },
    },
    xAxis: { type: 'time', axisLabel: { fontSize: 11 } },
    yAxis: {
      type: 'value',
      inverse: true,
      min: 1,
      max: CHART_BOTTOM,
      axisLabel: {
        fontSize: 11,
        formatter: (value: number) => (value >= CHART_BOTTOM ? t('rankTrackerRT.chartNotRanked') : String(value)),
      },
      splitLine: { lineStyle: { color: '#f0f2f5' } },
    },
    series: [
      {
        type: 'line',
        data: history.map((s) => [s.checked_at * 1000, s.position === NOT_RANKED ? CHART_BOTTOM : s.position]),
        showSymbol: true,
        symbolSize: 6,
        connectNulls: true,
        lineStyle: { color: '#1F4AA8', width: 2 },
        itemStyle: { color: '#1F4AA8' },
        areaStyle: { color: 'rgba(31,74,168,0.06)' },
        markLine: {
          silent: true,
          symbol: ['none', 'none'],
          lineStyle: { type: 'dashed', color: '#e6a23c' },
          label: { formatter: () => t('rankTrackerRT.chartLine10'), fontSize: 10, position: 'insideEndTop' },
          data: [{ yAxis: 10 }],
        },
      },
    ],
  }
}

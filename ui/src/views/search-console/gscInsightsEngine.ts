// Diagnoses made from Search Console rows in the interface: keyword cannibalisation, quick wins and
// the causes of click drops. Pure functions; their texts come from the translate function the
// insights view installs.
import type { ComparedRow, GscRow } from '../../app/gscClient'

type Translate = (key: string, values?: Record<string, unknown>) => string
let translate: Translate = (key) => key

export function setInsightsTranslator(fn: Translate): void {
  translate = fn
}

/** Expected click-through rate of positions 1 to 10. */
export const GSC_CTR_CURVE: Readonly<Record<number, number>> = {
  1: 0.284,
  2: 0.152,
  3: 0.099,
  4: 0.067,
  5: 0.05,
  6: 0.037,
  7: 0.028,
  8: 0.022,
  9: 0.019,
  10: 0.016,
}

export function gsc_expected_ctr(position: number): number {
  const rounded = Math.round(position)
  if (rounded >= 1 && rounded <= 10) return GSC_CTR_CURVE[rounded]
  return rounded <= 20 ? 0.01 : 0.005
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

/** Whole percentages of `values` that add up to exactly 100 (largest remainders get the rest); all 0 without a total. */
export function wholeShares(values: number[]): number[] {
  const total = values.reduce((sum, v) => sum + v, 0)
  if (!(total > 0)) return values.map(() => 0)
  const exact = values.map((v) => (v / total) * 100)
  const shares = exact.map(Math.floor)
  let left = 100 - shares.reduce((sum, v) => sum + v, 0)
  const byRemainder = exact.map((v, i) => ({ i, rest: v - Math.floor(v) })).sort((a, b) => b.rest - a.rest || a.i - b.i)
  for (const { i } of byRemainder) {
    if (left <= 0) break
    shares[i]++
    left--
  }
  return shares
}
const text = (v: unknown) => (v === undefined || v === null ? '' : String(v))

/** Path and query of an address, cut to `max` characters and "…"; text that is no address is cut alike. */
export function gsc_short_path(url: string, max = 60): string {
  let shown = url
  try {
    const parsed = new URL(url)
    shown = parsed.pathname + parsed.search || '/'
  } catch {
    // not an absolute address: shown as it is
  }
  if (shown === '') shown = '/'
  return shown.length > max ? shown.slice(0, max) + '…' : shown
}

// ---- cannibalisation ----

export type Severity = 'high' | 'medium' | 'low'

export interface CannibalPage {
  page: string
  clicks: number
  impressions: number
  ctr: number
  position: number
  clickShare: number
}

export interface CannibalCase {
  query: string
  totalClicks: number
  totalImpressions: number
  pages: CannibalPage[]
  severity: Severity
  severityText: string
  reason: string
  suggestion: string
}

const SEVERITY_ORDER: Record<Severity, number> = { high: 0, medium: 1, low: 2 }

/** Queries for which several pages of the site compete, worst first. */
export function gsc_cannibalization(rows: GscRow[], minImpressions = 20): CannibalCase[] {
  const groups = new Map<string, GscRow[]>()
  for (const row of rows) {
    const query = text(row.query)
    if (query === '') continue
    const group = groups.get(query)
    if (group) group.push(row)
    else groups.set(query, [row])
  }
  const cases: CannibalCase[] = []
  for (const [query, group] of groups) {
    const total = group.reduce((sum, r) => sum + num(r.impressions), 0)
    const kept = group.filter((r) => num(r.impressions) >= minImpressions || (total > 0 && num(r.impressions) >= total * 0.1))
    if (kept.length < 2) continue
    const keptClicks = kept.reduce((sum, r) => sum + num(r.clicks), 0)
    const shares = wholeShares(kept.map((r) => num(r.clicks)))
    const pages: CannibalPage[] = kept
      .map((r, i) => ({
        page: text(r.page),
        clicks: num(r.clicks),
        impressions: num(r.impressions),
        ctr: num(r.ctr),
        position: num(r.position),
        clickShare: shares[i],
      }))
      .sort((a, b) => b.clicks - a.clicks)
    const main = pages[0]
    // Judged on the exact share; the shown shares are rounded so that they add up to 100.
    const mainShare = keptClicks === 0 ? 0 : (main.clicks / keptClicks) * 100
    const gap = Math.abs(pages[0].position - pages[1].position)
    const close = gap <= 5
    const severity: Severity =
      mainShare < 60 && close && keptClicks >= 10 ? 'high' : mainShare < 75 || close ? 'medium' : 'low'
    const reason =
      mainShare < 60
        ? translate('insights.cann.reasonClickShare', { share: main.clickShare, pages: pages.length })
        : close
          ? translate('insights.cann.reasonRankEat', { diff: gap.toFixed(1) })
          : translate('insights.cann.reasonCompeting', { pages: pages.length })
    const suggestion =
      severity === 'high'
        ? translate('insights.cann.suggHigh', { url: gsc_short_path(main.page) })
        : translate('insights.cann.suggMedium')
    const severityText = translate(
      severity === 'high' ? 'insights.cann.sevHigh' : severity === 'medium' ? 'insights.cann.sevMedium' : 'insights.cann.sevLow',
    )
    cases.push({ query, totalClicks: keptClicks, totalImpressions: total, pages, severity, severityText, reason, suggestion })
  }
  return cases.sort((a, b) => SEVERITY_ORDER[a.severity] - SEVERITY_ORDER[b.severity] || b.totalClicks - a.totalClicks)
}

// ---- quick wins ----

export type QuickWinType = 'page1-edge' | 'page2' | 'low-ctr'

export interface QuickWin {
  query: string
  page: string
  position: number
  impressions: number
  clicks: number
  ctr: number
  expectedCtr: number
  potentialClicks: number
  type: QuickWinType
  typeText: string
  suggestion: string
}

const QUICK_WIN_TEXTS: Record<QuickWinType, [string, string]> = {
  'page1-edge': ['insights.qw.page1Edge', 'insights.qw.suggPage1Edge'],
  page2: ['insights.qw.page2', 'insights.qw.suggPage2'],
  'low-ctr': ['insights.qw.lowCtr', 'insights.qw.suggLowCtr'],
}

/** The CTR the wins are measured against: the curve's value at position 3. */
const TARGET_CTR = 0.099

/** Queries just off the top places, or on them with a weak click-through rate, biggest gain first. */
export function gsc_quick_wins(rows: GscRow[], minImpressions = 50): QuickWin[] {
  const wins: QuickWin[] = []
  for (const row of rows) {
    const query = text(row.query)
    const impressions = num(row.impressions)
    if (query === '' || impressions < minImpressions) continue
    const p = num(row.position)
    const ctr = num(row.ctr)
    let type: QuickWinType
    if (p >= 4 && p <= 10) type = 'page1-edge'
    else if (p > 10 && p <= 20) type = 'page2'
    else if (p <= 3 && ctr < gsc_expected_ctr(p) / 2) type = 'low-ctr'
    else continue
    const potentialClicks = Math.max(0, Math.round(impressions * (TARGET_CTR - ctr)))
    if (type !== 'low-ctr' && potentialClicks < 5) continue
    const [typeKey, suggestionKey] = QUICK_WIN_TEXTS[type]
    wins.push({
      query,
      page: text(row.page),
      position: p,
      impressions,
      clicks: num(row.clicks),
      ctr,
      expectedCtr: TARGET_CTR,
      potentialClicks,
      type,
      typeText: translate(typeKey),
      suggestion: translate(suggestionKey),
    })
  }
  return wins.sort((a, b) => b.potentialClicks - a.potentialClicks)
}

// ---- click drops ----

export type DropCause = 'gone' | 'position' | 'demand' | 'ctr' | 'mixed'

export interface DropEntry {
  name: string
  clicks: number
  clicksDiff: number
  impressions: number
  impressionsDiff: number
  /** null where the value had no row in the current period (gone) */
  ctr: number | null
  ctrDiff: number | null
  position: number | null
  positionDiff: number | null
  cause: DropCause
  causeText: string
  advice: string
}

export interface DropDiagnosis {
  drops: DropEntry[]
  gains: DropEntry[]
  summary: {
    totalClicksDiff: number
    dropCount: number
    gainCount: number
    /** The cause most of the listed drops share; null without drops. */
    mainCauseId: DropCause | null
    mainCause: string
  }
}

const CAUSE_NAMES: Record<DropCause, string> = {
  gone: 'insights.drop.gone',
  position: 'insights.drop.rankDropped',
  demand: 'insights.drop.demand',
  ctr: 'insights.drop.ctr',
  mixed: 'insights.drop.mixed',
}

function diagnose(row: ComparedRow, a: number, s: number, e: number, i: number): [DropCause, string, string] {
  const gone = row.presence === 'gone' || (a < 0 && num(row.clicks) === 0 && i > 5)
  if (gone) return ['gone', translate('insights.drop.gone'), translate('insights.drop.adviceGone')]
  if (i > 1 && s >= -Math.abs(a) * 5)
    return ['position', translate('insights.drop.rankDrop', { diff: i.toFixed(1) }), translate('insights.drop.advicePosition')]
  if (s < 0 && Math.abs(i) <= 1) return ['demand', translate('insights.drop.demand'), translate('insights.drop.adviceDemand')]
  if (e < 0 && Math.abs(i) <= 1 && s >= 0) return ['ctr', translate('insights.drop.ctr'), translate('insights.drop.adviceCtr')]
  return ['mixed', translate('insights.drop.mixed'), translate('insights.drop.adviceMixed')]
}

const orNull = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null)

/** Why clicks fell (or rose) per dimension value against the previous period, vanished values included. */
export function gsc_drop_diagnosis(rows: ComparedRow[], dimension: string, limit = 50): DropDiagnosis {
  const entries: DropEntry[] = []
  for (const row of rows) {
    const name = text(row[dimension])
    if (name === '') continue
    const a = num(row.clicksDiff)
    const s = num(row.impressionsDiff)
    const e = num(row.ctrDiff)
    const i = num(row.positionDiff)
    const [cause, causeText, advice] = diagnose(row, a, s, e, i)
    entries.push({
      name,
      clicks: num(row.clicks),
      clicksDiff: a,
      impressions: num(row.impressions),
      impressionsDiff: s,
      ctr: orNull(row.ctr),
      ctrDiff: orNull(row.ctrDiff),
      position: orNull(row.position),
      positionDiff: orNull(row.positionDiff),
      cause,
      causeText,
      advice,
    })
  }
  const drops = entries
    .filter((x) => x.clicksDiff < 0)
    .sort((x, y) => x.clicksDiff - y.clicksDiff)
    .slice(0, limit)
  const gains = entries
    .filter((x) => x.clicksDiff > 0)
    .sort((x, y) => y.clicksDiff - x.clicksDiff)
    .slice(0, limit)
  // Counted by cause, not by text: every rank drop's text carries its own number.
  const counts = new Map<DropCause, number>()
  for (const d of drops) counts.set(d.cause, (counts.get(d.cause) ?? 0) + 1)
  let mainCauseId: DropCause | null = null
  let best = 0
  for (const [cause, count] of counts) {
    if (count > best) {
      best = count
      mainCauseId = cause
    }
  }
  return {
    drops,
    gains,
    summary: {
      totalClicksDiff: entries.reduce((sum, x) => sum + x.clicksDiff, 0),
      dropCount: drops.length,
      gainCount: gains.length,
      mainCauseId,
      mainCause: translate(mainCauseId ? CAUSE_NAMES[mainCauseId] : 'insights.drop.noDrop'),
    },
  }
}

// How the page analysis grades and prints its numbers: status-code ranges, Core Web Vitals
// ratings, the score badge and the chart bars.

export type StatusRange = 'success' | 'redirect' | 'error' | 'server-error' | 'neutral'

export function statusRange(code: number): StatusRange {
  if (code >= 200 && code <= 299) return 'success'
  if (code >= 300 && code <= 399) return 'redirect'
  if (code >= 400 && code <= 499) return 'error'
  if (code >= 500) return 'server-error'
  return 'neutral'
}

export type Rating = 'good' | 'ni' | 'poor'

// Core Web Vitals limits: good up to the first, poor from the second.
const LIMITS = { lcp: [2500, 4000], cls: [0.1, 0.25], inp: [200, 500] } as const

export type RatedMetric = keyof typeof LIMITS

export function rateMetric(metric: RatedMetric, value: number | null | undefined): Rating | null {
  if (value === null || value === undefined || !Number.isFinite(value)) return null
  const [good, poor] = LIMITS[metric]
  if (value <= good) return 'good'
  if (value >= poor) return 'poor'
  return 'ni'
}

/** At most two decimals; "—" when nobody measured it. */
export function formatMetric(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—'
  return String(Math.round(value * 100) / 100)
}

export function scoreClass(score: number): 'high' | 'medium' | 'low' {
  if (score >= 80) return 'high'
  if (score >= 60) return 'medium'
  return 'low'
}

/** A bar's height in percent of the chart: the count against the count drawn at full height. */
export function barHeight(count: number, fullAt: number): number {
  if (!(fullAt > 0) || !(count > 0)) return 0
  return Math.min(100, (count / fullAt) * 100)
}

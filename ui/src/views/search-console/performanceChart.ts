// The daily performance chart drawn as SVG: two smooth series (clicks and impressions, each scaled
// to its own maximum), their areas, grid lines at the impression levels and the date labels.

export const VIEW_WIDTH = 600
export const VIEW_HEIGHT = 140
const MARGIN = 16
const BOTTOM = VIEW_HEIGHT - MARGIN // 124
const RANGE = BOTTOM - MARGIN // 108

export interface ChartPoint {
  x: number
  y: number
}

export interface ChartModel {
  clicksPath: string
  clicksArea: string
  impressionsPath: string
  impressionsArea: string
  gridLines: Array<{ y: number; label: number }>
  xLabels: Array<{ x: number; text: string }>
  maxClicks: number
  maxImpressions: number
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v))
const n1 = (v: number) => v.toFixed(1)

function xOf(i: number, n: number): number {
  return MARGIN + (i * (VIEW_WIDTH - 2 * MARGIN)) / (n - 1)
}

/** One smooth path through the points: cubic segments whose handles follow the neighbours. */
export function smoothPath(points: ChartPoint[]): string {
  const n = points.length
  const at = (i: number) => points[Math.max(0, Math.min(n - 1, i))]
  let d = `M${n1(points[0].x)},${n1(points[0].y)}`
  for (let i = 0; i < n - 1; i++) {
    const p0 = at(i - 1)
    const p1 = at(i)
    const p2 = at(i + 1)
    const p3 = at(i + 2)
    const c1x = clamp(p1.x + (p2.x - p0.x) / 6, 0, VIEW_WIDTH)
    const c1y = clamp(p1.y + (p2.y - p0.y) / 6, MARGIN, BOTTOM)
    const c2x = clamp(p2.x - (p3.x - p1.x) / 6, 0, VIEW_WIDTH)
    const c2y = clamp(p2.y - (p3.y - p1.y) / 6, MARGIN, BOTTOM)
    d += ` C${n1(c1x)},${n1(c1y)} ${n1(c2x)},${n1(c2y)} ${n1(p2.x)},${n1(p2.y)}`
  }
  return d
}

function area(path: string, points: ChartPoint[]): string {
  return `${path} L${n1(points[points.length - 1].x)},${n1(BOTTOM)} L${n1(points[0].x)},${n1(BOTTOM)} Z`
}

/** The chart of at least two rows (sorted by date); null for fewer. */
export function chartModel(rows: Array<{ date: string; clicks: number; impressions: number }>): ChartModel | null {
  const n = rows.length
  if (n < 2) return null
  const maxClicks = Math.max(1, ...rows.map((r) => r.clicks))
  const maxImpressions = Math.max(1, ...rows.map((r) => r.impressions))
  const series = (value: (r: (typeof rows)[number]) => number, max: number) =>
    rows.map((r, i) => ({ x: xOf(i, n), y: BOTTOM - (value(r) * RANGE) / max }))
  const clicks = series((r) => r.clicks, maxClicks)
  const impressions = series((r) => r.impressions, maxImpressions)
  const clicksPath = smoothPath(clicks)
  const impressionsPath = smoothPath(impressions)
  const gridLines = [1, 0.75, 0.5, 0.25, 0].map((f) => {
    const label = Math.round(maxImpressions * f)
    return { y: BOTTOM - (label * RANGE) / maxImpressions, label }
  })
  const indexes = n <= 4 ? rows.map((_, i) => i) : [0, Math.floor(n / 3), Math.floor((2 * n) / 3), n - 1]
  return {
    clicksPath,
    clicksArea: area(clicksPath, clicks),
    impressionsPath,
    impressionsArea: area(impressionsPath, impressions),
    gridLines,
    xLabels: indexes.map((i) => ({ x: xOf(i, n), text: rows[i].date })),
    maxClicks: Math.max(0, ...rows.map((r) => r.clicks)),
    maxImpressions: Math.max(0, ...rows.map((r) => r.impressions)),
  }
}

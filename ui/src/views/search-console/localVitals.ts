// The figures of a page measured on this computer (measure_performance), as the speed view and
// its Markdown report show them. A figure the browser could not measure is null: it reads "—"
// (INP: "not measured", since it needs a visitor's interaction) and is never rated.
import type { PagePerf } from '../../app/analysisWrappers'
import { psi_rate_value, type Level } from '../../app/psiClient'

type Translate = (key: string, values?: Record<string, unknown>) => string

export interface LocalFigure {
  short: string
  name: string
  label: string
  value: number | null
  text: string
  level: Level | null
}

// Good up to the first limit, poor above the second: the limits of the Core Web Vitals and of the
// other timings in PageSpeed Insights' field data.
const FIGURES = [
  { key: 'lcp', short: 'LCP', name: 'Largest Contentful Paint', label: 'speedTool.metric.lcp', limits: [2500, 4000] },
  { key: 'cls', short: 'CLS', name: 'Cumulative Layout Shift', label: 'speedTool.metric.cls', limits: [0.1, 0.25] },
  { key: 'inp', short: 'INP', name: 'Interaction to Next Paint', label: 'speedTool.metric.inp', limits: [200, 500] },
  { key: 'fcp', short: 'FCP', name: 'First Contentful Paint', label: 'speedTool.metric.fcp', limits: [1800, 3000] },
  { key: 'ttfb', short: 'TTFB', name: 'Time to First Byte', label: 'speedTool.metric.ttfb', limits: [800, 1800] },
  { key: 'load', short: 'Load', name: 'Load Time', label: 'speedTool.metric.load', limits: null },
] as const

function figureText(key: string, value: number): string {
  if (key === 'cls') return value.toFixed(3)
  return value >= 1000 ? `${(value / 1000).toFixed(2)} s` : `${Math.round(value)} ms`
}

export function local_vitals(perf: PagePerf, translate: Translate): LocalFigure[] {
  return FIGURES.map((f) => {
    const raw = perf[f.key]
    const value = typeof raw === 'number' && Number.isFinite(raw) ? raw : null
    const text =
      value !== null ? figureText(f.key, value) : f.key === 'inp' ? translate('speedTool.notMeasured') : '—'
    const level = value !== null && f.limits ? psi_rate_value(value, f.limits[0], f.limits[1]) : null
    return { short: f.short, name: f.name, label: f.label, value, text, level }
  })
}

/** True when the measurement came from the built-in browser, which has nothing to measure LCP and CLS with. */
export function measured_without_chromium(perf: PagePerf): boolean {
  return perf.lcp === null && perf.cls === null
}

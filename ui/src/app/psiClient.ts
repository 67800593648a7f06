// PageSpeed Insights: the request (sent by the interface itself), the rating rules and the
// grouping of a Lighthouse report's audits that both the speed view and its Markdown report use.
import { serviceBase } from './googleServices'

type Translate = (key: string, values?: Record<string, unknown>) => string
let translate: Translate = (key) => key

export function setPsiTranslator(fn: Translate): void {
  translate = fn
}

export type Strategy = 'mobile' | 'desktop'
export type Level = 'good' | 'average' | 'poor'
/** A JSON object of the service's reply, read loosely: any member may be missing. */
type Obj = Record<string, any>
/** A reply of the service, kept as it came. */
export type PsiReply = Obj
export type PsiReports = Partial<Record<Strategy, PsiReply>>

export const psi_categories = [
  { key: 'performance', name: 'Performance', label: 'speedTool.cat.performance' },
  { key: 'accessibility', name: 'Accessibility', label: 'speedTool.cat.accessibility' },
  { key: 'best-practices', name: 'Best Practices', label: 'speedTool.cat.bestPractices' },
  { key: 'seo', name: 'SEO', label: 'speedTool.cat.seo' },
] as const

export const psi_lab_metric_table = [
  { id: 'first-contentful-paint', short: 'FCP', label: 'speedTool.metric.fcp', good: 1800, poor: 3000, unit: 'ms' },
  { id: 'largest-contentful-paint', short: 'LCP', label: 'speedTool.metric.lcp', good: 2500, poor: 4000, unit: 'ms' },
  { id: 'total-blocking-time', short: 'TBT', label: 'speedTool.metric.tbt', good: 200, poor: 600, unit: 'ms' },
  { id: 'cumulative-layout-shift', short: 'CLS', label: 'speedTool.metric.cls', good: 0.1, poor: 0.25, unit: '' },
  { id: 'speed-index', short: 'SI', label: 'speedTool.metric.si', good: 3400, poor: 5800, unit: 'ms' },
] as const

// The layout-shift percentile of field data arrives multiplied by 100.
export const psi_field_metric_table = [
  { key: 'LARGEST_CONTENTFUL_PAINT_MS', short: 'LCP', name: 'Largest Contentful Paint', label: 'speedTool.crux.lcp', good: 2500, poor: 4000 },
  { key: 'INTERACTION_TO_NEXT_PAINT', short: 'INP', name: 'Interaction to Next Paint', label: 'speedTool.crux.inp', good: 200, poor: 500 },
  { key: 'CUMULATIVE_LAYOUT_SHIFT_SCORE', short: 'CLS', name: 'Cumulative Layout Shift', label: 'speedTool.crux.cls', good: 10, poor: 25 },
  { key: 'FIRST_CONTENTFUL_PAINT_MS', short: 'FCP', name: 'First Contentful Paint', label: 'speedTool.crux.fcp', good: 1800, poor: 3000 },
  { key: 'EXPERIMENTAL_TIME_TO_FIRST_BYTE', short: 'TTFB', name: 'Time to First Byte', label: 'speedTool.crux.ttfb', good: 800, poor: 1800 },
] as const

const KNOWN_GROUPS: Record<string, string> = {
  'a11y-best-practices': 'speedTool.group.a11yBestPractices',
  'a11y-color-contrast': 'speedTool.group.a11yColorContrast',
  'a11y-names-labels': 'speedTool.group.a11yNamesLabels',
  'a11y-navigation': 'speedTool.group.a11yNavigation',
  'a11y-aria': 'speedTool.group.a11yAria',
  'a11y-language': 'speedTool.group.a11yLanguage',
  'a11y-audio-video': 'speedTool.group.a11yAudioVideo',
  'a11y-tables-lists': 'speedTool.group.a11yTablesLists',
  'best-practices-trust-safety': 'speedTool.group.bpTrustSafety',
  'best-practices-ux': 'speedTool.group.bpUx',
  'best-practices-browser-compat': 'speedTool.group.bpBrowserCompat',
  'best-practices-general': 'speedTool.group.bpGeneral',
  'seo-mobile': 'speedTool.group.seoMobile',
  'seo-content': 'speedTool.group.seoContent',
  'seo-crawl': 'speedTool.group.seoCrawl',
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

// ---- the request ----

/** The report language for an interface language: English texts for English, Chinese otherwise. */
export function psi_report_locale(interfaceLocale: string): string {
  return interfaceLocale.toLowerCase().startsWith('en') ? 'en' : 'zh_CN'
}

/** One strategy's report: the parsed reply, or an Error with the view's message. */
export async function psi_fetch_strategy(url: string, strategy: Strategy, key: string, locale = 'zh_CN'): Promise<PsiReply> {
  const query = new URLSearchParams()
  query.append('url', url)
  query.append('strategy', strategy)
  for (const category of ['performance', 'accessibility', 'best-practices', 'seo']) query.append('category', category)
  query.append('locale', locale)
  query.append('key', key)
  const response = await fetch(`${serviceBase('pageSpeed')}/runPagespeed?${query.toString()}`)
  if (response.status < 200 || response.status > 299) {
    let body = ''
    try {
      body = await response.text()
    } catch {
      // nothing more to say than the status
    }
    if (response.status === 401 || response.status === 403) throw new Error(translate('speedTool.errInvalidKey'))
    throw new Error(`${translate('speedTool.errApi', { status: response.status })} ${body}`)
  }
  const reply = (await response.json()) as PsiReply
  if (!reply || typeof reply !== 'object' || !reply.lighthouseResult) throw new Error(translate('speedTool.errInvalidResponse'))
  return reply
}

export async function psi_run_pagespeed(
  url: string,
  options: { apiKey: string; strategy: Strategy | 'both'; locale?: string },
): Promise<PsiReports> {
  const fetchOne = (strategy: Strategy) => psi_fetch_strategy(url, strategy, options.apiKey, options.locale)
  if (options.strategy !== 'both') return { [options.strategy]: await fetchOne(options.strategy) }
  const [mobile, desktop] = await Promise.all([fetchOne('mobile'), fetchOne('desktop')])
  return { mobile, desktop }
}

// ---- ratings ----

export function psi_score_level(score: number | null | undefined): Level {
  if (!isNumber(score)) return 'average'
  const s = Math.round(score * 100)
  return s >= 90 ? 'good' : s >= 50 ? 'average' : 'poor'
}

export function psi_level_color(level: Level): string {
  return level === 'good' ? '#16a34a' : level === 'poor' ? '#dc2626' : '#d97706'
}

export function psi_rate_value(value: number, good: number, poor: number): Level {
  return value <= good ? 'good' : value <= poor ? 'average' : 'poor'
}

function timeText(value: number): string {
  return value >= 1000 ? `${(value / 1000).toFixed(1)} s` : `${Math.round(value)} ms`
}

export interface LabMetric {
  id: string
  short: string
  label: string
  value: number | null
  text: string
  level: Level
}

export function psi_lab_metrics(audits: Obj | undefined): LabMetric[] {
  return psi_lab_metric_table.map((m) => {
    const audit = audits?.[m.id]
    if (!audit || audit.score === null || audit.score === undefined)
      return { id: m.id, short: m.short, label: m.label, value: null, text: translate('speedTool.noData'), level: 'average' }
    const value = Number(audit.numericValue)
    const text =
      typeof audit.displayValue === 'string' && audit.displayValue !== ''
        ? audit.displayValue
        : m.unit === ''
          ? value.toFixed(2)
          : timeText(value)
    return { id: m.id, short: m.short, label: m.label, value, text, level: psi_rate_value(value, m.good, m.poor) }
  })
}

export function psi_format_field_value(key: string, value: number): string {
  return key.includes('SHIFT') ? (value / 100).toFixed(2) : timeText(value)
}

export interface FieldMetric {
  key: string
  short: string
  name: string
  label: string
  value: number
  text: string
  level: Level
  good: number
  average: number
  poor: number
}

export interface FieldData {
  metrics: FieldMetric[]
  overallText: string
  overallLevel: Level
}

export function psi_field_metrics(experience: Obj | undefined): FieldData | null {
  const metrics = experience?.metrics
  if (!metrics || typeof metrics !== 'object') return null
  const list: FieldMetric[] = []
  for (const m of psi_field_metric_table) {
    const data = metrics[m.key]
    if (!data) continue
    const value = Number(data.percentile)
    const share = (i: number) => {
      const p = data.distributions?.[i]?.proportion
      return isNumber(p) ? p * 100 : 0
    }
    list.push({
      key: m.key,
      short: m.short,
      name: m.name,
      label: m.label,
      value,
      text: psi_format_field_value(m.key, value),
      level: psi_rate_value(value, m.good, m.poor),
      good: share(0),
      average: share(1),
      poor: share(2),
    })
  }
  const overall = experience?.overall_category
  const [overallText, overallLevel]: [string, Level] =
    overall === 'FAST'
      ? [translate('speedTool.good'), 'good']
      : overall === 'SLOW'
        ? [translate('speedTool.needsImprovement'), 'poor']
        : [translate('speedTool.average'), 'average']
  return { metrics: list, overallText, overallLevel }
}

// ---- audits ----

/** An audit of the report joined with its reference in a category. */
export interface JoinedAudit {
  id: string
  title?: string
  description?: string
  score?: number | null
  scoreDisplayMode?: string
  displayValue?: string
  numericValue?: number
  details?: Obj
  weight: number
  group?: string
  acronym?: string
  metricSavings?: Record<string, number>
  savedTotal?: number
  [key: string]: unknown
}

function joinRefs(category: Obj | undefined, audits: Obj | undefined): JoinedAudit[] {
  const refs: Obj[] = Array.isArray(category?.auditRefs) ? category.auditRefs : []
  const joined: JoinedAudit[] = []
  for (const ref of refs) {
    const audit = audits?.[ref?.id]
    if (!audit) continue
    joined.push({
      ...audit,
      id: ref.id,
      weight: ref.weight,
      group: ref.group,
      acronym: audit.acronym ?? ref.acronym,
      metricSavings: audit.metricSavings ?? ref.metricSavings,
    })
  }
  return joined
}

export interface PerformanceSplit {
  /** The lab metrics (group "metrics"), shown as their own cards. */
  metrics: JoinedAudit[]
  /** Opportunities and insights that did not pass, by time they could save. */
  insights: JoinedAudit[]
  /** Every other audit that did not pass (informative ones and errors included). */
  diagnostics: JoinedAudit[]
  passed: JoinedAudit[]
}

const INSIGHT_GROUPS = new Set(['insights', 'load-opportunities'])

/**
 * Passed as the service's own report counts it: a score of 0.9 or more, or an audit that does not
 * apply; an informative audit or one that failed to run never passed. The weight plays no part:
 * only the five metrics carry weight, every other audit has weight 0, whatever its score.
 */
export function psi_audit_passed(audit: JoinedAudit): boolean {
  switch (audit.scoreDisplayMode) {
    case 'manual':
    case 'notApplicable':
      return true
    case 'informative':
    case 'error':
      return false
    default:
      return isNumber(audit.score) && audit.score >= 0.9
  }
}

/** Milliseconds an audit could save over the metrics other than its own (layout shift has no time). */
function timeSaved(audit: JoinedAudit): number {
  return Object.entries(audit.metricSavings ?? {})
    .filter(([name]) => name !== audit.acronym && name !== 'CLS')
    .reduce((sum, [, v]) => sum + (isNumber(v) ? v : 0), 0)
}

/** The performance category's audits: metrics, opportunities (by time saved), diagnostics and passed ones. */
export function psi_split_performance(category: Obj | undefined, audits: Obj | undefined): PerformanceSplit {
  const split: PerformanceSplit = { metrics: [], insights: [], diagnostics: [], passed: [] }
  for (const audit of joinRefs(category, audits)) {
    if (audit.group === 'hidden') continue
    if (audit.group === 'metrics') split.metrics.push(audit)
    else if (psi_audit_passed(audit)) split.passed.push(audit)
    else if (INSIGHT_GROUPS.has(audit.group ?? '')) split.insights.push({ ...audit, savedTotal: timeSaved(audit) })
    else split.diagnostics.push(audit)
  }
  split.insights.sort((a, b) => (b.savedTotal ?? 0) - (a.savedTotal ?? 0))
  return split
}

export interface AuditGroup {
  id: string
  label: string
  failed: JoinedAudit[]
  passed: JoinedAudit[]
}

export interface CategoryGroups {
  groups: AuditGroup[]
  manual: JoinedAudit[]
  passed: JoinedAudit[]
  notApplicable: JoinedAudit[]
}

export function psi_group_label(id: string): string {
  const key = KNOWN_GROUPS[id]
  return key ? translate(key) : id.replace(/-/g, ' ').toUpperCase()
}

/** Another category's audits by group, plus its manual, passed and not applicable ones. */
export function psi_group_category(category: Obj | undefined, audits: Obj | undefined): CategoryGroups {
  const result: CategoryGroups = { groups: [], manual: [], passed: [], notApplicable: [] }
  const byId = new Map<string, AuditGroup>()
  for (const audit of joinRefs(category, audits)) {
    if (audit.scoreDisplayMode === 'manual') result.manual.push(audit)
    else if (audit.scoreDisplayMode === 'notApplicable') result.notApplicable.push(audit)
    else if (audit.group === 'hidden') continue
    else if (audit.score === 1) result.passed.push(audit)
    else {
      const id = audit.group || 'no-group'
      let group = byId.get(id)
      if (!group) {
        group = { id, label: psi_group_label(id), failed: [], passed: [] }
        byId.set(id, group)
        result.groups.push(group)
      }
      if (isNumber(audit.score) && audit.score < 1) group.failed.push(audit)
      else group.passed.push(audit)
    }
  }
  return result
}

/** The text content of an HTML fragment (no script runs, nothing loads). */
export function psi_html_to_text(value: unknown): string {
  if (value === undefined || value === null) return ''
  return new DOMParser().parseFromString(String(value), 'text/html').body.textContent ?? ''
}

export interface AuditResource {
  text: string
  stats: string
}

function resourceText(item: Obj): string | null {
  const present = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null)
  const entity = item.entity
  return (
    present(item.url) ??
    present(item.scriptUrl) ??
    present(item.source?.url) ??
    present(item.source?.snippet) ??
    present(item.node?.selector) ??
    present(item.node?.snippet) ??
    present(item.node?.nodeLabel) ??
    (item.type === 'node' ? (present(item.selector) ?? present(item.snippet) ?? present(item.nodeLabel)) : null) ??
    present(item.label) ??
    present(item.groupLabel) ??
    present(typeof entity === 'object' && entity !== null ? entity.text : entity) ??
    present(item.description)
  )
}

/** The audit's detail items that name something (expanded from nested tables), with their savings. */
export function psi_audit_resources(audit: JoinedAudit): AuditResource[] {
  const items: Obj[] = Array.isArray(audit.details?.items) ? audit.details.items : []
  const flat = items.flatMap((item) => (item?.type === 'table' && Array.isArray(item.items) ? item.items : [item]))
  const resources: AuditResource[] = []
  for (const item of flat) {
    if (!item || typeof item !== 'object') continue
    const raw = resourceText(item)
    if (raw === null) continue
    const text = psi_html_to_text(raw)
    if (text === '') continue
    const stats: string[] = []
    const stat = (key: string, value: unknown, shown: (v: number) => number) => {
      if (isNumber(value) && value !== 0) stats.push(translate(key, { v: shown(value) }))
    }
    stat('speedTool.wastedBytes', item.wastedBytes, (v) => Math.round(v / 1024))
    stat('speedTool.wastedMs', item.wastedMs, (v) => Math.round(v))
    stat('speedTool.totalBytes', item.totalBytes, (v) => Math.round(v / 1024))
    stat('speedTool.transferSize', item.transferSize, (v) => Math.round(v / 1024))
    resources.push({ text, stats: stats.join(' | ') })
  }
  return resources
}

/** Number of detail items of an audit. */
export function psi_detail_count(audit: JoinedAudit): number {
  return Array.isArray(audit.details?.items) ? audit.details.items.length : 0
}

export interface MetricTags {
  /** The acronym, then every saving's metric not listed yet. */
  metrics: string[]
  unscored: boolean
}

export function psi_metric_tags(audit: JoinedAudit): MetricTags {
  const metrics: string[] = []
  if (typeof audit.acronym === 'string' && audit.acronym !== '') metrics.push(audit.acronym)
  for (const name of Object.keys(audit.metricSavings ?? {})) if (!metrics.includes(name)) metrics.push(name)
  return { metrics, unscored: audit.weight === 0 }
}

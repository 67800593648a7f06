// The Markdown report of one analysed page: scores, field Core Web Vitals and, per strategy and
// category, every audit with its savings, notes and problem resources; and its export to a file.
import { isDesktopApp, saveExport, showMessage } from '../../app/commandWrappers'
import type { PagePerf } from '../../app/analysisWrappers'
import { local_vitals, measured_without_chromium } from './localVitals'
import { codePieces, markdownOfPieces } from './auditText'
import {
  psi_audit_resources,
  psi_categories,
  psi_detail_count,
  psi_field_metric_table,
  psi_format_field_value,
  psi_group_category,
  psi_metric_tags,
  psi_rate_value,
  psi_split_performance,
  type JoinedAudit,
  type Level,
  type PsiReply,
  type PsiReports,
  type Strategy,
} from '../../app/psiClient'

type Translate = (key: string, values?: Record<string, unknown>) => string
let translate: Translate = (key) => key

export function setPsiReportTranslator(fn: Translate): void {
  translate = fn
}

const T = (key: string, values?: Record<string, unknown>) => translate(`speedTool.${key}`, values)

/** What the report is made of: one page of the speed view that was analysed. */
export interface ReportPage {
  url: string
  reports: PsiReports
  /** The page measured on this computer, when it was. */
  local?: PagePerf | null
}

const STRATEGIES: Strategy[] = ['mobile', 'desktop']
const LEVEL_MARKS: Record<Level, string> = { good: '🟢', average: '🟡', poor: '🔴' }

function scoreMark(s: number): string {
  return s >= 90 ? '🟢' : s >= 50 ? '🟡' : '🔴'
}

function wholeScore(score: unknown): number {
  return typeof score === 'number' && Number.isFinite(score) ? Math.round(score * 100) : 0
}

const pad = (n: number) => String(n).padStart(2, '0')

function localTime(now: Date): string {
  return `${now.getFullYear()}/${pad(now.getMonth() + 1)}/${pad(now.getDate())} ${pad(now.getHours())}:${pad(now.getMinutes())}`
}

function categoryLabel(key: string): string {
  const known = psi_categories.find((c) => c.key === key)
  return known ? translate(known.label) : key
}

function scoreBlock(reply: PsiReply | undefined, strategy: Strategy): string {
  const categories = reply?.lighthouseResult?.categories
  if (!categories) return ''
  const lines = psi_categories
    .filter((c) => categories[c.key])
    .map((c) => {
      const s = wholeScore(categories[c.key].score)
      return `- **${categoryLabel(c.key)}**: ${s} ${scoreMark(s)}`
    })
  return `### ${T(strategy)}\n${lines.join('\n')}\n`
}

function fieldBlock(reply: PsiReply | undefined, strategy: Strategy): string {
  const experience = reply?.loadingExperience
  if (!experience) return ''
  const metrics = experience.metrics
  if (!metrics || typeof metrics !== 'object') return `### ${T(strategy)}\n${T('report.noFieldData')}\n\n`
  const words: Record<Level, string> = { good: T('good'), average: T('needsImprovement'), poor: T('poor') }
  const lines: string[] = []
  for (const key of Object.keys(metrics)) {
    const known = psi_field_metric_table.find((m) => m.key === key)
    if (!known) continue
    const value = Number(metrics[key]?.percentile)
    const level = psi_rate_value(value, known.good, known.poor)
    lines.push(
      `- **${known.short}** (${known.name}): ${psi_format_field_value(key, value)} ${LEVEL_MARKS[level]} ${words[level]}`,
    )
  }
  return `### ${T(strategy)}\n${lines.join('\n')}\n`
}

function localBlock(perf: PagePerf): string {
  const words: Record<Level, string> = { good: T('good'), average: T('needsImprovement'), poor: T('poor') }
  const lines = local_vitals(perf, translate).map(
    (f) => `- **${f.short}** (${f.name}): ${f.text}` + (f.level ? ` ${LEVEL_MARKS[f.level]} ${words[f.level]}` : ''),
  )
  const note = measured_without_chromium(perf) ? T('noChromium') : T('localHint')
  return `## ${T('report.localTitle')}\n\n${lines.join('\n')}\n\n${note}\n\n---\n\n`
}

function title(audit: JoinedAudit): string {
  return markdownOfPieces(codePieces(audit.title))
}

function tagText(audit: JoinedAudit): string {
  const tags = psi_metric_tags(audit)
  return tags.metrics.join('') + (tags.unscored ? T('unscored') : '')
}

// An audit without a score of its own (informative, not applicable) gets no score part, never "0".
function auditParts(audit: JoinedAudit): string[] {
  const parts = typeof audit.score === 'number' ? [T('score', { v: wholeScore(audit.score) })] : []
  if (typeof audit.displayValue === 'string' && audit.displayValue !== '' && audit.displayValue !== '0')
    parts.push(audit.displayValue)
  const count = psi_detail_count(audit)
  if (count > 0) parts.push(T('resourcesCount', { n: count }))
  const tags = tagText(audit)
  if (tags !== '') parts.push(tags)
  return parts
}

function resourcesBlock(audit: JoinedAudit): string {
  const resources = psi_audit_resources(audit)
  if (resources.length === 0) return ''
  let block = `\n**${T('report.resourcesTitle')}**：\n`
  for (const r of resources) {
    block += `- ${r.text}\n`
    if (r.stats !== '') block += `  ${r.stats}\n`
  }
  return block
}

function noteAndResources(audit: JoinedAudit): string {
  const description = markdownOfPieces(codePieces(audit.description))
  const note = audit.description ? `\n**${T('report.note')}**：\n${description}\n` : ''
  return note + resourcesBlock(audit) + '\n'
}

function opportunityEntry(audit: JoinedAudit, k: number): string {
  const savings = Object.entries(audit.metricSavings ?? {}).filter(([, v]) => typeof v === 'number')
  const parts: string[] = []
  if (typeof audit.displayValue === 'string' && audit.displayValue !== '') parts.push(audit.displayValue)
  else parts.push(T('report.savings', { v: savings.reduce((sum, [, v]) => sum + v, 0) }))
  const count = psi_detail_count(audit)
  if (count > 0) parts.push(T('report.resources', { n: count }))
  const positive = savings.filter(([, v]) => v > 0).map(([name, v]) => `${name}: ${v} ms`)
  if (positive.length > 0) parts.push(positive.join(' | '))
  const tags = tagText(audit)
  if (tags !== '') parts.push(tags)
  return `#### ${k}. ${title(audit)}\n${parts.join(' | ')}\n${noteAndResources(audit)}`
}

function auditEntry(audit: JoinedAudit, k: number): string {
  return `#### ${k}. ${title(audit)}\n${auditParts(audit).join(' | ')}\n${noteAndResources(audit)}`
}

function passedLine(audit: JoinedAudit, k: number): string {
  const parts = auditParts(audit)
  if (parts.length === 0) return `${k}. ${title(audit)}`
  return `${k}. ${title(audit)}` + (parts.length > 1 ? ` | ${parts.join(' | ')}` : ` (${parts[0]})`)
}

function numbered(audits: JoinedAudit[], line: (a: JoinedAudit, k: number) => string): string[] {
  return audits.map((a, i) => line(a, i + 1))
}

function performanceSection(reply: PsiReply): string {
  const lighthouse = reply.lighthouseResult
  const split = psi_split_performance(lighthouse.categories.performance, lighthouse.audits)
  let out = `## ${categoryLabel('performance')}\n\n`
  if (split.insights.length > 0) {
    out += `### ${T('report.insightsTitle', { n: split.insights.length })}\n\n${T('report.insightsDesc')}\n\n`
    out += numbered(split.insights, opportunityEntry).join('') + '\n'
  }
  if (split.diagnostics.length > 0) {
    out += `### ${T('report.diagnosticsTitle', { n: split.diagnostics.length })}\n\n`
    out += numbered(split.diagnostics, auditEntry).join('\n') + '\n'
  }
  if (split.passed.length > 0) {
    out += `### ${T('report.passedTitle', { n: split.passed.length })}\n`
    out += numbered(split.passed, passedLine).join('\n') + '\n'
  }
  return out + '---\n\n'
}

function otherSection(reply: PsiReply, key: string): string {
  const lighthouse = reply.lighthouseResult
  const grouped = psi_group_category(lighthouse.categories[key], lighthouse.audits)
  const titled = (a: JoinedAudit, k: number) => `${k}. ${title(a)}`
  let out = `## ${categoryLabel(key)}\n\n`
  for (const group of grouped.groups) {
    if (group.failed.length === 0) continue
    out += `### 🔸 ${group.label} (${T('report.count', { n: group.failed.length })})\n\n`
    out += numbered(group.failed, auditEntry).join('\n') + '\n'
  }
  if (grouped.manual.length > 0) {
    out += `### ${T('report.manualTitle', { n: grouped.manual.length })}\n\n`
    out += numbered(grouped.manual, titled).join('\n') + '\n\n'
  }
  if (grouped.passed.length > 0) {
    out += `### ${T('report.passedTitle', { n: grouped.passed.length })}\n`
    out += numbered(grouped.passed, passedLine).join('\n') + '\n\n'
  }
  if (grouped.notApplicable.length > 0) {
    out += `### ${T('report.naTitle', { n: grouped.notApplicable.length })}\n`
    out += numbered(grouped.notApplicable, titled).join('\n') + '\n\n'
  }
  return out + '---\n\n'
}

function strategySection(reply: PsiReply | undefined, strategy: Strategy): string {
  const icon = strategy === 'mobile' ? '📱' : '🖥️'
  let out = `# ${icon} ${T('report.strategyReport', { name: T(strategy) })}\n\n`
  if (!reply?.lighthouseResult) return out + `${T('report.noReport')}\n\n---\n\n`
  const categories = reply.lighthouseResult.categories ?? {}
  for (const c of psi_categories) {
    if (!categories[c.key]) continue
    out += c.key === 'performance' ? performanceSection(reply) : otherSection(reply, c.key)
  }
  return out
}

/** The whole report of one page; `now` is the time written into it. */
export function psi_markdown_report(page: ReportPage, now: Date = new Date()): string {
  let out = `# ${T('report.title')}\n\n**${T('report.url')}**: ${page.url}\n**${T('report.time')}**: ${localTime(now)}\n\n---\n\n`
  if (page.local) out += localBlock(page.local)
  out += `## ${T('report.scoreOverview')}\n\n`
  for (const s of STRATEGIES) out += scoreBlock(page.reports[s], s)
  out += '---\n\n'
  out += `## ${T('report.cwvTitle')}\n\n`
  for (const s of STRATEGIES) out += fieldBlock(page.reports[s], s)
  out += `**${T('report.ratingStandard')}**:\n- 🟢 ${T('report.ratingGood')}\n- 🟡 ${T('report.ratingNeedsWork')}\n- 🔴 ${T('report.ratingPoor')}\n\n---\n\n`
  for (const s of STRATEGIES) out += strategySection(page.reports[s], s)
  return out
}

/** "pagespeed-", the address with every character but ASCII letters and digits as "_", the UTC time. */
export function psi_report_file_name(url: string, now: Date = new Date()): string {
  const stamp = now.toISOString().slice(0, 19).replace('T', '-').replace(/:/g, '-')
  return `pagespeed-${url.replace(/[^A-Za-z0-9]/g, '_')}_${stamp}.md`
}

/** Saves the report where the user chooses and says where it went; failures reach only the console. */
export async function psi_export_report(page: ReportPage): Promise<void> {
  try {
    const path = await saveExport(psi_markdown_report(page), {
      defaultPath: psi_report_file_name(page.url),
      filter: { name: 'Markdown', extensions: ['md'] },
      encoding: 'utf8',
    })
    if (path !== null && isDesktopApp())
      await showMessage(`${T('downloadSuccess')}\n\n${path}`, { title: T('downloadSuccessTitle'), kind: 'info' })
  } catch (error) {
    console.error('[speed] Markdown export failed:', error)
  }
}

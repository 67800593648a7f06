// The audit side panel's arithmetic and texts: the score of a page's checks, the page summary and
// messages sent to the language model, and the model's reply cut into advice cards.
import type { SeoCheck } from '../../app/crawlHistoryWrappers'
import type { ChatMessage } from '../../app/commandWrappers'

export type CheckKind = 'good' | 'warning' | 'error' | 'info'
export type ScoreLevel = 'good' | 'warning' | 'error'

type Translate = (key: string, values?: Record<string, unknown>) => string

/** A check's kind: its status in lower case, anything unknown counting as information. */
export function checkKind(check: Pick<SeoCheck, 'status'>): CheckKind {
  const status = String(check.status ?? '').toLowerCase()
  return status === 'good' || status === 'warning' || status === 'error' ? status : 'info'
}

/** 100, less 10 per error and 5 per warning, held to 0..100; no checks score 0. */
export function auditScore(checks: readonly Pick<SeoCheck, 'status'>[]): number {
  if (checks.length === 0) return 0
  let score = 100
  for (const check of checks) {
    const kind = checkKind(check)
    if (kind === 'error') score -= 10
    else if (kind === 'warning') score -= 5
  }
  return Math.max(0, Math.min(100, score))
}

export function scoreLevel(score: number): ScoreLevel {
  if (score >= 80) return 'good'
  if (score >= 60) return 'warning'
  return 'error'
}

export const LEVEL_COLOURS: Record<ScoreLevel, string> = { good: '#16a34a', warning: '#d97706', error: '#dc2626' }

export function gradeKey(score: number): string {
  if (score >= 90) return 'crawl.gradeExcellent'
  if (score >= 80) return 'crawl.gradeGood'
  if (score >= 60) return 'crawl.gradeFair'
  if (score >= 40) return 'crawl.gradePoor'
  return 'crawl.gradeBad'
}

export function kindCounts(checks: readonly Pick<SeoCheck, 'status'>[]): Record<CheckKind, number> {
  const counts: Record<CheckKind, number> = { good: 0, warning: 0, error: 0, info: 0 }
  for (const check of checks) counts[checkKind(check)] += 1
  return counts
}

const CHECK_STATUSES: readonly string[] = ['good', 'warning', 'error', 'info']

/**
 * The text a check's pill shows, in the interface's language: a known status by its own word, so
 * the pill follows a switch of language after the crawl; else the stored status text, else the
 * status.
 */
export function pillText(check: Pick<SeoCheck, 'status' | 'status_text'>, t: (key: string) => string): string {
  if (CHECK_STATUSES.includes(String(check.status))) return t(`crawl.checkStatus.${check.status}`)
  return check.status_text ? check.status_text : String(check.status ?? '')
}

// The page summary reads the HTML text with patterns, not a parser: it only has to hand the model
// the page's main elements, and it must not fail on whatever a site sends.
const stripTags = (text: string) => text.replace(/<[^>]*>/g, '')

function firstGroup(html: string, pattern: RegExp): string | null {
  const match = pattern.exec(html)
  return match ? match[1] : null
}

// A match of an element's pattern ends at its closing tag, and one of a tag's at its ">": cutting
// the text after the last of them finds the same matches, and spares every opening tag that has
// none after it a scan to the end of the page (thousands of unclosed headings would hold up the
// window for seconds).
function throughLast(html: string, closing: RegExp): string {
  let end = 0
  for (const match of html.matchAll(closing)) end = match.index + match[0].length
  return html.slice(0, end)
}

function headingTexts(html: string, level: 1 | 2 | 3): string[] {
  const pattern = new RegExp(`<h${level}\\b[^>]*>([\\s\\S]*?)<\\/h${level}>`, 'gi')
  const texts: string[] = []
  for (const match of throughLast(html, new RegExp(`<\\/h${level}>`, 'gi')).matchAll(pattern)) {
    const text = stripTags(match[1]).trim()
    if (text !== '') texts.push(text)
  }
  return texts
}

function attribute(tag: string, name: string): string | null {
  return firstGroup(tag, new RegExp(`\\s${name}\\s*=\\s*["']([^"']*)["']`, 'i'))
}

function lastPathSegment(src: string): string {
  const path = src.split(/[?#]/)[0]
  const segments = path.split('/').filter((segment) => segment !== '')
  return segments.length > 0 ? segments[segments.length - 1] : ''
}

/** Nine lines naming the page's title, meta texts, headings, images, links and text size. */
export function pageSummary(html: string, t: Translate): string {
  const none = t('crawl.seoSummaryNone')
  const orNone = (text: string | null) => (text === null || text === '' ? none : text)
  const joinedOrNone = (items: string[], separator: string) => (items.length === 0 ? none : items.join(separator))

  const title = firstGroup(throughLast(html, /<\/title>/gi), /<title[^>]*>([\s\S]*?)<\/title>/i)
  const metaDescription = firstGroup(html, /<meta[^>]*name=["']description["'][^>]*content=["']([^"']*)["']/i)
  const metaKeywords = firstGroup(html, /<meta[^>]*name=["']keywords["'][^>]*content=["']([^"']*)["']/i)
  const h1 = headingTexts(html, 1)
  const h2 = headingTexts(html, 2).slice(0, 10)
  const h3 = headingTexts(html, 3).slice(0, 10)

  const tags = html.slice(0, html.lastIndexOf('>') + 1)
  const images = [...tags.matchAll(/<img\b[^>]*>/gi)].slice(0, 20).map((match) => {
    const alt = attribute(match[0], 'alt')
    return `${lastPathSegment(attribute(match[0], 'src') ?? '')}=${alt ? alt : t('crawl.seoSummaryEmpty')}`
  })
  const links = [...tags.matchAll(/<a\b[^>]*>/gi)]
    .slice(0, 30)
    .map((match) => attribute(match[0], 'href') ?? '')
    .filter((href) => href !== '' && !href.startsWith('#') && !href.toLowerCase().startsWith('javascript'))
  const textLength = html.replace(/<[^>]*>/g, ' ').replace(/\s{2,}/g, ' ').trim().length

  return [
    t('crawl.seoSummaryTitle') + orNone(title === null ? null : title.trim()),
    t('crawl.seoSummaryMetaDesc') + orNone(metaDescription),
    t('crawl.seoSummaryMetaKw') + orNone(metaKeywords),
    t('crawl.seoSummaryH1', { count: h1.length }) + joinedOrNone(h1, ' | '),
    t('crawl.seoSummaryH2', { count: h2.length }) + joinedOrNone(h2, ' | '),
    t('crawl.seoSummaryH3', { count: h3.length }) + joinedOrNone(h3, ' | '),
    t('crawl.seoSummaryImgAlt', { count: images.length }) + joinedOrNone(images, '；'),
    t('crawl.seoSummaryLinks', { count: links.length }) + joinedOrNone(links, ', '),
    t('crawl.seoSummaryWordCount', { count: textLength }),
  ].join('\n')
}

/** The system and user messages asking the model for prioritised advice on one page. */
export function analysisMessages(url: string, html: string, checks: readonly SeoCheck[], t: Translate): ChatMessage[] {
  const auditLines =
    checks.length === 0
      ? [t('crawl.seoSummaryNone')]
      : checks.map((check, i) => `${i + 1}. [${check.status_text}] ${check.name}：${check.description}`)
  const user = [
    t('crawl.aiUserPromptPrefix'),
    `${t('crawl.aiUrlLabel')}：${url}`,
    '',
    t('crawl.aiSectionElements'),
    pageSummary(html, t),
    '',
    t('crawl.aiSectionAudit'),
    ...auditLines,
    '',
    t('crawl.aiSectionInstruction'),
  ].join('\n')
  return [
    { role: 'system', content: t('crawl.aiSystemPrompt') },
    { role: 'user', content: user },
  ]
}

export const CHAT_SERVICE_ADDRESS = 'https://chatgpt.com/'

/** The outside chat service's address, asking it about the page. */
export function chatServiceAddress(question: string): string {
  return `${CHAT_SERVICE_ADDRESS}?q=${encodeURIComponent(question)}`
}

export type Severity = 'critical' | 'warning' | 'suggest' | 'good' | 'info'
export type SegmentLabel = 'problem' | 'impact' | 'advice'

export interface CardSegment {
  label: SegmentLabel | null
  text: string
}

export interface AdviceCard {
  /** Null for the general title given to a section whose first line is too long to be one. */
  title: string | null
  severity: Severity
  segments: CardSegment[]
}

/** The general title, also the one a model may write itself. */
export const GENERAL_TITLE = '分析建议'
const MAX_TITLE = 60
const MAX_LEAD = 200

const SECTION_START = /\n+(?=## |(?:\*\*)?\d+[.)、]|### )/

const LABEL_PATTERNS: ReadonlyArray<[SegmentLabel, RegExp]> = [
  ['problem', /(?:问题|问题说明|问题描述)[：:]/],
  ['impact', /(?:影响|影响分析|后果|风险)[：:]/],
  ['advice', /(?:建议|方案|修改方案|优化建议|解决|具体|做法|措施)[：:]/],
]

const SEVERITY_PATTERNS: ReadonlyArray<[Severity, RegExp]> = [
  ['critical', /严重|关键|致命|必须|立即|紧急|red|critical/i],
  ['warning', /警告|注意|重要|warning|important|显著|大幅|明显/i],
  ['suggest', /建议|优化|提升|改进|完善|建议考虑/i],
  ['good', /良好|合理|正确|无问题|通过|ok/i],
]

function cardTitle(line: string): string {
  return line
    .replace(/^#{1,3}\s*/, '')
    .replace(/^\d+[.)、]\s*/, '')
    .replace(/\*{1,2}([^*]+?)\*{1,2}/g, '$1')
}

function segmentsOf(body: string): CardSegment[] {
  const found: Array<{ label: SegmentLabel; at: number }> = []
  for (const [label, pattern] of LABEL_PATTERNS) {
    const match = pattern.exec(body)
    if (match) found.push({ label, at: match.index })
  }
  if (found.length === 0) {
    const text = body.trim()
    return text === '' ? [] : [{ label: null, text }]
  }
  found.sort((a, b) => a.at - b.at)
  const segments: CardSegment[] = []
  const lead = body.slice(0, found[0].at).trim()
  if (found[0].at > 0 && lead !== '' && lead.length < MAX_LEAD) segments.push({ label: null, text: lead })
  found.forEach(({ label, at }, i) => {
    const end = i + 1 < found.length ? found[i + 1].at : body.length
    const text = body
      .slice(at, end)
      .replace(/^[^：:]*[：:]\s*/, '')
      .trim()
    if (text !== '') segments.push({ label, text })
  })
  return segments
}

function severityOf(text: string): Severity {
  for (const [severity, pattern] of SEVERITY_PATTERNS) if (pattern.test(text)) return severity
  return 'info'
}

/** The model's reply as cards: one per heading or numbered section, with its labelled parts. */
export function adviceCards(reply: string): AdviceCard[] {
  const text = reply.trim()
  if (text === '') return []
  const cards: AdviceCard[] = []
  for (const section of text.split(SECTION_START)) {
    const lines = section
      .split('\n')
      .map((line) => line.trim())
      .filter((line) => line !== '')
    if (lines.length === 0) continue
    let title = cardTitle(lines[0])
    if (title.length > MAX_TITLE) title = GENERAL_TITLE
    const body = title === GENERAL_TITLE ? ['', ...lines].join('\n') : lines.slice(1).join('\n')
    cards.push({
      title: title === GENERAL_TITLE ? null : title,
      severity: severityOf(`${title}\n${body}`),
      segments: segmentsOf(body),
    })
  }
  return cards
}

// The frame every deep-audit check is built on: the item and report records, the engine's text
// lookup, the score and the pixel-width estimate of search-result snippets.

export type AuditStatus = 'good' | 'warning' | 'error' | 'info'

export interface AuditItem {
  /** Unique in a report, e.g. "titlelen". */
  id: string
  /** The internal name of the check's category. */
  category: string
  name: string
  status: AuditStatus
  statusText: string
  value: string
  advice: string
}

export interface AuditInput {
  doc: Document
  /** The address as audited (after the tool added a missing scheme). */
  pageUrl: string
  isHttps: boolean
  items: AuditItem[]
}

export interface AuditCategoryCount {
  name: string
  /** Items that are good or info. */
  good: number
  warning: number
  error: number
}

export interface AuditReport {
  score: number
  items: AuditItem[]
  categories: AuditCategoryCount[]
}

export type AuditTranslate = (key: string, params?: Record<string, unknown>) => string

let translate: AuditTranslate = (key) => key

/** Installs the interface's translate function; until then every key stands for itself. */
export function setAuditTranslator(fn: AuditTranslate): void {
  translate = fn
}

export function auditText(key: string, params?: Record<string, unknown>): string {
  return translate(key, params)
}

// Shown when the language file has no status texts, so an item never shows a bare key.
const STATUS_FALLBACK: Record<AuditStatus, string> = { good: '良好', warning: '警告', error: '错误', info: '提示' }

export function statusText(status: AuditStatus): string {
  const key = `deepAudit.status.${status}`
  const text = translate(key)
  return text === key ? STATUS_FALLBACK[status] : text
}

export function makeAuditItem(
  id: string,
  category: string,
  name: string,
  status: AuditStatus,
  value: string,
  advice = '',
): AuditItem {
  return { id, category, name, status, statusText: statusText(status), value, advice }
}

const WEIGHT: Record<AuditStatus, number> = { error: 3, warning: 1, good: 0, info: 0 }

/** Errors weigh three times a warning; an audit with nothing to find scores 100. */
export function scoreAuditItems(items: AuditItem[]): AuditReport {
  const penalty = items.reduce((sum, item) => sum + WEIGHT[item.status], 0)
  const divisor = items.length * 1.2
  const raw = divisor === 0 ? 100 : 100 - (penalty / divisor) * 100
  const score = Math.min(100, Math.max(0, Math.floor(raw + 0.5)))
  const categories: AuditCategoryCount[] = []
  const byName = new Map<string, AuditCategoryCount>()
  for (const item of items) {
    let entry = byName.get(item.category)
    if (!entry) {
      entry = { name: item.category, good: 0, warning: 0, error: 0 }
      byName.set(item.category, entry)
      categories.push(entry)
    }
    if (item.status === 'warning') entry.warning++
    else if (item.status === 'error') entry.error++
    else entry.good++
  }
  return { score, items, categories }
}

function isCjkWide(code: number): boolean {
  return (
    (code >= 0x4e00 && code <= 0x9fff) ||
    (code >= 0x3400 && code <= 0x4dbf) ||
    (code >= 0x3000 && code <= 0x303f) ||
    (code >= 0xff00 && code <= 0xffef)
  )
}

/** Estimated display width in pixels of a snippet text, character by character. */
export function pixelWidth(text: string): number {
  let width = 0
  for (const ch of text) {
    const code = ch.codePointAt(0) ?? 0
    if (isCjkWide(code)) width += 14
    else if (ch >= 'A' && ch <= 'Z') width += 9
    else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) width += 7.5
    else if (ch === ' ') width += 4
    else width += 7
  }
  return Math.round(width)
}

/** What a group function works with: its texts by short key and a way to add items. */
export interface CheckGroup {
  input: AuditInput
  doc: Document
  /** Display name: deepAudit.<subgroup>.name.<key>. */
  n(key: string): string
  /** Value text: deepAudit.<subgroup>.v.<key>. */
  v(key: string, params?: Record<string, unknown>): string
  /** Advice text: deepAudit.<subgroup>.advice.<key>. */
  a(key: string, params?: Record<string, unknown>): string
  add(id: string, name: string, status: AuditStatus, value: string, advice?: string): void
}

export function checkGroup(input: AuditInput, category: string, subgroup: string): CheckGroup {
  const prefix = `deepAudit.${subgroup}`
  return {
    input,
    doc: input.doc,
    n: (key) => translate(`${prefix}.name.${key}`),
    v: (key, params) => translate(`${prefix}.v.${key}`, params),
    a: (key, params) => translate(`${prefix}.advice.${key}`, params),
    add: (id, name, status, value, advice = '') => {
      input.items.push(makeAuditItem(id, category, name, status, value, advice))
    },
  }
}

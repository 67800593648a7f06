// What the deep-audit tool does around the engine: the address it audits, fetching the page
// through the analysis wrapper, and the filters of the report.
import { analyzePage } from '../../../app/analysisWrappers'
import { translate } from '../../../app/localeLoader'
import { AUDIT_CATEGORIES, type AuditItem } from './deepAuditEngine'

export type StatusFilter = 'all' | 'error' | 'warning' | 'good'

/** The trimmed input with "https://" in front when it names no http or https scheme; "" stays "". */
export function auditAddress(input: string): string {
  const trimmed = input.trim()
  if (trimmed === '') return ''
  return /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`
}

/** The page's source as the back end fetched it, which the audit reads. */
export async function auditSource(url: string): Promise<string> {
  const analysis = await analyzePage(url)
  if (!analysis.html_source) throw new Error(translate('deepAudit.daNoSource'))
  return analysis.html_source
}

/** A failure as the tool shows it: a text as it is, an error object as "Error: message". */
export function failureText(error: unknown): string {
  return typeof error === 'string' ? error : String(error)
}

function matchesStatus(item: AuditItem, filter: StatusFilter): boolean {
  if (filter === 'all') return true
  if (filter === 'good') return item.status === 'good' || item.status === 'info'
  return item.status === filter
}

export function filterAuditItems(
  items: AuditItem[],
  filter: { category: string | null; status: StatusFilter; search: string },
): AuditItem[] {
  const needle = filter.search.trim().toLowerCase()
  return items.filter(
    (item) =>
      (filter.category === null || item.category === filter.category) &&
      matchesStatus(item, filter.status) &&
      (needle === '' || [item.name, item.value, item.advice].some((text) => text.toLowerCase().includes(needle))),
  )
}

export interface AuditGroup {
  category: string
  items: AuditItem[]
}

/** Items grouped by category, in the order each category first appears. */
export function groupAuditItems(items: AuditItem[]): AuditGroup[] {
  const groups = new Map<string, AuditItem[]>()
  for (const item of items) {
    const list = groups.get(item.category)
    if (list) list.push(item)
    else groups.set(item.category, [item])
  }
  return [...groups].map(([category, list]) => ({ category, items: list }))
}

/** Icon and label key of a category; a category of no group keeps its own name as label. */
export function categoryLook(name: string): { icon: string; labelKey: string | null } {
  const category = AUDIT_CATEGORIES.find((c) => c.name === name)
  return category ? { icon: category.icon, labelKey: `deepAudit.${category.labelKey}` } : { icon: '', labelKey: null }
}

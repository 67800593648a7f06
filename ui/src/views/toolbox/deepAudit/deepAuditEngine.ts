// The deep audit: fourteen groups of checks over a page's HTML source, run in the interface,
// independent of the back end's audit.
import { scoreAuditItems, type AuditInput, type AuditItem, type AuditReport } from './auditFrame'
import { bodyRawText, htmlInner, parseUrl } from './auditDom'
import { capNesting, nextTask, parseHtmlInSlices } from '../../../app/htmlNesting'
import { META_CATEGORY, metaChecks } from './metaChecks'
import { CONTENT_CATEGORY, contentChecks } from './contentChecks'
import { LINK_CATEGORY, linkChecks } from './linkChecks'
import { STRUCTURED_CATEGORY, structuredDataChecks } from './structuredDataChecks'
import { TECH_CATEGORY, techChecks } from './techChecks'
import { IMAGE_CATEGORY, imageChecks } from './imageChecks'
import { SECURITY_CATEGORY, securityChecks } from './securityChecks'
import { URL_CATEGORY, urlChecks } from './urlChecks'
import { DIRECTIVE_CATEGORY, directiveChecks } from './directiveChecks'
import { PAGINATION_CATEGORY, paginationChecks } from './paginationChecks'
import { SCRIPT_CATEGORY, scriptChecks } from './scriptChecks'
import { A11Y_CATEGORY, a11yChecks } from './a11yChecks'
import { HREFLANG_CATEGORY, hreflangChecks } from './hreflangChecks'
import { SITEMAP_CATEGORY, sitemapChecks } from './sitemapChecks'

export * from './auditFrame'

export interface AuditCategory {
  /** Internal name, kept in every item. */
  name: string
  /** Label key in the deepAudit group. */
  labelKey: string
  icon: string
  /** Adds the group's items; a group with long steps is a generator that pauses between them. */
  run: (input: AuditInput) => void | Iterable<void>
}

/** The groups in the order they run; the first item of an id wins. */
export const AUDIT_CATEGORIES: readonly AuditCategory[] = [
  { name: META_CATEGORY, labelKey: 'catMeta', icon: '🔤', run: metaChecks },
  { name: CONTENT_CATEGORY, labelKey: 'catContent', icon: '📝', run: contentChecks },
  { name: LINK_CATEGORY, labelKey: 'catLink', icon: '🔗', run: linkChecks },
  { name: STRUCTURED_CATEGORY, labelKey: 'catStructured', icon: '🧩', run: structuredDataChecks },
  { name: TECH_CATEGORY, labelKey: 'catTech', icon: '⚙️', run: techChecks },
  { name: IMAGE_CATEGORY, labelKey: 'catImage', icon: '🖼️', run: imageChecks },
  { name: SECURITY_CATEGORY, labelKey: 'catSecurity', icon: '🔒', run: securityChecks },
  { name: URL_CATEGORY, labelKey: 'catUrl', icon: '🏷️', run: urlChecks },
  { name: DIRECTIVE_CATEGORY, labelKey: 'catDirective', icon: '🤖', run: directiveChecks },
  { name: PAGINATION_CATEGORY, labelKey: 'catPagination', icon: '📄', run: paginationChecks },
  { name: SCRIPT_CATEGORY, labelKey: 'catJs', icon: '📜', run: scriptChecks },
  { name: A11Y_CATEGORY, labelKey: 'catA11y', icon: '♿', run: a11yChecks },
  { name: HREFLANG_CATEGORY, labelKey: 'catHreflang', icon: '🌐', run: hreflangChecks },
  { name: SITEMAP_CATEGORY, labelKey: 'catSitemaps', icon: '🗺️', run: sitemapChecks },
]

export function dedupeAuditItems(items: AuditItem[]): AuditItem[] {
  const seen = new Set<string>()
  return items.filter((item) => {
    if (seen.has(item.id)) return false
    seen.add(item.id)
    return true
  })
}

function auditInput(doc: Document, pageUrl: string): AuditInput {
  return { doc, pageUrl, isHttps: parseUrl(pageUrl)?.protocol === 'https:', items: [] }
}

export function runDeepAudit(html: string, pageUrl: string): AuditReport {
  return auditDocument(new DOMParser().parseFromString(capNesting(html), 'text/html'), pageUrl)
}

/** The report of a parsed page, every group run to its end at once. */
export function auditDocument(doc: Document, pageUrl: string): AuditReport {
  const input = auditInput(doc, pageUrl)
  for (const category of AUDIT_CATEGORIES) {
    const steps = category.run(input)
    if (steps) for (const _ of steps) continue
  }
  return scoreAuditItems(dedupeAuditItems(input.items))
}

/**
 * The report of runDeepAudit, built in slices: the parse in pieces, then each group of checks in a
 * task of its own, and the long groups in several, so a large page never holds the window for the
 * whole audit. Null once `stillWanted` says no (a newer audit has begun), without running the
 * groups that are left.
 */
export async function runDeepAuditInSlices(
  html: string,
  pageUrl: string,
  stillWanted: () => boolean = () => true,
  pause: () => Promise<void> = nextTask,
): Promise<AuditReport | null> {
  await pause()
  if (!stillWanted()) return null
  const doc = await parseHtmlInSlices(html, stillWanted, pause)
  return doc === null ? null : auditDocumentInSlices(doc, pageUrl, stillWanted, pause)
}

/** The report of auditDocument, with a pause before each group and wherever a group makes one. */
export async function auditDocumentInSlices(
  doc: Document,
  pageUrl: string,
  stillWanted: () => boolean = () => true,
  pause: () => Promise<void> = nextTask,
): Promise<AuditReport | null> {
  // The page written out and its text, which several groups read, each in a task of its own.
  for (const prepare of [htmlInner, bodyRawText]) {
    await pause()
    if (!stillWanted()) return null
    prepare(doc)
  }
  const input = auditInput(doc, pageUrl)
  for (const category of AUDIT_CATEGORIES) {
    await pause()
    if (!stillWanted()) return null
    const steps = category.run(input)
    if (steps) for (const _ of steps) {
      await pause()
      if (!stillWanted()) return null
    }
  }
  return scoreAuditItems(dedupeAuditItems(input.items))
}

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
  run: (input: AuditInput) => void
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
  const input = auditInput(new DOMParser().parseFromString(capNesting(html), 'text/html'), pageUrl)
  for (const category of AUDIT_CATEGORIES) category.run(input)
  return scoreAuditItems(dedupeAuditItems(input.items))
}

/**
 * The report of runDeepAudit, built in slices: the parse in pieces, then each group of checks in a
 * task of its own, so a large page never holds the window for the whole audit. Null once `stillWanted`
 * says no (a newer audit has begun), without running the groups that are left.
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
  if (doc === null) return null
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
    category.run(input)
  }
  return scoreAuditItems(dedupeAuditItems(input.items))
}

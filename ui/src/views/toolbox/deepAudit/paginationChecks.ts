// Pagination: rel prev/next, the canonical of a paginated page, page parameters and patterns in
// the address, view-all pages, infinite scrolling and item lists.
import { checkGroup, type AuditInput, type CheckGroup } from './auditFrame'
import { all, attr, pageHref, parseUrl, resolveUrl } from './auditDom'

export const PAGINATION_CATEGORY = '分页'

export function paginationChecks(input: AuditInput): void {
  const g = checkGroup(input, PAGINATION_CATEGORY, 'pagination')
  const { doc } = g
  const prev = doc.querySelector('link[rel="prev"]')
  const next = doc.querySelector('link[rel="next"]')
  const paginated = prev !== null || next !== null
  const canonical = doc.querySelector('link[rel="canonical"]')

  if (paginated) g.add('page-rel', g.n('status'), 'info', g.v('usesRel'))
  else g.add('page-rel', g.n('status'), 'good', g.v('noRel'))
  for (const [id, name, link, advice] of [
    ['page-prev', 'rel=prev', prev, 'prev'],
    ['page-next', 'rel=next', next, 'next'],
  ] as const) {
    if (link) g.add(id, name, 'good', attr(link, 'href'))
    else if (paginated) g.add(id, name, 'warning', g.v('missing'), g.a(advice))
    else g.add(id, name, 'good', g.v('notApplicable'))
  }
  canonicalCheck(g, paginated, canonical)
  addressChecks(g, paginated, canonical)
  contentChecks(g)
}

function canonicalCheck(g: CheckGroup, paginated: boolean, canonical: Element | null): void {
  if (!paginated) {
    g.add('page-canonical', g.n('canonical'), 'info', g.v('notApplicable'))
    return
  }
  if (!canonical) {
    g.add('page-canonical', g.n('canonical'), 'warning', g.v('missing'))
    return
  }
  const resolved = resolveUrl(attr(canonical, 'href'), g.input.pageUrl)
  if (!resolved) g.add('page-canonical', g.n('canonical'), 'warning', g.v('unparseable'))
  else if (resolved.href === pageHref(g.input.pageUrl)) g.add('page-canonical', g.n('canonicalSelf'), 'good', g.v('currentPage'))
  else g.add('page-canonical', g.n('canonical'), 'warning', g.v('pointsTo', { url: resolved.href }), g.a('canonical'))
}

function addressChecks(g: CheckGroup, paginated: boolean, canonical: Element | null): void {
  const pageUrl = g.input.pageUrl
  const url = parseUrl(pageUrl)
  if (!url) g.add('page-url-param', g.n('urlParam'), 'info', g.v('unparseable'))
  else {
    const page = url.searchParams.get('page') || url.searchParams.get('p') || url.searchParams.get('pg') || ''
    if (page !== '') g.add('page-url-param', g.n('urlParam'), 'info', `?page=${page}`)
    else g.add('page-url-param', g.n('urlParam'), 'good', g.v('none'))
  }

  if (/\/page\/\d|\/p\d|\?page=\d|&page=\d/.test(pageUrl)) {
    if (paginated) g.add('page-url-pattern', g.n('urlFeature'), 'good', g.v('marked'))
    else g.add('page-url-pattern', g.n('urlSuspected'), 'info', g.v('urlNoRel'))
  } else g.add('page-url-pattern', g.n('urlFeature'), 'good', g.v('noFeature'))

  const viewAllRef = g.doc.querySelector('a[rel="canonical"], link[href*="view-all"], link[href*="viewall"]') !== null
  if (viewAllRef || /view-all|viewall|全部|all/i.test(pageUrl))
    g.add('page-viewall', g.n('viewAll'), 'info', g.v(viewAllRef ? 'hasRef' : 'urlKeyword'))
  else if (paginated) g.add('page-viewall', g.n('viewAll'), 'info', g.v('notDetected'), g.a('viewAll'))
  else g.add('page-viewall', g.n('viewAll'), 'good', g.v('notApplicable'))

  if (/page\/1|p=1|pg=1|page=1/.test(pageUrl)) g.add('page-first', g.n('firstPage'), 'info', g.v('page1Ref'), g.a('firstPage'))
  else g.add('page-first', g.n('firstPage'), 'good', g.v('noPage1'))

  if (paginated && canonical) g.add('page-noindex', g.n('index'), 'info', g.v('indexable'), g.a('index'))
  else g.add('page-noindex', g.n('index'), 'good', g.v('notApplicable'))
}

function isItemList(text: string): boolean {
  try {
    const data: unknown = JSON.parse(text)
    if (data === null || typeof data !== 'object' || Array.isArray(data)) return false
    const record = data as Record<string, unknown>
    return record['@type'] === 'ItemList' || 'itemListElement' in record
  } catch {
    return false
  }
}

/** Signs of content loaded while scrolling, including "scroll" followed anywhere later by "load". */
function loadsOnScroll(text: string): boolean {
  if (/IntersectionObserver|infiniteScroll|loadMore|scrollBottom/i.test(text)) return true
  const lower = text.toLowerCase()
  const scroll = lower.indexOf('scroll')
  return scroll >= 0 && lower.includes('load', scroll + 6)
}

function contentChecks(g: CheckGroup): void {
  const { doc } = g
  const scriptTexts = all(doc, 'script').map((s) => s.textContent ?? '')
  if (scriptTexts.some(loadsOnScroll))
    g.add('page-infinite', g.n('infiniteScroll'), 'warning', g.v('detected'), g.a('infiniteScroll'))
  else g.add('page-infinite', g.n('infiniteScroll'), 'good', g.v('notUsed'))

  const pageLinks = all(doc, 'a[href]').filter((a) => /\?page=\d|&page=\d|\/page\/\d/.test(attr(a, 'href'))).length
  if (pageLinks > 0) g.add('page-links', g.n('linkCount'), 'info', g.v('count', { n: pageLinks }))
  else g.add('page-links', g.n('linkCount'), 'good', g.v('none'))

  const crumbs = all(doc, '[class*="breadcrumb"], [class*="bread-crumb"], nav[aria-label*="breadcrumb"]')
  if (crumbs.length === 0) g.add('page-breadcrumb', g.n('breadcrumb'), 'good', g.v('noBreadcrumb'))
  else if (crumbs.some((el) => /\d\/\d/.test(el.textContent ?? ''))) g.add('page-breadcrumb', g.n('breadcrumb'), 'info', g.v('detected'))
  else g.add('page-breadcrumb', g.n('breadcrumb'), 'good', g.v('none'))

  if (scriptTexts.some(isItemList)) g.add('page-schema', g.n('schema'), 'good', g.v('itemListMarked'))
  else g.add('page-schema', g.n('schema'), 'info', g.v('none'), g.a('schema'))
}

// Sitemaps as far as one page tells: references to an XML or HTML sitemap, whether the page is a
// sitemap itself, and modification dates. The sitemap files are not fetched, so most items are
// fixed notices.
import { checkGroup, type AuditInput } from './auditFrame'
import { all, attr, parseUrl } from './auditDom'

export const SITEMAP_CATEGORY = 'Sitemaps'

export function sitemapChecks(input: AuditInput): void {
  const g = checkGroup(input, SITEMAP_CATEGORY, 'sitemap')
  const { doc } = g
  const pageUrl = input.pageUrl

  const xmlRef = all(doc, 'a[href*="sitemap"], link[rel="sitemap"]').find((el) => /\.xml$/i.test(attr(el, 'href')))
  if (xmlRef) g.add('sm-link', g.n('link'), 'good', attr(xmlRef, 'href'))
  else g.add('sm-link', g.n('link'), 'info', g.v('notReferenced'), g.a('link'))

  g.add('sm-robots', 'Robots.txt Sitemap', 'info', g.v('robotsNotChecked'), g.a('robots'))

  if (/sitemap\.xml/i.test(pageUrl)) g.add('sm-self', g.n('isSitemap'), 'info', g.v('yes'))
  else g.add('sm-self', g.n('isSitemap'), 'good', g.v('no'))

  const htmlSitemaps = all(doc, 'a[href]').filter((a) => {
    const href = attr(a, 'href')
    const text = a.textContent ?? ''
    const named =
      href.toLowerCase().includes('sitemap') ||
      text.toLowerCase().includes('sitemap') ||
      text.includes('站点地图') ||
      text.includes('网站地图')
    return named && !href.toLowerCase().includes('.xml')
  }).length
  if (htmlSitemaps > 0) g.add('sm-html', g.n('htmlLink'), 'good', g.v('count', { n: htmlSitemaps }), g.a('htmlLink'))
  else g.add('sm-html', g.n('htmlLink'), 'info', g.v('notFound'), g.a('htmlSitemap'))

  const url = parseUrl(pageUrl)
  if (!url) g.add('sm-orphan', g.n('orphan'), 'info', g.v('undetectable'))
  else if (url.pathname === '/' || url.pathname === '') g.add('sm-orphan', g.n('orphan'), 'good', g.v('homeNotOrphan'))
  else g.add('sm-orphan', g.n('orphan'), 'info', g.v('confirmIndexed'), g.a('orphan'))

  const lastModified = doc.querySelector('meta[name="last-modified"], meta[http-equiv="last-modified"]')
  if (lastModified) g.add('sm-lastmod', g.n('lastMod'), 'good', attr(lastModified, 'content'))
  else if (doc.querySelector('time[datetime], meta[property="article:modified_time"]'))
    g.add('sm-lastmod', g.n('lastMod'), 'good', g.v('hasArticleDates'))
  else g.add('sm-lastmod', g.n('lastMod'), 'info', g.v('notDeclared'), g.a('lastMod'))

  g.add('sm-dynamic', g.n('dynamic'), 'info', g.v('undetectable'), g.a('dynamic'))
  if (/sitemap.?index/i.test(pageUrl)) g.add('sm-index', 'Sitemap Index', 'info', g.v('maybeIndex'))
  else g.add('sm-index', 'Sitemap Index', 'info', g.v('notApplicable'))
  g.add('sm-split', g.n('split'), 'info', g.v('undetectable'), g.a('split'))
  g.add('sm-priority', g.n('priority'), 'info', g.v('undetectable'), g.a('priority'))
  g.add('sm-frequency', g.n('frequency'), 'info', g.v('undetectable'), g.a('frequency'))
  g.add('sm-media', g.n('media'), 'info', g.v('notDetected'), g.a('media'))
}

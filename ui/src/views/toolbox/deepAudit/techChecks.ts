// Technical matters and performance that show in the markup: document type, page weight, scripts
// and style sheets, resource hints, client-side rendering, fonts and icons. Response headers are
// not seen by the engine, so their items are fixed notices.
import { checkGroup, type AuditInput, type CheckGroup } from './auditFrame'
import { all, attr, bodyRawText, count, htmlInner } from './auditDom'

export const TECH_CATEGORY = '技术'

/** Script hosts of analytics and advertising services, matched in lower case. */
export const ANALYTICS_SCRIPT_HOSTS = [
  'google-analytics.com',
  'googletagmanager.com',
  'connect.facebook.net',
  'hotjar.com',
  'clarity.ms',
  'hm.baidu.com',
]

/** Pauses where a sliced audit may give the window a turn. */
export function* techChecks(input: AuditInput): Generator<void> {
  const g = checkGroup(input, TECH_CATEGORY, 'tech')
  const scripts = all(g.doc, 'script[src]')
  const sheets = all(g.doc, 'link[rel="stylesheet"]')
  documentChecks(g)
  resourceChecks(g, scripts, sheets)
  yield
  renderingChecks(g, scripts, sheets)
}

function documentChecks(g: CheckGroup): void {
  const doctype = g.doc.doctype
  if (doctype?.name === 'html') g.add('doctype', g.n('doctype'), 'good', 'HTML5')
  else g.add('doctype', g.n('doctype'), 'warning', doctype ? doctype.name : g.v('missing'), g.a('doctype'))

  if (g.input.isHttps) g.add('https', 'HTTPS', 'good', g.v('httpsEnabled'))
  else g.add('https', 'HTTPS', 'error', g.v('httpsDisabled'), g.a('httpsMissing'))
  g.add('hsts', 'HSTS Header', 'info', g.v('notDetected'), g.a('hsts'))
  g.add('csp', 'CSP Header', 'info', g.v('notDetected'), g.a('csp'))
  g.add('xframe', 'X-Frame-Options', 'info', g.v('notDetected'), g.a('xframe'))

  const kb = Math.round((htmlInner(g.doc).length / 1024) * 10) / 10
  const size = g.v('kb', { kb: kb.toFixed(1) })
  if (kb > 500) g.add('size', g.n('pageSize'), 'warning', size, g.a('pageSize'))
  else if (kb > 150) g.add('size', g.n('pageSize'), 'info', size)
  else g.add('size', g.n('pageSize'), 'good', size)
}

const isBlocking = (script: Element) => !script.hasAttribute('async') && !script.hasAttribute('defer')

function resourceChecks(g: CheckGroup, scripts: Element[], sheets: Element[]): void {
  const { doc } = g
  const over = (id: string, name: string, n: number, limit: number, advice: string) =>
    g.add(id, g.n(name), n > limit ? 'warning' : 'good', g.v('count', { n }), n > limit && advice !== '' ? g.a(advice) : '')

  over('js', 'js', scripts.length, 30, 'js')
  over('inlinejs', 'inlineJs', count(doc, 'script:not([src])'), 5, 'inlineJs')
  over('blockjs', 'blockingJs', scripts.filter(isBlocking).length, 3, 'blockingJs')
  over('css', 'css', sheets.length, 10, '')
  over('style', 'inlineStyle', count(doc, 'style'), 5, 'inlineStyle')

  const elements = doc.getElementsByTagName('*').length
  g.add('dom', g.n('dom'), elements > 1500 ? 'warning' : 'good', String(elements), elements > 1500 ? g.a('dom') : '')

  const preload = count(doc, 'link[rel="preload"]')
  if (preload > 0) g.add('preload', g.n('preload'), 'good', g.v('count', { n: preload }))
  else g.add('preload', g.n('preload'), 'info', g.v('none'), g.a('preload'))
  const prefetch = count(doc, 'link[rel="prefetch"]')
  if (prefetch > 0) g.add('prefetch', g.n('prefetch'), 'good', g.v('count', { n: prefetch }))
  else g.add('prefetch', g.n('prefetch'), 'info', g.v('none'))
  const preconnect = count(doc, 'link[rel="preconnect"]') + count(doc, 'link[rel="dns-prefetch"]')
  if (preconnect > 0) g.add('preconnect', g.n('preconnect'), 'good', g.v('count', { n: preconnect }))
  else g.add('preconnect', g.n('preconnect'), 'info', g.v('none'), g.a('preconnect'))
}

function renderingChecks(g: CheckGroup, scripts: Element[], sheets: Element[]): void {
  const { doc } = g
  // The body's text, read once per page for the groups that use it.
  const bodyText = (doc.body ? bodyRawText(doc) : '').trim()
  if (bodyText.length < 50 && scripts.length > 3) g.add('csr', g.n('csr'), 'error', g.v('csrIssue'), g.a('csr'))
  else g.add('csr', g.n('csr'), 'good', g.v('ssr'))
  g.add('chunked', g.n('chunked'), 'info', g.v('notApplicable'))

  const thirdParty = scripts.filter((s) => {
    const src = attr(s, 'src').toLowerCase()
    return ANALYTICS_SCRIPT_HOSTS.some((host) => src.includes(host)) || src.includes('fbq')
  }).length
  g.add('3rdparty', g.n('thirdParty'), thirdParty > 3 ? 'warning' : 'good', g.v('count', { n: thirdParty }), thirdParty > 3 ? g.a('thirdParty') : '')

  g.add('cache', g.n('cache'), 'info', g.v('notDetected'), g.a('cache'))
  g.add('compr', g.n('compression'), 'info', g.v('notDetected'), g.a('compression'))

  const blockingCss = sheets.filter((s) => !attr(s, 'media').includes('print')).length
  g.add('blockcss', g.n('blockingCss'), blockingCss > 5 ? 'warning' : 'good', g.v('count', { n: blockingCss }), blockingCss > 5 ? g.a('blockingCss') : '')

  const asyncCount = scripts.filter((s) => s.hasAttribute('async')).length
  const deferCount = scripts.filter((s) => s.hasAttribute('defer')).length
  if (asyncCount + deferCount > 0) g.add('scriptload', g.n('scriptLoad'), 'good', g.v('asyncDefer', { async: asyncCount, defer: deferCount }))
  else if (scripts.length > 5) g.add('scriptload', g.n('scriptLoad'), 'info', g.v('allSync', { n: scripts.length }), g.a('addAsync'))
  else g.add('scriptload', g.n('scriptLoad'), 'good', g.v('noBigScripts'))

  g.add('cls-hint', g.n('cls'), 'info', g.v('clsCheck'), g.a('cls'))
  const hero = doc.querySelector('header img, main img:first-of-type, .hero img, .banner img')
  if (hero) g.add('lcp-hint', g.n('lcp'), 'info', `${g.v('heroImage')}: ${attr(hero, 'src').slice(0, 80)}`, g.a('lcp'))
  else g.add('lcp-hint', g.n('lcp'), 'info', g.v('noHero'))

  const fonts = count(doc, 'link[href*="fonts"], style, link[rel*="font"]')
  if (fonts > 0) g.add('fonts', g.n('fonts'), 'info', g.v('fontRefs', { n: fonts }), g.a('fonts'))
  else g.add('fonts', g.n('fonts'), 'good', g.v('noExternalFonts'))

  if (doc.querySelector('link[media="print"], style[media="print"]')) g.add('printcss', g.n('printCss'), 'good', g.v('yes'))
  else g.add('printcss', g.n('printCss'), 'info', g.v('none'))

  const iconTypes = [
    ...new Set(
      all(doc, 'link[rel*="icon"]').map((link) => {
        const type = link.getAttribute('type') ?? 'default'
        return type.slice(type.lastIndexOf('/') + 1)
      }),
    ),
  ]
  g.add('favtypes', g.n('iconTypes'), 'info', iconTypes.length > 0 ? iconTypes.join(', ') : g.v('none'))
}

// Links: internal and external counts, anchor texts, image links, rel attributes, special schemes,
// links to the page itself and to the home page, and the share of text that is linked.
import { checkGroup, type AuditInput, type CheckGroup } from './auditFrame'
import { all, attr, bodyRawText, collapseWhitespace, count, pageHref, parseUrl, resolveUrl } from './auditDom'

export const LINK_CATEGORY = '链接'

const FILE_LINK = /\.(pdf|doc|docx|xls|xlsx|zip|rar|mp3|mp4)$/i

/** Pauses where a sliced audit may give the window a turn: a long page has thousands of links. */
export function* linkChecks(input: AuditInput): Generator<void> {
  const g = checkGroup(input, LINK_CATEGORY, 'links')
  const anchors = all(g.doc, 'a[href]')
  const hrefs = anchors.map((a) => attr(a, 'href')).filter((href) => href !== '')
  // Each address resolved once against the page; several checks read them.
  const known = new Map<string, URL | null>()
  const resolve: Resolve = (href) => {
    let url = known.get(href)
    if (url === undefined) known.set(href, (url = resolveUrl(href, input.pageUrl)))
    return url
  }
  countChecks(g, hrefs, resolve)
  yield
  anchorChecks(g, anchors)
  yield
  relChecks(g, anchors)
  schemeChecks(g, anchors, hrefs, resolve)
  yield
  targetChecks(g, anchors, hrefs, resolve)
}

type Resolve = (href: string) => URL | null

function countChecks(g: CheckGroup, hrefs: string[], resolve: Resolve): void {
  const page = parseUrl(g.input.pageUrl)
  const internal = hrefs.filter((href) => {
    const resolved = resolve(href)
    if (!resolved) return href.startsWith('/') || !href.startsWith('http')
    return resolved.host === page?.host
  })
  const external = externalHrefs(g, hrefs, resolve)
  const domains = new Set<string>()
  for (const href of external) {
    const host = parseUrl(href)?.hostname ?? ''
    if (host !== '') domains.add(host)
  }
  if (internal.length > 0) g.add('ilinks', g.n('internal'), 'good', g.v('count', { n: internal.length }))
  else g.add('ilinks', g.n('internal'), 'warning', g.v('count', { n: 0 }), g.a('noInternal'))
  const many = external.length > 30
  g.add('xlinks', g.n('external'), many ? 'warning' : 'good', g.v('count', { n: external.length }), many ? g.a('extMany') : '')
  g.add('extdomains', g.n('extDomains'), domains.size > 10 ? 'info' : 'good', g.v('count', { n: domains.size }))
}

/** Links whose resolved host is not the page's; one that cannot be resolved is not external. */
function externalHrefs(g: CheckGroup, hrefs: string[], resolve: Resolve): string[] {
  const page = parseUrl(g.input.pageUrl)
  return hrefs.filter((href) => {
    const resolved = resolve(href)
    return resolved !== null && resolved.host !== page?.host
  })
}

function anchorChecks(g: CheckGroup, anchors: Element[]): void {
  const texts = anchors.map((a) => (a.textContent ?? '').trim())
  const empty = anchors.filter((a, i) => texts[i] === '' && a.querySelector('img') === null).length
  if (empty > 0) g.add('anchor', g.n('emptyAnchor'), 'warning', g.v('count', { n: empty }), g.a('anchorText'))
  else g.add('anchor', g.n('anchor'), 'good', g.v('anchorGood'))

  const imageLinks = anchors.filter((a) => a.querySelector('img') !== null)
  const withoutAlt = imageLinks.filter((a) => attr(a.querySelector('img'), 'alt').trim() === '').length
  if (withoutAlt > 0) g.add('imglink', g.n('imgLinkAlt'), 'warning', `${withoutAlt}/${imageLinks.length}`, g.a('imgAlt'))
  else if (imageLinks.length > 0) g.add('imglink', g.n('imgLinkAlt'), 'good', g.v('imgAltGood', { n: imageLinks.length }))
  else g.add('imglink', g.n('imgLinkAlt'), 'good', g.v('noImgLink'))

  const uses = new Map<string, number>()
  for (const text of texts) if (text !== '') uses.set(text, (uses.get(text) ?? 0) + 1)
  const overused = [...uses].filter(([, n]) => n > 8).map(([text]) => `"${text.slice(0, 20)}"`)
  if (overused.length > 0) g.add('anchorDup', g.n('anchorOverused'), 'warning', overused.join(', '), g.a('anchorOverused'))
  else g.add('anchorDup', g.n('anchorDiversity'), 'good', g.v('normal'))
}

function relChecks(g: CheckGroup, anchors: Element[]): void {
  const withRel = (word: string) => anchors.filter((a) => attr(a, 'rel').includes(word)).length
  g.add('nofollow', g.n('nofollow'), 'info', g.v('count', { n: withRel('nofollow') }))
  const ugc = withRel('ugc')
  if (ugc > 0) g.add('ugc', 'Rel UGC', 'good', g.v('count', { n: ugc }), g.a('ugc'))
  else g.add('ugc', 'Rel UGC', 'info', g.v('notUsed'))
  const sponsored = withRel('sponsored')
  if (sponsored > 0) g.add('spon', 'Rel Sponsored', 'good', g.v('count', { n: sponsored }))
  else g.add('spon', 'Rel Sponsored', 'info', g.v('notUsed'))

  const blank = anchors.filter((a) => attr(a, 'target') === '_blank')
  const unprotected = blank.filter((a) => !attr(a, 'rel').includes('noopener')).length
  if (unprotected > 0) g.add('blank', 'Blank+Noopener', 'warning', g.v('blankMissing', { n: unprotected }), g.a('blankNoopener'))
  else if (blank.length > 0) g.add('blank', 'Blank+Noopener', 'good', g.v('blankConfigured', { n: blank.length }))
  else g.add('blank', 'Blank+Noopener', 'good', g.v('none'))
}

function schemeChecks(g: CheckGroup, anchors: Element[], hrefs: string[], resolve: Resolve): void {
  const rawHrefs = anchors.map((a) => attr(a, 'href'))
  const emptyHrefs = rawHrefs.filter((href) => href === '' || href === '#').length
  if (emptyHrefs > 0) g.add('emptyhref', g.n('emptyHref'), 'warning', g.v('count', { n: emptyHrefs }), g.a('emptyHref'))
  else g.add('emptyhref', g.n('emptyHref'), 'good', g.v('none'))

  const files = rawHrefs.filter((href) => FILE_LINK.test(href))
  if (files.length > 0) g.add('extfile', g.n('fileLink'), 'info', g.v('count', { n: files.length }), files.join(', ').slice(0, 80))
  else g.add('extfile', g.n('fileLink'), 'good', g.v('none'))

  const actions = count(g.doc, 'form[action]')
  if (actions > 0) g.add('formaction', g.n('formAction'), 'info', g.v('count', { n: actions }))
  else g.add('formaction', g.n('formAction'), 'good', g.v('none'))

  const startingWith = (prefix: string) => rawHrefs.filter((href) => href.startsWith(prefix)).length
  const js = startingWith('javascript:')
  if (js > 0) g.add('jslink', g.n('jsLink'), 'warning', g.v('count', { n: js }), g.a('jsLink'))
  else g.add('jslink', g.n('jsLink'), 'good', g.v('none'))
  const mail = startingWith('mailto:')
  g.add('mailto', g.n('mailto'), mail > 0 ? 'info' : 'good', mail > 0 ? g.v('count', { n: mail }) : g.v('none'))
  const tel = startingWith('tel:')
  g.add('tellink', g.n('tel'), tel > 0 ? 'info' : 'good', tel > 0 ? g.v('count', { n: tel }) : g.v('none'))

  const plain = externalHrefs(g, hrefs, resolve).filter((href) => href.startsWith('http://')).length
  if (plain > 0) g.add('plainhttp', g.n('httpExt'), 'warning', g.v('count', { n: plain }), g.a('httpExt'))
  else g.add('plainhttp', g.n('httpExt'), 'good', g.v('allHttps'))
}

function targetChecks(g: CheckGroup, anchors: Element[], hrefs: string[], resolve: Resolve): void {
  const pageUrl = g.input.pageUrl
  const page = parseUrl(pageUrl)
  const resolved = anchors.map((a) => resolve(attr(a, 'href')))

  const pageNoFragment = pageHref(pageUrl).split('#')[0]
  const samePage = resolved.filter((url) => url !== null && url.href.split('#')[0] === pageNoFragment).length
  g.add('samepagelink', g.n('samePageAnchor'), samePage > 3 ? 'info' : 'good', g.v('count', { n: samePage }))

  const home = resolved.filter((url) => url !== null && (url.pathname === '/' || url.pathname === '')).length
  g.add('homelinks', g.n('homeLinks'), 'info', g.v('count', { n: home }))

  if (!page) g.add('otherhost', g.n('crossSubdomain'), 'good', g.v('none'))
  else {
    const other = anchors.filter(
      (a, i) => resolved[i] !== null && resolved[i]!.host !== page.host && !attr(a, 'href').startsWith('http'),
    ).length
    if (other > 0) g.add('otherhost', g.n('crossSubdomain'), 'info', g.v('count', { n: other }))
    else g.add('otherhost', g.n('crossSubdomain'), 'good', g.v('none'))
  }

  const total = hrefs.length
  g.add('totallink', g.n('totalLinks'), total > 150 ? 'warning' : 'good', g.v('count', { n: total }), total > 150 ? g.a('totalLinks') : '')

  const bodyText = collapseWhitespace(bodyRawText(g.doc))
  const linked = anchors.reduce((sum, a) => sum + (a.textContent ?? '').trim().length, 0)
  const ratio = bodyText.length === 0 ? 0 : linked / bodyText.length
  const ratioValue = g.v('ratio', { r: (ratio * 100).toFixed(0) })
  g.add('linkratio', g.n('linkRatio'), ratio > 0.5 ? 'warning' : 'good', ratioValue, ratio > 0.5 ? g.a('linkRatio') : '')

  const nav = g.doc.querySelector('nav, [role="navigation"], header, .nav, .menu, .navbar')
  if (!nav) g.add('navlink', g.n('navLinks'), 'info', g.v('noNav'))
  else {
    const navLinks = count(nav, 'a[href]')
    if (navLinks > 30) g.add('navlink', g.n('navLinks'), 'info', g.v('count', { n: navLinks }), g.a('navLinks'))
    else g.add('navlink', g.n('navLinks'), 'good', g.v('count', { n: navLinks }))
  }
}

// Meta and headers: title, description, canonical, robots, viewport, charset, icons, Open Graph,
// Twitter cards, hreflang alternates, AMP, keywords, refresh and indexability.
import { checkGroup, pixelWidth, type AuditInput, type CheckGroup } from './auditFrame'
import { all, attr, contentOf, count, metaNamed, refersToPage, robotsContent } from './auditDom'

export const META_CATEGORY = 'Meta 与头部'

const ROBOTS_RESTRICTIONS = ['noarchive', 'nosnippet', 'notranslate', 'noimageindex', 'noodp', 'noydir', 'nocache', 'noimagesearch']
const TWITTER_CARDS = ['summary', 'summary_large_image', 'app', 'player']
const HREFLANG_CORRECTIONS: Record<string, string> = { 'en-UK': 'en-GB', 'en-us': 'en-US', 'zh-cn': 'zh-CN' }

export function metaChecks(input: AuditInput): void {
  const g = checkGroup(input, META_CATEGORY, 'meta')
  titleChecks(g)
  descriptionChecks(g)
  canonicalChecks(g)
  robotsChecks(g)
  headChecks(g)
  openGraphChecks(g)
  twitterChecks(g)
  hreflangChecks(g)
  miscChecks(g)
}

function titleChecks(g: CheckGroup): void {
  const { doc } = g
  const title = (doc.querySelector('title')?.textContent ?? '').trim()
  const titles = count(doc, 'title')
  if (title === '') g.add('title', g.n('title'), 'error', g.v('missing'), g.a('titleMissing'))
  if (titles > 1) g.add('multititle', g.n('multiTitle'), 'error', g.v('count', { n: titles }), g.a('multiTitle'))
  else if (title !== '') g.add('multititle', g.n('titleCount'), 'good', g.v('count', { n: 1 }))
  if (title === '') return
  const length = title.length
  if (length < 15) g.add('titlelen', g.n('titleLength'), 'warning', g.v('charCount', { n: length }), g.a('titleTooShort'))
  else if (length > 65) g.add('titlelen', g.n('titleLength'), 'warning', g.v('charCount', { n: length }), g.a('titleTooLong'))
  else g.add('titlelen', g.n('titleLength'), 'good', g.v('charCount', { n: length }))
  const width = pixelWidth(title)
  if (width > 600) g.add('titlepw', g.n('titlePixelWidth'), 'warning', g.v('px', { n: width }), g.a('titlePixelWidth'))
  else g.add('titlepw', g.n('titlePixelWidth'), 'good', g.v('px', { n: width }))
}

function descriptionChecks(g: CheckGroup): void {
  const { doc } = g
  const desc = attr(metaNamed(doc, 'description')[0], 'content').trim()
  if (desc === '') {
    g.add('desc', g.n('desc'), 'error', g.v('missing'), g.a('descMissing'))
    return
  }
  const descs = metaNamed(doc, 'description').length
  if (descs > 1) g.add('multidesc', g.n('multiDesc'), 'warning', g.v('count', { n: descs }))
  else g.add('multidesc', g.n('descUnique'), 'good', g.v('count', { n: 1 }))
  const length = desc.length
  if (length < 50) g.add('desclen', g.n('descLength'), 'warning', g.v('charCount', { n: length }), g.a('descTooShort'))
  else if (length > 165) g.add('desclen', g.n('descLength'), 'warning', g.v('charCount', { n: length }), g.a('descTooLong'))
  else g.add('desclen', g.n('descLength'), 'good', g.v('charCount', { n: length }))
  const width = pixelWidth(desc)
  if (width > 920) g.add('descpw', g.n('descPixelWidth'), 'warning', g.v('px', { n: width }), g.a('descPixelWidth'))
  else g.add('descpw', g.n('descPixelWidth'), 'good', g.v('px', { n: width }))
}

function canonicalChecks(g: CheckGroup): void {
  const canonicals = all(g.doc, 'link[rel="canonical"]')
  const href = attr(canonicals[0], 'href')
  if (canonicals.length === 0) g.add('canonical', g.n('canonical'), 'warning', g.v('missing'), g.a('canonicalMissing'))
  else if (canonicals.length > 1)
    g.add('canonical', g.n('canonicalConflict'), 'error', g.v('count', { n: canonicals.length }), g.a('canonicalConflict'))
  else if (refersToPage(href, g.input.pageUrl)) g.add('canonical', g.n('canonicalSelf'), 'good', g.v('selfReferenced'))
  else g.add('canonical', g.n('canonicalOther'), 'info', href, g.a('canonicalOther'))

  if (canonicals.length === 0) g.add('canonical-rel', g.n('canonicalRel'), 'info', g.v('notExist'))
  else if (/^https?:\/\//i.test(href)) g.add('canonical-rel', g.n('canonicalRel'), 'good', g.v('absoluteUrl'))
  else g.add('canonical-rel', g.n('canonicalRelPath'), 'warning', href, g.a('useAbsoluteUrl'))

  if (canonicals.length === 0) g.add('canonical-hash', g.n('canonicalHash'), 'info', g.v('notExist'))
  else if (href.includes('#')) g.add('canonical-hash', g.n('canonicalHasHash'), 'warning', href, g.a('noFragment'))
  else g.add('canonical-hash', g.n('canonicalNoHash'), 'good', '')
}

function robotsChecks(g: CheckGroup): void {
  const robots = robotsContent(g.doc)
  if (robots.includes('noindex')) g.add('robots', g.n('robotsIndex'), 'error', 'noindex', g.a('robotsNoindex'))
  else if (robots.includes('nofollow')) g.add('robots', g.n('robotsFollow'), 'warning', 'nofollow', g.a('robotsNofollow'))
  else if (robots.includes('none')) g.add('robots', g.n('robots'), 'error', 'none', g.a('robotsNone'))
  else if (robots !== '') g.add('robots', g.n('robots'), 'good', robots)
  else g.add('robots', g.n('robots'), 'good', g.v('defaultIndexable'))

  for (const directive of ROBOTS_RESTRICTIONS) {
    const restricted = robots.includes(directive)
    g.add(`robots-${directive}`, `Robots: ${directive}`, restricted ? 'info' : 'good', g.v(restricted ? 'restricted' : 'notRestricted'))
  }
  const snippet = /max-snippet:\s*(\d+)/i.exec(robots)
  if (snippet) g.add('robots-snippet', 'Robots: max-snippet', 'info', g.v('charCount', { n: snippet[1] }))
  else g.add('robots-snippet', 'Robots: max-snippet', 'good', g.v('notRestricted'))
  const preview = robots.includes('max-image-preview')
  g.add('robots-imgpreview', 'Robots: max-image-preview', preview ? 'info' : 'good', g.v(preview ? 'restricted' : 'notRestricted'))
}

function headChecks(g: CheckGroup): void {
  const { doc } = g
  const viewport = doc.querySelector('meta[name="viewport"]')
  if (viewport) g.add('viewport', g.n('viewport'), 'good', attr(viewport, 'content'))
  else g.add('viewport', g.n('viewport'), 'error', g.v('missing'), g.a('viewportMissing'))

  const charset = doc.querySelector('meta[charset]')
  const httpEquiv = doc.querySelector('meta[http-equiv="Content-Type"]')
  if (charset) g.add('charset', g.n('charset'), 'good', attr(charset, 'charset'))
  else if (httpEquiv) {
    const declared = /charset=(\S+)/i.exec(attr(httpEquiv, 'content'))
    g.add('charset', g.n('charset'), 'info', declared ? declared[1] : g.v('httpDeclared'))
  } else g.add('charset', g.n('charset'), 'error', g.v('missing'), g.a('charsetMissing'))

  const lang = attr(doc.documentElement, 'lang')
  if (lang !== '') g.add('lang', g.n('lang'), 'good', lang)
  else g.add('lang', g.n('lang'), 'error', g.v('missing'), g.a('langMissing'))

  const icon = doc.querySelector('link[rel~="icon"], link[rel="shortcut icon"]')
  if (icon) {
    const svg = attr(icon, 'type') === 'image/svg+xml' || attr(icon, 'href').endsWith('.svg')
    g.add('favicon', g.n('favicon'), 'good', g.v(svg ? 'svg' : 'set'))
  } else g.add('favicon', g.n('favicon'), 'warning', g.v('missing'), g.a('faviconMissing'))

  if (doc.querySelector('link[rel="apple-touch-icon"]')) g.add('apple-icon', g.n('appleIcon'), 'good', g.v('set'))
  else g.add('apple-icon', g.n('appleIcon'), 'info', g.v('notSet'), g.a('appleIcon'))

  if (doc.querySelector('meta[name="theme-color"]')) g.add('theme-color', g.n('themeColor'), 'good', g.v('set'))
  else g.add('theme-color', g.n('themeColor'), 'info', g.v('notSet'), g.a('themeColor'))

  if (doc.querySelector('meta[name="format-detection"]')) g.add('fmt-detect', g.n('formatDetect'), 'info', g.v('set'))
  else g.add('fmt-detect', g.n('formatDetect'), 'good', g.v('notSet'), g.a('formatDetect'))

  const generator = attr(doc.querySelector('meta[name="generator"]'), 'content')
  if (generator !== '') g.add('generator', g.n('generator'), 'info', generator)
  else g.add('generator', g.n('generator'), 'good', g.v('notExposed'))
}

function openGraphChecks(g: CheckGroup): void {
  const og = (property: string) => contentOf(g.doc, `meta[property="${property}"]`)
  const required = ['og:title', 'og:type', 'og:image']
  const missing = required.filter((p) => og(p) === '')
  if (missing.length === required.length) g.add('og', g.n('ogRequired'), 'warning', g.v('missing'), g.a('ogRequired'))
  else if (missing.length > 0) g.add('og', g.n('ogRequired'), 'warning', g.v('missingOf', { miss: missing.join(', ') }))
  else g.add('og', g.n('ogRequired'), 'good', g.v('complete'))

  if (og('og:image:alt') !== '') g.add('og-img-alt', g.n('ogImageAlt'), 'good', g.v('set'))
  else if (og('og:image') !== '') g.add('og-img-alt', g.n('ogImageAlt'), 'warning', g.v('missing'), g.a('ogImageAlt'))
  else g.add('og-img-alt', g.n('ogImageAlt'), 'info', g.v('notApplicable'))

  if (og('og:url') !== '') g.add('og-url', 'og:url', 'good', g.v('set'))
  else g.add('og-url', 'og:url', 'info', g.v('notSet'), g.a('ogUrl'))
  if (og('og:description') !== '') g.add('og-desc', 'og:description', 'good', g.v('set'))
  else g.add('og-desc', 'og:description', 'info', g.v('notSet'), g.a('ogDesc'))
  const siteName = og('og:site_name')
  if (siteName !== '') g.add('og-sitename', 'og:site_name', 'good', siteName)
  else g.add('og-sitename', 'og:site_name', 'info', g.v('notSet'), g.a('ogSiteName'))

  const ogTitle = og('og:title')
  const title = (g.doc.querySelector('title')?.textContent ?? '').trim()
  if (ogTitle === '' || title === '') g.add('og-title-dup', g.n('ogTitleDup'), 'info', g.v('notApplicable'))
  else if (ogTitle === title) g.add('og-title-dup', g.n('ogTitleDup'), 'warning', g.v('same'), g.a('ogTitleDup'))
  else g.add('og-title-dup', g.n('ogTitleDup'), 'good', g.v('distinguished'))
}

function twitterChecks(g: CheckGroup): void {
  const tw = (name: string) => contentOf(g.doc, `meta[name="${name}"]`)
  const card = tw('twitter:card').toLowerCase()
  const validCard = TWITTER_CARDS.includes(card)
  if (card === '') g.add('twitter', g.n('twitterCard'), 'info', g.v('notSet'), g.a('twitterCard'))
  else if (!validCard) g.add('twitter', g.n('twitterType'), 'warning', card, g.a('invalidType'))
  else g.add('twitter', g.n('twitterType'), 'good', card)

  if (!validCard) g.add('tw-comp', g.n('twitterCompleteness'), 'info', g.v('notApplicable'))
  else if (card === 'summary' || card === 'summary_large_image') {
    const missing = ['twitter:image', 'twitter:title'].filter((name) => tw(name) === '')
    if (missing.length > 0) g.add('tw-comp', g.n('twitterCompleteness'), 'warning', g.v('missingOf', { miss: missing.join(', ') }))
    else g.add('tw-comp', g.n('twitterCompleteness'), 'good', g.v('complete'))
  } else g.add('tw-comp', g.n('twitterCompleteness'), 'good', g.v('nonStandardType'))

  if (tw('twitter:image:alt') !== '') g.add('tw-img-alt', g.n('twitterImageAlt'), 'good', g.v('set'))
  else g.add('tw-img-alt', g.n('twitterImageAlt'), 'info', g.v('notSet'))
  if (tw('twitter:description') !== '') g.add('tw-desc', 'twitter:description', 'good', g.v('set'))
  else g.add('tw-desc', 'twitter:description', 'info', g.v('notSet'))
  for (const [id, name] of [['tw-site', 'twitter:site'], ['tw-creator', 'twitter:creator']]) {
    const value = tw(name)
    if (value !== '') g.add(id, name, 'good', value)
    else g.add(id, name, 'info', g.v('notSet'))
  }
}

function hreflangChecks(g: CheckGroup): void {
  const alternates = all(g.doc, 'link[rel="alternate"][hreflang]')
  const codes = alternates.map((link) => attr(link, 'hreflang'))
  if (alternates.length === 0) {
    g.add('hreflang', g.n('hreflang'), 'info', g.v('notUsed'), g.a('hreflang'))
    g.add('hreflang-self', g.n('hreflangSelf'), 'info', g.v('notApplicable'))
    g.add('hreflang-code', g.n('hreflangCode'), 'info', g.v('notApplicable'))
    g.add('hreflang-dup', g.n('hreflangUnique'), 'info', g.v('notApplicable'))
    return
  }
  const countText = g.v('count', { n: alternates.length })
  if (codes.includes('x-default')) g.add('hreflang', g.n('hreflang'), 'good', countText)
  else g.add('hreflang', g.n('hreflang'), 'warning', countText, g.a('hreflangXDefault'))

  // One address per language: the first alternate of each code counts.
  const firstOfCode = new Map<string, Element>()
  alternates.forEach((link, i) => {
    if (!firstOfCode.has(codes[i])) firstOfCode.set(codes[i], link)
  })
  const selfIncluded = [...firstOfCode.values()].some((link) => refersToPage(attr(link, 'href'), g.input.pageUrl))
  if (selfIncluded) g.add('hreflang-self', g.n('hreflangSelf'), 'good', g.v('included'))
  else g.add('hreflang-self', g.n('hreflangSelf'), 'error', g.v('missing'), g.a('hreflangSelf'))

  const corrections = [...new Set(codes.filter((code) => code !== 'x-default' && code in HREFLANG_CORRECTIONS))]
  if (corrections.length > 0)
    g.add('hreflang-code', g.n('hreflangCode'), 'warning', corrections.map((code) => `${code}→${HREFLANG_CORRECTIONS[code]}`).join(', '))
  else g.add('hreflang-code', g.n('hreflangCode'), 'good', g.v('formatCorrect'))

  const seen = new Set<string>()
  const repeats: string[] = []
  for (const code of codes) {
    if (seen.has(code)) repeats.push(code)
    seen.add(code)
  }
  if (repeats.length > 0) g.add('hreflang-dup', g.n('hreflangDup'), 'error', repeats.join(', '))
  else g.add('hreflang-dup', g.n('hreflangUnique'), 'good', g.v('noDup'))
}

function miscChecks(g: CheckGroup): void {
  const { doc } = g
  if (doc.querySelector('link[rel="amphtml"]')) g.add('amp', g.n('amp'), 'info', g.v('present'), g.a('amp'))
  else g.add('amp', g.n('amp'), 'good', g.v('notUsed'))

  const keywords = attr(metaNamed(doc, 'keywords')[0], 'content').trim()
  if (keywords === '') g.add('metakw', g.n('metaKeywords'), 'good', g.v('notUsed'))
  else {
    const parts = keywords.split(',').length
    if (parts > 15) g.add('metakw', g.n('metaKeywords'), 'warning', g.v('tooManyKw', { n: parts }), g.a('metaKwNoRank'))
    else g.add('metakw', g.n('metaKeywords'), 'info', g.v('kwCount', { n: parts }), g.a('metaKwIgnored'))
  }

  const refresh = doc.querySelector('meta[http-equiv="refresh"]')
  if (!refresh) g.add('refresh', g.n('metaRefresh'), 'good', g.v('notUsed'))
  else {
    const digits = /^\d+/.exec(attr(refresh, 'content'))
    const seconds = digits ? Number(digits[0]) : 0
    if (seconds === 0) g.add('refresh', g.n('metaRefresh'), 'error', g.v('immediateRedirect'), g.a('refresh301'))
    else g.add('refresh', g.n('metaRefresh'), 'warning', g.v('seconds', { n: seconds }), g.a('refreshNotRecommended'))
  }

  const robots = robotsContent(doc)
  const blocked = robots.includes('noindex') || robots.includes('none')
  if (!blocked && count(doc, 'link[rel="canonical"]') <= 1) g.add('indexability', g.n('indexability'), 'good', g.v('indexable'))
  else if (blocked) g.add('indexability', g.n('indexability'), 'error', g.v('noindexBlocked'))
  else g.add('indexability', g.n('indexability'), 'warning', g.v('atRisk'))
}

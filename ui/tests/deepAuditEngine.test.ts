import { beforeEach, describe, expect, it } from 'vitest'
import en from '../src/locales/en-US.json'
import zh from '../src/locales/zh-CN.json'
import {
  AUDIT_CATEGORIES,
  auditDocument,
  auditDocumentInSlices,
  dedupeAuditItems,
  makeAuditItem,
  pixelWidth,
  runDeepAudit,
  runDeepAuditInSlices,
  scoreAuditItems,
  setAuditTranslator,
  type AuditItem,
  type AuditReport,
} from '../src/views/toolbox/deepAudit/deepAuditEngine'

// Texts stand for their key (without the group) and their values, so cases can name both.
const keyText = (key: string, params?: Record<string, unknown>) => {
  const short = key.replace(/^deepAudit\./, '')
  return params ? `${short} ${Object.entries(params).map(([k, v]) => `${k}=${v}`).join(' ')}` : short
}

beforeEach(() => setAuditTranslator(keyText))

function page({ head = '', body = '', lang = 'en' as string | null } = {}): string {
  return `<!DOCTYPE html><html${lang === null ? '' : ` lang="${lang}"`}><head>${head}</head><body>${body}</body></html>`
}

const PAGE = 'https://example.com/page'
const item = (report: AuditReport, id: string) => report.items.find((i) => i.id === id)
const repeat = (n: number, make: (i: number) => string) => Array.from({ length: n }, (_, i) => make(i)).join('')
const scripts = (attrs: string[]) => attrs.map((a, i) => `<script src="/s${i}.js"${a}></script>`).join('')
const alternates = (pairs: Array<[string, string]>) =>
  pairs.map(([lang, href]) => `<link rel="alternate" hreflang="${lang}" href="${href}">`).join('')

type Expect = Partial<Pick<AuditItem, 'status' | 'value' | 'name'>> | null
type Case = [label: string, html: string, url: string, id: string, expected: Expect]

const cases: Case[] = [
  // Meta and headers
  ['no title: error', page(), PAGE, 'title', { status: 'error', value: 'meta.v.missing' }],
  ['no title: no count item', page(), PAGE, 'multititle', null],
  ['no title: no length item', page(), PAGE, 'titlelen', null],
  ['two titles', page({ head: '<title>First title of page</title><title>Second</title>' }), PAGE, 'multititle', { status: 'error', value: 'meta.v.count n=2' }],
  ['two titles: the first is measured', page({ head: '<title>First title of page</title><title>x</title>' }), PAGE, 'titlelen', { value: 'meta.v.charCount n=19' }],
  ['title of 15', page({ head: `<title>${'a'.repeat(15)}</title>` }), PAGE, 'titlelen', { status: 'good' }],
  ['title of 66', page({ head: `<title>${'a'.repeat(66)}</title>` }), PAGE, 'titlelen', { status: 'warning', value: 'meta.v.charCount n=66' }],
  ['long but narrow title: length', page({ head: `<title>SEO${'a'.repeat(64)}</title>` }), PAGE, 'titlelen', { status: 'warning', value: 'meta.v.charCount n=67' }],
  ['long but narrow title: width', page({ head: `<title>SEO${'a'.repeat(64)}</title>` }), PAGE, 'titlepw', { status: 'good', value: 'meta.v.px n=507' }],
  ['relative self canonical', page({ head: '<link rel="canonical" href="/page">' }), PAGE, 'canonical', { status: 'good', name: 'meta.name.canonicalSelf' }],
  ['relative canonical path', page({ head: '<link rel="canonical" href="/page">' }), PAGE, 'canonical-rel', { status: 'warning', value: '/page' }],
  ['canonical of the bare host', page({ head: '<link rel="canonical" href="https://example.com/">' }), 'https://example.com', 'canonical', { status: 'good' }],
  ['description named in capitals', page({ head: '<meta name="Description" content="What this page is about">' }), PAGE, 'multidesc', { status: 'good' }],
  ['keywords named in capitals', page({ head: '<meta name="KEYWORDS" content="seo, audit">' }), PAGE, 'metakw', { status: 'info', value: 'meta.v.kwCount n=2' }],
  ['noindex, nofollow', page({ head: '<meta name="robots" content="noindex, nofollow">' }), PAGE, 'robots', { status: 'error', value: 'noindex' }],
  ['noindex blocks indexing', page({ head: '<meta name="robots" content="NOINDEX">' }), PAGE, 'indexability', { status: 'error' }],
  ['robots none', page({ head: '<meta name="robots" content="none">' }), PAGE, 'robots', { status: 'error', value: 'none' }],
  ['robots max-snippet', page({ head: '<meta name="robots" content="max-snippet:20">' }), PAGE, 'robots-snippet', { status: 'info', value: 'meta.v.charCount n=20' }],
  ['summary card without twitter:title', page({ head: '<meta name="twitter:card" content="Summary"><meta name="twitter:image" content="/i.png">' }), PAGE, 'tw-comp', { status: 'warning', value: 'meta.v.missingOf miss=twitter:title' }],
  ['og tags partly there', page({ head: '<meta property="og:type" content="website">' }), PAGE, 'og', { status: 'warning', value: 'meta.v.missingOf miss=og:title, og:image' }],
  ['hreflang en, en, x-default', page({ head: alternates([['en', PAGE], ['en', 'https://example.com/b'], ['x-default', PAGE]]) }), PAGE, 'hreflang', { status: 'good', value: 'meta.v.count n=3' }],
  ['hreflang repeated code', page({ head: alternates([['en', PAGE], ['en', 'https://example.com/b'], ['x-default', PAGE]]) }), PAGE, 'hreflang-dup', { status: 'error', value: 'en' }],
  ['hreflang code corrections', page({ head: alternates([['en-us', PAGE], ['zh-cn', '/zh']]) }), PAGE, 'hreflang-code', { status: 'warning', value: 'en-us→en-US, zh-cn→zh-CN' }],
  ['meta refresh at 0', page({ head: '<meta http-equiv="refresh" content="0;url=/x">' }), PAGE, 'refresh', { status: 'error' }],
  ['meta refresh at 5', page({ head: '<meta http-equiv="refresh" content="5; url=/x">' }), PAGE, 'refresh', { status: 'warning', value: 'meta.v.seconds n=5' }],
  // Content
  ['headings h1, h3', page({ body: '<h1>a</h1><h3>b</h3>' }), PAGE, 'horder', { status: 'warning' }],
  ['headings starting at h2', page({ body: '<h2>a</h2>' }), PAGE, 'horder', { status: 'warning' }],
  ['headings h1 h2 h2 h1 h2', page({ body: '<h1>a</h1><h2>b</h2><h2>c</h2><h1>d</h1><h2>e</h2>' }), PAGE, 'horder', { status: 'good' }],
  ['49 characters of text', page({ body: `<p>${'a'.repeat(49)}</p>` }), PAGE, 'wc', { status: 'error', value: 'content.v.chars n=49' }],
  ['299 characters of text', page({ body: `<p>${'a'.repeat(299)}</p>` }), PAGE, 'wc', { status: 'warning' }],
  ['300 characters of text', page({ body: `<p>${'a'.repeat(300)}</p>` }), PAGE, 'wc', { status: 'good' }],
  ['lorem ipsum in any case', page({ body: '<p>LOREM Ipsum dolor sit</p>' }), PAGE, 'lorem', { status: 'error' }],
  ['one h1 made of an image', page({ body: '<h1><img src="/logo.png" alt="Logo"></h1>' }), PAGE, 'h1img', { status: 'error' }],
  ['top words: integers first, then first occurrence', page({ body: '<p>beta alpha 10 x the alpha beta 10 gamma</p>' }), PAGE, 'topkws', { status: 'info', value: '10(2), beta(2), alpha(2)' }],
  ['comments counted with their markers', page({ body: `<!--${'c'.repeat(994)}-->` }), PAGE, 'comments', { status: 'info', value: 'content.v.chars n=1001' }],
  // Links
  ['151 links', page({ body: repeat(151, (i) => `<a href="/p${i}">p${i}</a>`) }), PAGE, 'totallink', { status: 'warning', value: 'links.v.count n=151' }],
  ['an anchor text used nine times', page({ body: repeat(9, (i) => `<a href="/p${i}">More</a>`) }), PAGE, 'anchorDup', { status: 'warning', value: '"More"' }],
  ['internal and external links', page({ body: '<a href="/a">a</a><a href="https://other.org/x">b</a><a href="mailto:x@y.z">m</a>' }), PAGE, 'ilinks', { status: 'good', value: 'links.v.count n=1' }],
  ['same-page anchors', page({ body: repeat(4, (i) => `<a href="#s${i}">s</a>`) }), 'https://example.com', 'samepagelink', { status: 'info', value: 'links.v.count n=4' }],
  ['new-tab links without noopener', page({ body: '<a href="/a" target="_blank">a</a><a href="/b" target="_blank" rel="noopener">b</a>' }), PAGE, 'blank', { status: 'warning', value: 'links.v.blankMissing n=1' }],
  // Structured data
  ['two blocks, one invalid', page({ head: '<script type="application/ld+json">{"@type":"Thing"}</script><script type="application/ld+json">{oops</script>' }), PAGE, 'jsonld', { status: 'good', value: 'sd.v.blocks n=1' }],
  ['graph with Organization and WebSite search', page({ head: '<script type="application/ld+json">{"@graph":[{"@type":"Organization"},{"@type":"WebSite","potentialAction":{"@type":"SearchAction"}}]}</script>' }), PAGE, 'orgschema', { status: 'good' }],
  ['graph with a WebSite search action', page({ head: '<script type="application/ld+json">{"@graph":[{"@type":"Organization"},{"@type":"WebSite","potentialAction":{"@type":"SearchAction"}}]}</script>' }), PAGE, 'sd-searchbox', { status: 'good' }],
  ['types of blocks and graphs', page({ head: '<script type="application/ld+json">{"@type":["Article","Thing"],"@graph":[{"@type":"Person"}]}</script>' }), PAGE, 'schematypes', { value: 'Article, Thing, Person' }],
  // Technical
  ['bare async is not blocking', page({ head: scripts([' async', ' async', ' async', ' async']) }), PAGE, 'blockjs', { status: 'good', value: 'tech.v.count n=0' }],
  ['four blocking scripts', page({ head: scripts(['', '', '', '']) }), PAGE, 'blockjs', { status: 'warning', value: 'tech.v.count n=4' }],
  ['four analytics scripts', page({ head: ['https://www.googletagmanager.com/gtag/js', 'https://static.hotjar.com/c/hotjar.js', 'https://www.clarity.ms/tag/x', 'https://hm.baidu.com/hm.js'].map((s) => `<script async src="${s}"></script>`).join('') }), PAGE, '3rdparty', { status: 'warning', value: 'tech.v.count n=4' }],
  ['150.0 KB of markup', page({ body: 'x'.repeat(153600 - 26) }), PAGE, 'size', { status: 'good', value: 'tech.v.kb kb=150.0' }],
  ['150.1 KB of markup', page({ body: 'x'.repeat(153652 - 26) }), PAGE, 'size', { status: 'info', value: 'tech.v.kb kb=150.1' }],
  ['plain http page', page(), 'http://example.com/', 'https', { status: 'error', value: 'tech.v.httpsDisabled' }],
  ['https page', page(), PAGE, 'sec-https', { status: 'good', value: 'security.v.httpsEnabled' }],
  ['no doctype', '<html><body></body></html>', PAGE, 'doctype', { status: 'warning', value: 'tech.v.missing' }],
  // Images
  ['two of five without alt', page({ body: repeat(3, () => '<img src="a.png" alt="a">') + '<img src="b.png"><img src="c.png">' }), PAGE, 'imgalt', { status: 'error', value: '2/5', name: 'images.name.altMissing' }],
  ['five with empty alt', page({ body: repeat(5, () => '<img src="a.png" alt="">') }), PAGE, 'imgalt', { status: 'warning', value: 'images.v.altEmpty x=5 y=5' }],
  ['one of five with empty alt', page({ body: repeat(4, () => '<img src="a.png" alt="a">') + '<img src="b.png" alt=" ">' }), PAGE, 'imgalt', { status: 'info' }],
  ['three images, none lazy', page({ body: repeat(3, () => '<img src="a.png" alt="a">') }), PAGE, 'lazy', { status: 'good', value: 'images.v.noLazyNeeded n=3' }],
  ['four images, none lazy', page({ body: repeat(4, () => '<img src="a.png" alt="a">') }), PAGE, 'lazy', { status: 'warning' }],
  ['four PNG and JPEG, no WebP', page({ body: '<img src="a.PNG?v=1"><img src="b.jpeg"><img src="c.jpg"><img src="d.png">' }), PAGE, 'imgfmt', { status: 'info', value: 'images.v.formatSuggest p=2 j=2' }],
  // URL quality
  ['Chinese path: ASCII after parsing', page(), 'https://example.com/中文', 'url-ascii', { status: 'good' }],
  ['Chinese path: percent signs', page(), 'https://example.com/中文', 'url-special', { status: 'warning' }],
  ['utm and gclid: utm', page(), 'https://example.com/?utm_source=x&gclid=y', 'url-utm', { status: 'info', value: 'utm_source' }],
  ['utm and gclid: tracking', page(), 'https://example.com/?utm_source=x&gclid=y', 'url-track', { status: 'info', value: 'gclid' }],
  ['utm and gclid: count', page(), 'https://example.com/?utm_source=x&gclid=y', 'url-params', { status: 'good', value: 'url.v.count n=2' }],
  ['port 8080', page(), 'https://example.com:8080/', 'url-port', { status: 'warning', value: '8080' }],
  ['explicit 443 on https', page(), 'https://example.com:443/', 'url-port', { status: 'good', value: 'url.v.default' }],
  ['.htm extension', page(), 'https://example.com/a/b.htm', 'url-ext', { status: 'good', value: '.html' }],
  ['unparseable address', page(), 'not a url', 'url-parse', { status: 'error' }],
  ['unparseable address: no other URL item', page(), 'not a url', 'url-len', null],
  // Directives
  ['max-snippet:40', page({ head: '<meta name="robots" content="max-snippet:40">' }), PAGE, 'dir-maxsnippet', { status: 'warning', value: 'dir.v.chars n=40' }],
  ['max-snippet:160', page({ head: '<meta name="robots" content="max-snippet:160">' }), PAGE, 'dir-maxsnippet', { status: 'info' }],
  ['refresh at 0', page({ head: '<meta http-equiv="refresh" content="0;url=/x">' }), PAGE, 'dir-refresh', { status: 'error', name: 'dir.name.metaRefreshRedirect' }],
  ['refresh at 5', page({ head: '<meta http-equiv="refresh" content="5;url=/x">' }), PAGE, 'dir-refresh', { status: 'warning', value: '5s' }],
  ['refresh starting with a space', page({ head: '<meta http-equiv="refresh" content=" 5">' }), PAGE, 'dir-refresh', { status: 'warning', value: ' 5' }],
  ['noarchive directive', page({ head: '<meta name="robots" content="noarchive">' }), PAGE, 'dir-noarchive', { status: 'info', name: 'noarchive dir.name.directive' }],
  // Pagination
  ['only rel=next: status', page({ head: '<link rel="next" href="/p/2">' }), PAGE, 'page-rel', { status: 'info' }],
  ['only rel=next: prev missing', page({ head: '<link rel="next" href="/p/2">' }), PAGE, 'page-prev', { status: 'warning', value: 'pagination.v.missing' }],
  ['only rel=next: next', page({ head: '<link rel="next" href="/p/2">' }), PAGE, 'page-next', { status: 'good', value: '/p/2' }],
  ['only rel=next: no canonical', page({ head: '<link rel="next" href="/p/2">' }), PAGE, 'page-canonical', { status: 'warning', value: 'pagination.v.missing' }],
  ['canonical of another page', page({ head: '<link rel="next" href="/p/3"><link rel="canonical" href="/p/1">' }), 'https://example.com/p/2', 'page-canonical', { status: 'warning', value: 'pagination.v.pointsTo url=https://example.com/p/1' }],
  ['?p=3', page(), 'https://example.com/list?p=3', 'page-url-param', { status: 'info', value: '?page=3' }],
  ['"all" inside a word', page(), 'https://example.com/install', 'page-viewall', { status: 'info', value: 'pagination.v.urlKeyword' }],
  // JavaScript
  ['four bare async scripts', page({ head: scripts([' async', ' async', ' async', ' async']) }), PAGE, 'js-asyncdefer', { value: 'js.v.asyncDefer async=4 defer=0 sync=0' }],
  ['frameworks in scripts', page({ body: '<script>window.__NUXT__={};jQuery.fn</script>' }), PAGE, 'js-framework', { value: 'jQuery, Nuxt' }],
  ['document.write', page({ body: '<script>document.write ("x")</script>' }), PAGE, 'js-docwrite', { status: 'error' }],
  // Accessibility
  ['icon-only button and a submit input', page({ body: '<button><img src="i.svg"></button><input type="submit">' }), PAGE, 'a11y-button', { status: 'warning', value: 'a11y.v.buttonNoText x=1 y=2' }],
  ['two tables, one without th', page({ body: '<table><tr><th>a</th></tr></table><table><tr><td>b</td></tr></table>' }), PAGE, 'a11y-table', { status: 'warning', value: 'a11y.v.missingTh x=1 y=2' }],
  ['two tables with th, one without caption', page({ body: '<table><caption>c</caption><tr><th>a</th></tr></table><table><tr><th>b</th></tr></table>' }), PAGE, 'a11y-table', { status: 'info', value: 'a11y.v.missingCaption x=1 y=2' }],
  ['maximum-scale=1.5', page({ head: '<meta name="viewport" content="width=device-width, maximum-scale=1.5">' }), PAGE, 'a11y-zoom', { status: 'error' }],
  // Hreflang
  ['zh-Hans is not a valid code', page({ head: alternates([['en', PAGE], ['en-GB', '/gb'], ['zh-Hans', '/zh'], ['x-default', PAGE]]) }), PAGE, 'hfl-badcode', { status: 'error', value: 'hreflang.v.errors n=1' }],
  ['a relative self reference counts', page({ head: alternates([['en', '/page'], ['de', 'https://example.com/de']]) }), PAGE, 'hfl-self', { status: 'good' }],
  ['a relative self reference is not absolute', page({ head: alternates([['en', '/page'], ['de', 'https://example.com/de']]) }), PAGE, 'hfl-absurl', { status: 'error', value: 'hreflang.v.relativeCount n=1' }],
  ['EN-us letter case', page({ head: alternates([['EN-us', PAGE]]) }), PAGE, 'hfl-case', { status: 'warning' }],
  ['zh-cn letter case', page({ head: alternates([['zh-cn', PAGE]]) }), PAGE, 'hfl-case', { status: 'good' }],
  ['hreflang en on a zh-CN page', page({ lang: 'zh-CN', head: alternates([['en', PAGE]]) }), PAGE, 'hfl-langconsist', { status: 'warning', value: 'hreflang=en html=zh-CN' }],
  // Sitemaps
  ['sitemap_index.xml: not sitemap.xml', page(), 'https://example.com/sitemap_index.xml', 'sm-self', { status: 'good', value: 'sitemap.v.no' }],
  ['sitemap_index.xml: an index', page(), 'https://example.com/sitemap_index.xml', 'sm-index', { status: 'info', value: 'sitemap.v.maybeIndex' }],
  ['sitemap.xml', page(), 'https://example.com/sitemap.xml', 'sm-self', { status: 'info', value: 'sitemap.v.yes' }],
]

describe('deep audit checks', () => {
  it.each(cases)('%s', (_label, html, url, id, expected) => {
    const found = item(runDeepAudit(html, url), id)
    if (expected === null) expect(found).toBeUndefined()
    else expect(found).toMatchObject(expected)
  })
})

describe('the report', () => {
  it('runs every group in order with unique ids, about three hundred items', () => {
    const report = runDeepAudit(page({ head: '<title>Home</title>', body: '<h1>Home</h1><p>text</p>' }), PAGE)
    expect(report.categories.map((c) => c.name)).toEqual(AUDIT_CATEGORIES.map((c) => c.name))
    expect(new Set(report.items.map((i) => i.id)).size).toBe(report.items.length)
    expect(report.items.length).toBeGreaterThan(250)
    expect(report.score).toBeGreaterThanOrEqual(0)
    expect(report.score).toBeLessThanOrEqual(100)
  })

  it('builds the same report in slices as at once, and stops once a newer audit began', async () => {
    // A long article as sites write them: head tags, navigation, sections of mixed-language text
    // with links in and out of the site, images with and without text, labelled and unlabelled
    // fields, contact data, comments, and more words and elements than a step of a check takes.
    const words = ['running', 'shoes', 'guide', 'trail', 'review', 'comfort', '跑鞋', '评测', 'best&amp;cheap', '16:9']
    const section = (n: number) =>
      `<section id="s${n}"${n % 7 === 0 ? ' aria-labelledby="h' + n + '"' : ''}><h2 id="h${n}">Section ${n}</h2>\n` +
      repeat(4, (p) => `<p class="para">${repeat(24, (w) => words[(n * 7 + p * 3 + w) % words.length] + ' ')}` +
        `<a href="/post/${n * 4 + p}">related</a> <a href="${p % 2 ? 'http' : 'https'}://other${p}.test/x?ref=${n}" target="_blank">source</a></p>\n`) +
      `<img src="/img/${n}.png"${n % 3 ? ` alt="figure ${n}"` : ''}><!-- figure ${n} --></section>\n`
    const html = page({
      head:
        '<title>Trail shoes &amp; more</title><meta name="description" content="Trail shoes">' +
        '<meta property="og:title" content="Trail"><link rel="canonical" href="https://example.com/page">' +
        '<script type="application/ld+json">{"@type":"Article","headline":"Trail"}</script>',
      body:
        '<header><nav><a href="/">Home</a> <a href="#main">skip to content</a></nav></header><main id="main"><h1>Trail shoes</h1>' +
        repeat(400, section) +
        '<form action="/search"><label for="q">Search</label><input id="q" name="q"><input name="e" autocomplete="off">' +
        '<button aria-label="go"></button></form><p>mail shop@example.com or call 555-123-4567</p></main>',
    })
    // This test's DOM builds another tree from a page written in pieces than from the whole page
    // (the browser's parser builds the same): the groups are compared on one parse.
    const parse = () => new DOMParser().parseFromString(html, 'text/html')
    const once = auditDocument(parse(), PAGE)
    let pauses = 0
    const sliced = await auditDocumentInSlices(parse(), PAGE, () => true, async () => {
      pauses++
    })
    expect(sliced).toEqual(once)
    expect(sliced!.items.length).toBeGreaterThan(250)
    // Counts the long groups gather across their pauses: 58 sections and a button; 400 × 4 × 24 words.
    expect(item(sliced!, 'a11y-aria')?.value).toBe('a11y.v.ariaCount n=59')
    expect(item(sliced!, 'topkws')?.value).toBe('running(3840), shoes(3840), guide(3840)')
    // The long groups pause inside: more pauses than groups and preparing steps.
    expect(pauses).toBeGreaterThan(AUDIT_CATEGORIES.length + 2)

    const small = page({ head: '<title>Shop &amp; more</title>', body: '<h1>Trail shoes</h1><p>16:9 <a href="/a">A</a> <img src="/i.png"></p>' })
    expect(await runDeepAuditInSlices(small, PAGE, () => true, async () => {})).toEqual(runDeepAudit(small, PAGE))
    let left = 3
    const stopped = await runDeepAuditInSlices(small, PAGE, () => left > 0, async () => {
      left--
    })
    expect(stopped).toBeNull()
    expect(left).toBe(0)
  })

  it('keeps the first item of an id', () => {
    const items = [makeAuditItem('x', 'A', 'first', 'good', ''), makeAuditItem('y', 'A', 'y', 'good', ''), makeAuditItem('x', 'B', 'second', 'error', '')]
    expect(dedupeAuditItems(items).map((i) => i.name)).toEqual(['first', 'y'])
  })

  it('scores errors three times a warning and counts notices as passed', () => {
    const errors = Array.from({ length: 5 }, (_, i) => makeAuditItem(`e${i}`, 'A', 'e', 'error', ''))
    expect(scoreAuditItems(errors).score).toBe(0)
    const mostlyGood = [makeAuditItem('w', 'A', 'w', 'warning', ''), ...Array.from({ length: 59 }, (_, i) => makeAuditItem(`g${i}`, 'B', 'g', i % 2 ? 'good' : 'info', ''))]
    const report = scoreAuditItems(mostlyGood)
    expect(report.score).toBe(99)
    expect(report.categories).toEqual([
      { name: 'A', good: 0, warning: 1, error: 0 },
      { name: 'B', good: 59, warning: 0, error: 0 },
    ])
  })

  it('shows the Chinese status when the language file has none', () => {
    setAuditTranslator((key) => key)
    expect(makeAuditItem('a', 'A', 'a', 'info', '').statusText).toBe('提示')
    setAuditTranslator((key) => (key === 'deepAudit.status.warning' ? 'Warning' : key))
    expect(makeAuditItem('a', 'A', 'a', 'warning', '').statusText).toBe('Warning')
  })

  it.each([
    ['SEO tips', 61],
    ['中文。', 42],
    ['Ａ!', 21],
    ['A1', 17],
    ['', 0],
  ])('measures %j as %d pixels', (text, width) => {
    expect(pixelWidth(text)).toBe(width)
  })
})

describe('texts of the deep audit', () => {
  type Tree = { [key: string]: unknown }
  const lookup = (tree: Tree, path: string): unknown =>
    path.split('.').reduce<unknown>((node, part) => (node && typeof node === 'object' ? (node as Tree)[part] : undefined), tree)

  it('every text the checks use exists in both languages with the values it names', () => {
    const used = new Map<string, Set<string>>()
    setAuditTranslator((key, params) => {
      const names = used.get(key) ?? new Set<string>()
      for (const name of Object.keys(params ?? {})) names.add(name)
      used.set(key, names)
      return key
    })
    for (const [, html, url] of cases) runDeepAudit(html, url)
    for (const [key, names] of used) {
      for (const [lang, file] of [['en', en], ['zh', zh]] as const) {
        const text = lookup(file as Tree, key)
        expect(typeof text, `${lang} ${key}`).toBe('string')
        for (const [, placeholder] of (text as string).matchAll(/\{(\w+)\}/g)) expect(names, `${lang} ${key} {${placeholder}}`).toContain(placeholder)
      }
    }
  })

  // Checks that no fixture reaches would otherwise show a bare key to the user.
  it('every name, value and advice key written in the checks exists in both languages', () => {
    const sources = import.meta.glob<string>('../src/views/toolbox/deepAudit/*Checks.ts', { query: '?raw', import: 'default', eager: true })
    let keys = 0
    for (const [file, source] of Object.entries(sources)) {
      const subgroup = /checkGroup\(input, \w+, '(\w+)'\)/.exec(source)?.[1]
      expect(subgroup, file).toBeDefined()
      for (const [, kind, key] of source.matchAll(/\bg\.([nva])\('(\w+)'/g)) {
        const path = `deepAudit.${subgroup}.${{ n: 'name', v: 'v', a: 'advice' }[kind as 'n' | 'v' | 'a']}.${key}`
        expect(typeof lookup(en as Tree, path), path).toBe('string')
        expect(typeof lookup(zh as Tree, path), path).toBe('string')
        keys++
      }
    }
    expect(keys).toBeGreaterThan(0)
  })
})

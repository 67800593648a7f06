import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { createI18n } from 'vue-i18n'
import en from '../src/locales/en-US.json'
import { getSeoAuditorTranslator, runSeoAuditorChecks, setSeoAuditorTranslator } from '../src/views/page-analysis/seoAuditor'

const page = (head: string, body = '') => `<!DOCTYPE html><html><head>${head}</head><body>${body}</body></html>`
const ld = (value: string) => `<script type="application/ld+json">${value}</script>`
const byName = (html: string, prefix: string) => runSeoAuditorChecks(html, 'https://site.test/').find((c) => c.name.startsWith(prefix))!

beforeAll(() => {
  const i18n = createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': en }, missingWarn: false, fallbackWarn: false, warnHtmlMessage: false })
  setSeoAuditorTranslator((key, values) => (values ? i18n.global.t(key, values) : i18n.global.t(key)))
})

describe('runSeoAuditorChecks', () => {
  it('answers nothing for an empty page text', () => {
    expect(runSeoAuditorChecks('', 'u')).toEqual([])
    expect(runSeoAuditorChecks(undefined)).toEqual([])
  })

  it('gives five items without pagination links and six with them, pagination fifth', () => {
    const names = (html: string) => runSeoAuditorChecks(html).map((c) => c.name)
    expect(names(page(''))).toEqual([
      'Open Graph Completeness (Social Sharing)',
      'Structured Data Deep Check (JSON-LD)',
      'Site Icon Completeness (Favicon/Apple Touch)',
      'Alternate Language Links (Hreflang)',
      'Site Verification & Analytics',
    ])
    const six = runSeoAuditorChecks(page('<link rel="next" href="/p/3">'))
    expect(six).toHaveLength(6)
    expect(six[4]).toMatchObject({ status: 'good', score: 100, description: 'Pagination links found: prev=no / next=yes' })
  })

  it('lists the missing Open Graph tags; blank content counts as missing', () => {
    const one = byName(page('<meta property="og:title" content="T"><meta property="og:image" content="   ">'), 'Open Graph')
    expect(one).toMatchObject({
      status: 'warning',
      status_text: 'Needs improvement',
      score: 60,
      description: 'Missing tags: og:description、og:type、og:url、og:image',
      examples: ['og:description', 'og:type', 'og:url', 'og:image'],
    })
    expect(one.fix_hint.split('\n')).toEqual([
      'Add the following Open Graph tags to <head> (missing ones listed):',
      '<meta property="og:description" content="...">',
      '<meta property="og:type" content="...">',
      '<meta property="og:url" content="...">',
      '<meta property="og:image" content="...">',
      'Consider using a social preview tool to verify the result.',
    ])
    expect(byName(page(''), 'Open Graph')).toMatchObject({ status: 'warning', score: 40, examples: ['og:title', 'og:description', 'og:type', 'og:url', 'og:image'] })
    const all = ['title', 'description', 'type', 'url', 'image'].map((p) => `<meta property="og:${p}" content="x">`).join('')
    expect(byName(page(all), 'Open Graph')).toMatchObject({ status: 'good', score: 100, examples: [] })
  })

  it.each([
    ['no JSON-LD at all', '', 'info', 50, 'No JSON-LD detected. Consider adding schema.org structured data for articles/products/organizations to improve rich results'],
    [
      'an @graph whose Organization lacks its logo',
      ld('{"@graph":[{"@type":"Organization","name":"N","url":"u"},{"@type":"WebSite","name":"N","url":"u"}]}'),
      'warning',
      60,
      'Organization missing required fields: logo',
    ],
    ['a bare array, a null block and a block that is no JSON', ld('[{"@type":"Person","name":"A"},{"@type":"Thing"}]') + ld('null') + ld('{oops'), 'warning', 60, 'An unparseable JSON-LD block was found'],
    ['an entry without @type', ld('{"name":"x"}'), 'warning', 60, 'A JSON-LD block is missing @type'],
    ['empty values miss, 0 and false are present', ld('{"@type":"Product","name":"","image":[],"offers":0}'), 'warning', 60, 'Product missing required fields: name/image'],
    ['a one-element type array counts as that type', ld('{"@type":["Article"],"headline":"h","datePublished":"d","author":false,"publisher":"p"}'), 'good', 100, 'Detected types: Article, required fields complete'],
    ['two types form one type text without requirements', ld('{"@type":["Article","NewsArticle"]}') + ld('{"@type":"Article","headline":"h","datePublished":"d","author":"a","publisher":"p"}'), 'good', 100, 'Detected types: Article,NewsArticle、Article, required fields complete'],
    ['only non-object entries', ld('[1,"x",null]'), 'good', 100, 'Detected types: (unknown), required fields complete'],
  ])('JSON-LD: %s', (_case, head, status, score, description) => {
    expect(byName(page(head), 'Structured Data')).toMatchObject({ status, score, description })
  })

  it.each([
    ['both icons', '<link rel="shortcut icon" href="/f.ico"><link rel="apple-touch-icon" href="/a.png">', 'good', 100, 'Favicon and Apple Touch Icon configured', []],
    ['only a favicon', '<link rel="icon alternate" href="/f.png">', 'good', 100, 'Favicon configured; consider adding an Apple Touch Icon (mobile bookmarks)', []],
    ['only a touch icon', '<link rel="apple-touch-icon" href="/a.png">', 'warning', 50, 'Favicon and Apple Touch Icon configured', ['Consider adding /favicon.ico and /apple-touch-icon.png']],
    ['none', '', 'warning', 50, 'No site icon detected; affects brand recognition and mobile bookmarks', ['Consider adding /favicon.ico and /apple-touch-icon.png']],
  ])('site icons: %s', (_case, head, status, score, description, examples) => {
    expect(byName(page(head), 'Site Icon')).toMatchObject({ status, score, description, examples })
  })

  it('counts alternate-language links and lists their addresses', () => {
    const two = byName(page('<link rel="alternate" hreflang="en" href="/en/"><link rel="alternate" hreflang="zh">'), 'Alternate')
    expect(two).toMatchObject({ status: 'good', status_text: 'Good (2)', score: 100, examples: ['/en/', ''] })
    expect(byName(page(''), 'Alternate')).toMatchObject({ status: 'info', score: 70, examples: [] })
  })

  it.each([
    ['a verification meta element', '<meta name="google-site-verification" content="x">', '', 'good', 'Detected: Google Search Console verification'],
    ['the word gtag in a script text', '', '<script>window.dataLayer=[];function gtag(){}</script>', 'good', 'Detected: Google Analytics/GA/GTM'],
    ['a tag manager script source', '<meta name="google-site-verification" content="x">', '<script src="https://www.GoogleTagManager.com/gtm.js"></script>', 'good', 'Detected: Google Search Console verification、Google Analytics/GA/GTM'],
    ['neither', '', '<p>plain</p>', 'info', 'No Google Search Console verification or GA/GTM detected; consider configuring them to monitor search performance'],
  ])('verification and analytics: %s', (_case, head, body, status, description) => {
    expect(byName(page(head, body), 'Site Verification')).toMatchObject({ status, description })
  })
})

describe('the translator', () => {
  afterEach(() => setSeoAuditorTranslator((key) => key))

  it('answers keys until one is installed, and hands out the installed one', () => {
    setSeoAuditorTranslator((key) => key)
    expect(runSeoAuditorChecks(page(''))[0].name).toBe('seoAuditor.og.name')
    const upper = (key: string) => key.toUpperCase()
    setSeoAuditorTranslator(upper)
    expect(getSeoAuditorTranslator()).toBe(upper)
  })
})

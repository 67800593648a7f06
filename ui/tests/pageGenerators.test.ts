import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import en from '../src/locales/en-US.json'
import { newSchemaForm, schemaMarkup, schemaObject, type SchemaForm } from '../src/views/toolbox/generators/schemaMarkup'
import { hreflangMarkup, newHreflangForm } from '../src/views/toolbox/generators/hreflangMarkup'
import { applyRobotsPreset, newRobotsForm, robotsText } from '../src/views/toolbox/generators/robotsRules'
import { newSocialForm, shareCards, socialMetaMarkup, type SocialForm } from '../src/views/toolbox/generators/socialMetaTags'
import { callsOf, installShell } from './helpers/shell'

const schema = (edit: (form: SchemaForm) => void) => {
  const form = newSchemaForm()
  edit(form)
  return schemaObject(form)
}

describe('schema generator', () => {
  it.each<[string, (form: SchemaForm) => void, Record<string, unknown>]>([
    ['an article with a headline only', (f) => (f.article.headline = 'Hello'), { '@context': 'https://schema.org', '@type': 'Article', headline: 'Hello' }],
    [
      'an article published, not modified',
      (f) => Object.assign(f.article, { headline: 'H', author: 'Ann', datePublished: '2024-05-01' }),
      { '@context': 'https://schema.org', '@type': 'Article', headline: 'H', author: { '@type': 'Person', name: 'Ann' }, datePublished: '2024-05-01', dateModified: '2024-05-01' },
    ],
    [
      'a product rated, without price or review count',
      (f) => Object.assign(f, { type: 'Product' }) && Object.assign(f.product, { name: 'Shoe', ratingValue: '4.7' }),
      { '@context': 'https://schema.org', '@type': 'Product', name: 'Shoe', aggregateRating: { '@type': 'AggregateRating', ratingValue: '4.7', reviewCount: '1' } },
    ],
    [
      'a product with a price',
      (f) => Object.assign(f, { type: 'Product' }) && Object.assign(f.product, { price: '199.00', currency: 'USD', availability: 'PreOrder' }),
      {
        '@context': 'https://schema.org',
        '@type': 'Product',
        offers: { '@type': 'Offer', price: '199.00', priceCurrency: 'USD', availability: 'https://schema.org/PreOrder' },
      },
    ],
    [
      'an FAQ with one complete pair',
      (f) => Object.assign(f, { type: 'FAQPage', faq: [{ q: ' Why? ', a: ' Because. ' }, { q: 'Empty answer', a: '  ' }] }),
      { '@context': 'https://schema.org', '@type': 'FAQPage', mainEntity: [{ '@type': 'Question', name: 'Why?', acceptedAnswer: { '@type': 'Answer', text: 'Because.' } }] },
    ],
    ['an empty FAQ', (f) => (f.type = 'FAQPage'), { '@context': 'https://schema.org', '@type': 'FAQPage', mainEntity: [] }],
    [
      'an organisation with profiles',
      (f) => Object.assign(f, { type: 'Organization' }) && Object.assign(f.organization, { name: 'Acme', sameAs: ' https://x.com/acme \n\nhttps://weibo.com/acme' }),
      { '@context': 'https://schema.org', '@type': 'Organization', name: 'Acme', sameAs: ['https://x.com/acme', 'https://weibo.com/acme'] },
    ],
    [
      'a breadcrumb with a URL on its first level only',
      (f) => Object.assign(f, { type: 'BreadcrumbList', breadcrumb: [{ name: 'Home', url: ' https://example.com/ ' }, { name: '', url: 'x' }, { name: 'Blog', url: '' }] }),
      {
        '@context': 'https://schema.org',
        '@type': 'BreadcrumbList',
        itemListElement: [
          { '@type': 'ListItem', position: 1, name: 'Home', item: 'https://example.com/' },
          { '@type': 'ListItem', position: 2, name: 'Blog' },
        ],
      },
    ],
  ])('%s', (_label, edit, expected) => {
    expect(JSON.stringify(schema(edit))).toBe(JSON.stringify(expected))
  })

  it('wraps the object in a JSON-LD script element', () => {
    const form = newSchemaForm()
    form.article.headline = 'Hi'
    expect(schemaMarkup(form)).toBe(
      '<script type="application/ld+json">\n{\n  "@context": "https://schema.org",\n  "@type": "Article",\n  "headline": "Hi"\n}\n</script>',
    )
  })
})

describe('generator output with hostile values parses back to what was typed', () => {
  const hostile = 'A & B "quoted" </script><script>alert(1)</script> <!-- x'

  it('schema: the script element holds exactly one JSON text with the value intact', () => {
    const form = newSchemaForm()
    form.article.headline = hostile
    const doc = new DOMParser().parseFromString(`<head>${schemaMarkup(form)}</head>`, 'text/html')
    const scripts = doc.querySelectorAll('script')
    expect(scripts).toHaveLength(1)
    expect(JSON.parse(scripts[0].textContent ?? '').headline).toBe(hostile)
    expect(schemaMarkup(form)).not.toContain('</script><')
  })

  it('hreflang: each tag keeps its address as one attribute', () => {
    const form = newHreflangForm()
    form.rows[0].url = 'https://example.com/?a=1&b="2"><script>x</script>'
    form.rows[1].url = 'https://example.com/en/'
    const doc = new DOMParser().parseFromString(`<head>${hreflangMarkup(form)}</head>`, 'text/html')
    const links = [...doc.querySelectorAll('link')]
    expect(doc.querySelectorAll('script')).toHaveLength(0)
    expect(links.map((l) => [l.getAttribute('hreflang'), l.getAttribute('href')])).toEqual([
      ['zh-CN', form.rows[0].url],
      ['en', 'https://example.com/en/'],
      ['x-default', form.rows[0].url],
    ])
  })
})

describe('hreflang generator', () => {
  it('needs two valid versions and adds x-default for the first unless another is chosen', () => {
    const form = newHreflangForm()
    form.rows[0].url = ' https://example.com/zh/ '
    expect(hreflangMarkup(form)).toBe('')
    form.rows[1].url = 'https://example.com/en/'
    expect(hreflangMarkup(form).split('\n')).toEqual([
      '<link rel="alternate" hreflang="zh-CN" href="https://example.com/zh/" />',
      '<link rel="alternate" hreflang="en" href="https://example.com/en/" />',
      '<link rel="alternate" hreflang="x-default" href="https://example.com/zh/" />',
    ])
    form.xDefaultTarget = 'https://example.com/en/'
    form.rows.splice(1, 1, { lang: 'ja', url: 'https://example.com/ja/' })
    expect(hreflangMarkup(form).split('\n')[2]).toBe('<link rel="alternate" hreflang="x-default" href="https://example.com/en/" />')
    form.includeXDefault = false
    expect(hreflangMarkup(form).split('\n')).toHaveLength(2)
  })
})

describe('robots generator', () => {
  it('allows everything when nothing is set', () => {
    expect(robotsText(newRobotsForm())).toBe('User-agent: *\nDisallow:')
  })

  it('puts paths, chosen crawlers and sitemaps in order', () => {
    const form = newRobotsForm()
    Object.assign(form, { disallow: ' /admin/ \n\n/cart/', allow: '/public/', aiCrawlers: ['CCBot', 'GPTBot'], sitemaps: 'https://example.com/sitemap.xml\n ' })
    expect(robotsText(form)).toBe(
      [
        'User-agent: *', 'Disallow: /admin/', 'Disallow: /cart/', 'Allow: /public/',
        '', 'User-agent: CCBot', 'Disallow: /', '', 'User-agent: GPTBot', 'Disallow: /',
        '', 'Sitemap: https://example.com/sitemap.xml',
      ].join('\n'),
    )
  })

  it('applies presets: block all, then WordPress, which lifts the block', () => {
    const form = newRobotsForm()
    form.disallow = '/x/'
    applyRobotsPreset(form, 'block-all')
    expect(robotsText(form)).toBe('User-agent: *\nDisallow: /')
    applyRobotsPreset(form, 'wordpress')
    expect(robotsText(form)).toBe(
      'User-agent: *\nDisallow: /wp-admin/\nDisallow: /wp-includes/\nDisallow: /*?s=\nDisallow: /*?replytocom=\nAllow: /wp-admin/admin-ajax.php',
    )
    applyRobotsPreset(form, 'block-ai')
    expect(form.aiCrawlers).toHaveLength(9)
    expect(form.disallow).toContain('/wp-admin/')
    applyRobotsPreset(form, 'allow-all')
    expect(robotsText(form)).toBe('User-agent: *\nDisallow:')
  })
})

describe('social meta generator', () => {
  const social = (edit: Partial<SocialForm>) => socialMetaMarkup({ ...newSocialForm(), ...edit }).split('\n')

  it('gives three tags for an untouched form', () => {
    expect(social({})).toEqual([
      '<meta property="og:type" content="website" />',
      '<meta property="og:locale" content="zh_CN" />',
      '<meta name="twitter:card" content="summary_large_image" />',
    ])
  })

  it('escapes values and lets the Twitter tags fall back on the general ones', () => {
    const lines = social({ title: ' Tom & "Jerry" <3 ', image: 'https://example.com/a.png', twitterTitle: '' })
    expect(lines[0]).toBe('<title>Tom &amp; &quot;Jerry&quot; &lt;3</title>')
    expect(lines).toContain('<meta property="og:title" content="Tom &amp; &quot;Jerry&quot; &lt;3" />')
    expect(lines).toContain('<meta name="twitter:title" content="Tom &amp; &quot;Jerry&quot; &lt;3" />')
    expect(lines).toContain('<meta name="twitter:image" content="https://example.com/a.png" />')
  })

  it('writes article tags only for articles, one per listed tag', () => {
    const article = social({ ogType: 'article', tags: 'seo, ,tools', authors: 'Ann', published: '2024-05-01' })
    expect(article.filter((l) => l.includes('article:tag'))).toEqual([
      '<meta property="article:tag" content="seo" />',
      '<meta property="article:tag" content="tools" />',
    ])
    expect(article).toContain('<meta property="article:published_time" content="2024-05-01" />')
    expect(social({ ogType: 'website', tags: 'seo' }).some((l) => l.includes('article:'))).toBe(false)
  })

  it('reads extra lines as name|content, by property for Open Graph-like names', () => {
    const lines = social({ extraMeta: '|skipped\nno bar here\ntheme-color | #1F4AA8\nfb:app_id|123\nempty|  ' })
    expect(lines.slice(3)).toEqual(['<meta name="theme-color" content="#1F4AA8" />', '<meta property="fb:app_id" content="123" />'])
  })

  it('shows the site name, else the canonical host, on the share cards', () => {
    expect(shareCards({ ...newSocialForm(), canonical: 'https://blog.example.org/a' }).og.site).toBe('blog.example.org')
    expect(shareCards({ ...newSocialForm(), canonical: 'not an address' }).og.site).toBe('example.com')
    const cards = shareCards({ ...newSocialForm(), siteName: 'Blog', twitterSite: '@blog', card: 'summary', title: 'T' })
    expect(cards.og).toMatchObject({ site: 'Blog', title: 'T', small: false })
    expect(cards.twitter).toMatchObject({ site: '@blog', title: 'T', small: true })
  })
})

describe('generator views', () => {
  async function mountTool(file: string) {
    vi.resetModules()
    const shell = installShell()
    await import('../src/platform/bridge')
    const { i18n } = await import('../src/app/localeLoader')
    i18n.global.setLocaleMessage('en-US', en as never)
    const { default: Tool } = await import(`../src/views/toolbox/${file}.vue`)
    return { wrapper: mount(Tool, { global: { plugins: [i18n] } }), shell }
  }

  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }))
  afterEach(() => {
    vi.useRealTimers()
    delete window.__QUORVANE__
  })

  it('copies the result and says so for a moment', async () => {
    const { wrapper, shell } = await mountTool('RobotsGeneratorTool')
    await wrapper.find('[data-preset="block-all"]').trigger('click')
    const copy = wrapper.find('[data-action="gen-copy"]')
    await copy.trigger('click')
    await flushPromises()
    expect(callsOf(shell.service, 'clipboard.writeText')).toEqual([{ text: 'User-agent: *\nDisallow: /' }])
    expect(copy.text()).toBe('Copied ✓')
    vi.advanceTimersByTime(1500)
    await flushPromises()
    expect(copy.text()).toBe('Copy')
  })

  it('says so when the clipboard refuses the text', async () => {
    const { wrapper } = await mountTool('RobotsGeneratorTool')
    window.__QUORVANE__!.service = vi.fn(async () => {
      throw 'clipboard unavailable'
    }) as never
    const copy = wrapper.find('[data-action="gen-copy"]')
    await copy.trigger('click')
    await flushPromises()
    expect(copy.text()).toBe('Copy failed')
    vi.advanceTimersByTime(1500)
    await flushPromises()
    expect(copy.text()).toBe('Copy')
  })

  it('hreflang: one valid version shows the hint and cannot be copied', async () => {
    const { wrapper } = await mountTool('HreflangGeneratorTool')
    await wrapper.findAll('[data-field="version-url"]')[0].setValue('https://example.com/zh/')
    expect(wrapper.find('[data-field="gen-output-empty"]').text()).toBe(en.hreflangGenerator.emptyOutput)
    expect(wrapper.find('[data-action="gen-copy"]').attributes('disabled')).toBeDefined()
    await wrapper.findAll('[data-field="version-url"]')[1].setValue('https://example.com/en/')
    expect(wrapper.find('[data-field="gen-output"]').text().split('\n')).toHaveLength(3)
    expect(wrapper.findAll('[data-field="x-default-target"] option').map((o) => o.text())).toEqual([
      'x-default target', 'zh-CN — https://example.com/zh/', 'en — https://example.com/en/',
    ])
  })

  it('schema: each type shows its own fields; FAQ pairs can be removed down to one', async () => {
    const { wrapper } = await mountTool('SchemaGeneratorTool')
    expect(wrapper.find('[data-field="article-headline"]').exists()).toBe(true)
    await wrapper.find('[data-schema-type="FAQPage"]').trigger('click')
    expect(wrapper.find('[data-field="article-headline"]').exists()).toBe(false)
    expect(wrapper.find('[data-action="faq-delete"]').exists()).toBe(false)
    await wrapper.find('[data-action="faq-add"]').trigger('click')
    expect(wrapper.findAll('[data-faq]').map((f) => f.find('.gen-caption').text())).toEqual(['Q&A 1', 'Q&A 2'])
    await wrapper.findAll('[data-action="faq-delete"]')[0].trigger('click')
    expect(wrapper.findAll('[data-faq]')).toHaveLength(1)
  })

  it('social meta: the article section shows for articles only', async () => {
    const { wrapper } = await mountTool('SocialMetaGeneratorTool')
    expect(wrapper.find('[data-section="social-article"]').exists()).toBe(false)
    await wrapper.find('[data-field="social-og-type"]').setValue('article')
    expect(wrapper.find('[data-section="social-article"]').exists()).toBe(true)
    expect(wrapper.find('[data-card="og"] [data-field="card-title"]').text()).toBe(en.socialMeta.previewTitlePh)
  })
})

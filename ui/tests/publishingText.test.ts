import { describe, expect, it } from 'vitest'
import { htmlToPlainText, slugify, splitTagNames } from '../src/views/publishing/articleText'
import { runSeoChecks } from '../src/views/publishing/seoChecks'
import { englishText } from './helpers/englishText'
import {
  bodyMessages,
  cleanBody,
  keywordSlug,
  metadataMessages,
  outlineMessages,
  parseMetadata,
  titleFromOutline,
  type ArticleRequest,
} from '../src/views/publishing/aiWriter'

describe('article text', () => {
  it('reads HTML as plain words', () => {
    expect(htmlToPlainText('<p>It&rsquo;s <b>here</b></p><SCRIPT>var a = "<p>";</SCRIPT><style>p{}</style>\n\n end')).toBe('It’s here end')
    expect(htmlToPlainText('It&#8217;s a &#8220;Guide&#8221; &amp; more &lt;b&gt;')).toBe('It’s a “Guide” & more <b>')
  })

  it.each([
    ['Hello, World!', 'hello-world'],
    ['  WordPress SEO 技巧：入门（2024）  ', 'wordpress-seo-技巧-入门-2024'],
    ['Café au lait', 'caf-au-lait'],
    ['--a  "quoted" \\ path/--', 'a-quoted-path'],
  ])('slugify(%j) is %j', (title, slug) => expect(slugify(title)).toBe(slug))

  it('splits tag names at commas, enumeration commas and blanks', () => {
    expect(splitTagNames(' SEO，WordPress、教程,, tips  more ')).toEqual(['SEO', 'WordPress、教程', 'tips  more'])
    expect(splitTagNames('Tag 01, Tag 12')).toEqual(['Tag 01', 'Tag 12'])
    expect(splitTagNames('  ')).toEqual([])
  })
})

describe('local SEO checks', () => {
  const texts = (form: { title: string; content: string; meta_description: string }) =>
    runSeoChecks(form).map((item) => [item.severity, englishText(`statisticalAnalysis.${item.key}`, item.values)])

  it('rates a complete article good on every check', () => {
    const body = 'SEO basics '.repeat(60)
    const content = `<h2 class="x">A</h2><h3>B</h3><p>${body}</p><img src="a.png" alt="a"><IMG SRC="b.png" alt=""><a href="/x">x</a>`
    const items = runSeoChecks({ title: 'A guide to SEO basics', content, meta_description: 'Short and clear.' })
    expect(items.map((i) => i.severity)).toEqual(['good', 'good', 'good', 'good', 'good', 'good', 'good'])
    expect(items.find((i) => i.key === 'seoHeadingsGood')?.values).toEqual({ h2: 1, h3: 1 })
  })

  it('reports what is missing or out of range', () => {
    expect(texts({ title: '', content: '', meta_description: '' })).toEqual([
      ['error', 'Article title is empty. Please enter a title with 10-60 characters containing core keywords.'],
      ['error', 'Content too short (0 chars). Aim for at least 600 characters for better indexing and ranking.'],
      ['warning', 'Missing H2/H3 subheadings. Use structured subheadings to improve readability.'],
      ['warning', 'No images in content. Add images with alt text.'],
      ['warning', 'No internal links in content. Add related article links to improve link equity.'],
      ['warning', 'SEO description (Meta Description) is empty. Add a 50-160 character summary.'],
    ])
    // 400 letters and the four link texts: 408 characters of plain text.
    const content = `<p>${'x'.repeat(400)}</p><img src="a" alt=''><img src="b"><img alt = 'ok' src="c"><a href="1">1</a><A HREF="2">2</A><a href='3'>3</a><a name="n">n</a>`
    const items = texts({ title: 'Short,kw', content, meta_description: 'm'.repeat(161) })
    expect(items).toContainEqual(['warning', 'Title too short (8 chars). Expand to 10-60 characters.'])
    expect(items).toContainEqual(['warning', 'Content somewhat short (408 chars). Expand to 600+ characters.'])
    expect(items).toContainEqual(['warning', '2/3 images missing alt attribute. Add alt text to improve image search.'])
    expect(items).toContainEqual(['good', 'Content contains 3 links.'])
    expect(items).toContainEqual(['warning', 'SEO description too long (161 chars). Keep under 160 characters.'])
    expect(runSeoChecks({ title: 'Short,kw', content, meta_description: '' }).find((i) => i.key === 'seoKeywordMissing')?.values).toEqual({ kw: 'Short' })
  })

  it('counts a title and excerpt stored with character references as the characters they show', () => {
    const content = '<p>Fish and chips&#8217; history, told by the chippy&#8217;s owner.</p>'
    const items = texts({ title: 'Fish &amp; Chips&#8217; story', content, meta_description: 'Caf&eacute; &#8220;lore&#8221;' })
    expect(items).toContainEqual(['good', 'Title length is good (19 chars).'])
    expect(items).toContainEqual(['good', 'SEO description length is good (11 chars).'])
    expect(runSeoChecks({ title: 'Fish &amp; Chips&#8217; story', content, meta_description: '' }).find((i) => i.key.startsWith('seoKeyword'))).toEqual({
      severity: 'good',
      key: 'seoKeywordFound',
      values: { kw: 'Chips’' },
    })
  })
})

describe('the AI writer', () => {
  const request = (language: string): ArticleRequest => ({
    keyword: 'WordPress SEO',
    articleType: '教程',
    tone: '专业正式',
    language,
    targetWords: 1000,
  })
  const lines = (messages: { content: string }[]) => messages[1].content.split('\n')

  it('writes the length unit and the excerpt size in the prompts by the article language', () => {
    expect(lines(outlineMessages(request('中文')))).toContain('目标字数：1000字')
    expect(lines(outlineMessages(request('英文')))).toContain('目标字数：1000words')
    expect(lines(bodyMessages(request('中文'), 'T', 'O'))).toContain('2. 全文控制在1000字左右')
    expect(lines(metadataMessages(request('中文'), 'T', 'E'))[2]).toBe('文章正文前500字：E')
    expect(lines(metadataMessages(request('英文'), 'T', 'E'))[2]).toBe('文章正文前500 chars：E')
    const system = outlineMessages(request('德语'))[0]
    expect(system).toEqual({
      role: 'system',
      content: '你是一名资深的SEO内容策划师。请使用德语（German）撰写全部内容。标题候选与大纲内容均使用所选语言撰写。',
    })
    expect(outlineMessages(request('日语'))[0].content).toContain('请使用美式英语（American English）撰写全部内容。')
    expect(metadataMessages(request('英文'), 'T', 'E')[0].content).toContain('严格保持"SEO标题建议：""Meta描述建议：""标签建议：""Slug建议："不变')
  })

  it('takes the first title candidate, asterisks included, or keeps the keyword', () => {
    expect(titleFromOutline('【标题候选】\n1. **Ten WordPress SEO Tips**\n2. Other', 'kw')).toBe('**Ten WordPress SEO Tips**')
    expect(titleFromOutline('标题候选: 1.Plain title  \n', 'kw')).toBe('Plain title')
    expect(titleFromOutline('## Outline only\n1. Not a candidate', 'kw')).toBe('kw')
  })

  it('unwraps a fenced full HTML document to the markup inside its body', () => {
    const reply = '```HTML\n<!DOCTYPE html>\n<html lang="en"><head><title>x</title></head><body class="b">\n<h2>Hi</h2><p>Text</p>\n</body></html>\n```\n'
    expect(cleanBody(reply)).toBe('<h2>Hi</h2><p>Text</p>')
  })

  it('reads the metadata labels with full-width or ASCII colons', () => {
    expect(parseMetadata('SEO标题建议：  A title\nMeta描述建议: A description\n标签建议：a, b\nSlug建议: my-slug\n')).toEqual({
      seoTitle: 'A title',
      metaDescription: 'A description',
      tags: 'a, b',
      slug: 'my-slug',
    })
    expect(parseMetadata('nothing here')).toEqual({ seoTitle: '', metaDescription: '', tags: '', slug: '' })
    expect(keywordSlug('WordPress SEO。技巧')).toBe('wordpress-seo-技巧')
  })
})

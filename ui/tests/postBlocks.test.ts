import { describe, expect, test } from 'vitest'
import { EditRefused, applyEdits, blockLabel, editorHtml, joinPost, splitPost } from '../src/views/publishing/postBlocks'

// `content.raw` of posts as WordPress 6.1 stores them (edit context of /wp/v2/posts).
const BLOCK_POST = `<!-- wp:paragraph -->
<p>Smoked mackerel is the fish of the week. It&#8217;s cheap &amp; quick, caf&eacute; style.</p>
<!-- /wp:paragraph -->

<!-- wp:heading -->
<h2 class="wp-block-heading" id="buying">Buying it</h2>
<!-- /wp:heading -->

<!-- wp:image {"id":42,"sizeSlug":"large","linkDestination":"none"} -->
<figure class="wp-block-image size-large"><img src="http://blog.test/wp-content/uploads/2023/01/fish-1024x683.jpg" alt="Smoked fish" class="wp-image-42"/></figure>
<!-- /wp:image -->

<!-- wp:gallery {"linkTo":"none"} -->
<figure class="wp-block-gallery has-nested-images columns-default is-cropped"><!-- wp:image {"id":43,"sizeSlug":"large"} -->
<figure class="wp-block-image size-large"><img src="http://blog.test/wp-content/uploads/2023/01/roe.jpg" alt="" class="wp-image-43"/></figure>
<!-- /wp:image --></figure>
<!-- /wp:gallery -->

<!-- wp:shortcode -->
[gallery ids="43,44" columns="2"]
<!-- /wp:shortcode -->

<!-- wp:list -->
<ul><!-- wp:list-item -->
<li>Kippers &#8211; cold smoked</li>
<!-- /wp:list-item -->

<!-- wp:list-item -->
<li>Mackerel &#8211; hot smoked</li>
<!-- /wp:list-item --></ul>
<!-- /wp:list -->

<!-- wp:separator -->
<hr class="wp-block-separator has-alpha-channel-opacity"/>
<!-- /wp:separator -->

<!-- wp:paragraph {"align":"center","fontSize":"large"} -->
<p class="has-text-align-center has-large-font-size">Eat it with <a href="http://blog.test/?p=12" data-type="post" data-id="12">rye bread</a>&nbsp;and butter.</p>
<!-- /wp:paragraph -->
`

const CLASSIC_POST = `Smoked mackerel is the fish of the week. It&#8217;s cheap.
Serve it cold.

[caption id="attachment_42" align="aligncenter" width="300"]<img class="size-medium wp-image-42" src="http://blog.test/wp-content/uploads/fish-300x200.jpg" alt="Fish" width="300" height="200" /> A smoked mackerel[/caption]

<h2>Buying it</h2>
Ask for caf&eacute; <strong>kippers</strong> at the counter.
<!--more-->

[gallery ids="43,44"]

<p style="text-align: right;">Signed, the cook</p>`

/**
 * What the document editor makes of the HTML it is given: its own serialisation (references become
 * characters), ids on headings, a paragraph inside every list item, the data-type of lists.
 */
function editorRoundTrip(html: string): string {
  const t = document.createElement('template')
  t.innerHTML = html
  for (const h of t.content.querySelectorAll('h2')) {
    h.setAttribute('id', 'toc-1')
    h.setAttribute('data-toc-id', 'toc-1')
    h.removeAttribute('class')
  }
  for (const ul of t.content.querySelectorAll('ul')) ul.setAttribute('data-type', 'disc')
  for (const li of t.content.querySelectorAll('li')) {
    const p = document.createElement('p')
    p.append(...Array.from(li.childNodes))
    li.replaceChildren(p)
  }
  for (const a of t.content.querySelectorAll('a')) a.removeAttribute('data-type')
  // Comments inside blocks are not part of its model.
  const walker = document.createTreeWalker(t.content, NodeFilter.SHOW_COMMENT)
  const comments: Node[] = []
  for (let n = walker.nextNode(); n; n = walker.nextNode()) comments.push(n)
  for (const c of comments) c.parentNode?.removeChild(c)
  return t.innerHTML
}

const label = (name: string) => `Protected: ${name}`

function open(content: string) {
  const doc = splitPost(content)
  const before = editorRoundTrip(editorHtml(doc, label))
  return { doc, before }
}

describe('a post split into blocks', () => {
  test.each([
    ['block post', BLOCK_POST],
    ['classic post', CLASSIC_POST],
    ['empty', ''],
    ['unpaired delimiters', '<!-- wp:paragraph -->\n<p>Open</p>\n'],
  ])('%s joins back to the same bytes', (_, content) => {
    expect(joinPost(splitPost(content))).toBe(content)
  })

  test('the editor gets paragraphs, headings and lists; the rest are islands', () => {
    const kinds = (content: string) => splitPost(content).segments.map((s) => `${s.name}${s.editable ? '' : '*'}`)
    expect(kinds(BLOCK_POST)).toEqual([
      'core/paragraph', 'core/heading', 'core/image*', 'core/gallery*', 'core/shortcode*', 'core/list', 'core/separator*',
      'core/paragraph',
    ])
    expect(kinds(CLASSIC_POST)).toEqual(['text', 'shortcode*', 'h2', 'text', 'comment*', 'shortcode*', 'p'])
    // How the user reads them in an island or a refusal.
    expect(['core/image', 'jetpack/map', 'shortcode', 'text', 'comment', 'figure'].map(blockLabel)).toEqual([
      'image', 'jetpack/map', 'shortcode', 'paragraph', 'comment', '<figure>',
    ])
  })

  test('a post saved without an edit is the post', () => {
    for (const content of [BLOCK_POST, CLASSIC_POST]) {
      const { doc, before } = open(content)
      expect(applyEdits(doc, before, before)).toBe(content)
      // The editor's own empty paragraph at the end is no content.
      expect(applyEdits(doc, before, before + '<p></p>')).toBe(content)
    }
  })
})

describe('edits applied to the post', () => {
  test.each([
    ['a word of a block paragraph', BLOCK_POST, 'fish of the week', 'fish of the month'],
    ['a word between references', BLOCK_POST, 'quick', 'fast'],
    ['a heading', BLOCK_POST, 'Buying it', 'Buying them'],
    ['a list item', BLOCK_POST, 'cold smoked', 'cold cured'],
    ['a paragraph with a link', BLOCK_POST, 'and butter', 'and salt butter'],
    ['classic text', CLASSIC_POST, 'Serve it cold', 'Serve it chilled'],
    ['classic text with inline markup', CLASSIC_POST, 'at the counter', 'at the fish counter'],
    ['a classic paragraph element', CLASSIC_POST, 'Signed, the cook', 'Signed, the chef'],
  ])('%s: only that text changes', (_, content, from, to) => {
    const { doc, before } = open(content)
    expect(before).toContain(from)
    const after = before.replace(from, to)
    expect(applyEdits(doc, before, after)).toBe(content.replace(from, to))
  })

  test('typed at the end of a block and cleared from another', () => {
    const { doc, before } = open(BLOCK_POST)
    const after = before.replace('Buying it', '').replace('and butter.', 'and butter. Or toast.')
    expect(applyEdits(doc, before, after)).toBe(
      BLOCK_POST.replace('Buying it', '').replace('and butter.', 'and butter. Or toast.'),
    )
  })

  test('a new paragraph becomes a block; a deleted island goes', () => {
    const { doc, before } = open(BLOCK_POST)
    const island = /<div data-qv-island="4"[\s\S]*?<\/div>/.exec(before)![0]
    const after = before.replace(island, '') + '<p>Fresh <strong>line</strong></p>'
    const saved = applyEdits(doc, before, after)
    expect(saved).not.toContain('[gallery')
    expect(saved.endsWith('<!-- wp:paragraph -->\n<p>Fresh <strong>line</strong></p>\n<!-- /wp:paragraph -->')).toBe(true)
    expect(saved).toContain('<!-- wp:image {"id":42,"sizeSlug":"large","linkDestination":"none"} -->')
  })

  test('bold in a plain paragraph keeps its block and its own start tag', () => {
    const { doc, before } = open(BLOCK_POST)
    const after = before.replace('fish of the week', '<strong>fish</strong> of the week')
    const saved = applyEdits(doc, before, after)
    expect(saved.startsWith('<!-- wp:paragraph -->\n<p><')).toBe(false)
    expect(saved).toContain('<p>Smoked mackerel is the <strong>fish</strong> of the week.')
    // Everything after the first block is untouched.
    expect(saved.slice(saved.indexOf('<!-- wp:heading'))).toBe(BLOCK_POST.slice(BLOCK_POST.indexOf('<!-- wp:heading')))
    expect(saved).not.toContain('data-qv')
  })

  test('a structural change the editor cannot hold is refused', () => {
    const { doc, before } = open(BLOCK_POST)
    // The list's items are blocks of their own: a new item would lose them.
    const after = before.replace(/<\/li>\s*<\/ul>/, '</li><li><p>Smokies</p></li></ul>')
    expect(after).toContain('Smokies')
    expect(() => applyEdits(doc, before, after)).toThrow(EditRefused)
  })
})

// The publishing tab in the real program under Xvfb, against a fake OpenAI-compatible model and a
// fake WordPress site on one loopback server: an article written by the AI writer and by hand in
// the document editor, kept as a local draft, published to the site; the site's posts listed, one
// opened, changed and saved back; the view in English and Chinese. Run inside scripts/with-test-keyring; QV_E2E_APP = the program,
// QV_E2E_OUT = a folder for the screenshots (looked at by a person, never compared).
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { Session, here, makeProfile, sleep, startDriver } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')
const binary = join(here, 'run_recording_exit.sh')

const USER = 'editor'
const PASSWORD = 'abcd efgh ijkl mnop'

/** The three replies of the writer, told apart by their system message. */
function modelReply(system) {
  if (system.startsWith('你是一名资深的SEO内容策划师')) return '【标题候选】\n1. Ten WordPress SEO Tips\n2. Other\n\n【文章大纲】\n## Why SEO matters'
  if (system.startsWith('你是专业的SEO内容撰稿人'))
    return (
      '```html\n<h2>Why SEO matters</h2><p>WordPress SEO starts with clear titles.</p>' +
      '<p>Read <a href="https://example.org/">more</a>.</p>\n```'
    )
  return 'SEO标题建议：WordPress SEO: Ten Tips\nMeta描述建议：A short guide to WordPress SEO.\n标签建议：SEO, Fresh\nSlug建议：wordpress-seo-tips'
}

// The site's two uploads: a 48×32 PNG and an SVG, the kinds a post's images come as.
const UPLOADS = {
  '/blog/wp-content/uploads/red.png': [
    'image/png',
    Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAADAAAAAgCAIAAADbtmxLAAAAMklEQVR42u3OQQ0AAAgEoItjCPunMIwtnA82ApDpeiVCQkJCQkJCQkJCQkJCQkJCQpcWRiCAajnD//oAAAAASUVORK5CYII=',
      'base64',
    ),
  ],
  '/blog/wp-content/uploads/mark.svg': [
    'image/svg+xml',
    Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="60" height="40"><rect width="60" height="40" fill="#2a6"/></svg>'),
  ],
}

// The same bytes at a second address, as a CDN copy or a ?ver= variant serves them.
UPLOADS['/cdn/red.png'] = UPLOADS['/blog/wp-content/uploads/red.png']

/**
 * A post written in the block editor as WordPress 6.1 stores it (`content.raw` of the edit context):
 * block comments with their attributes, an image and a gallery in figures, a classic part with a
 * caption shortcode, a shortcode block, list items as blocks, and character references.
 */
const blockPost = (base) => `<!-- wp:paragraph -->
<p>Smoked mackerel is the fish of the week. It&#8217;s cheap &amp; quick, caf&eacute; style.</p>
<!-- /wp:paragraph -->

<!-- wp:heading -->
<h2 class="wp-block-heading">Buying it</h2>
<!-- /wp:heading -->

<!-- wp:image {"id":42,"sizeSlug":"large","linkDestination":"none"} -->
<figure class="wp-block-image size-large"><img src="${base}/blog/wp-content/uploads/red.png" alt="Smoked fish" class="wp-image-42"/></figure>
<!-- /wp:image -->

[caption id="attachment_43" align="aligncenter" width="48"]<img class="size-medium wp-image-43" src="${base}/blog/wp-content/uploads/red.png" alt="Roe" width="48" height="32" /> Cod roe[/caption]

<!-- wp:gallery {"linkTo":"none"} -->
<figure class="wp-block-gallery has-nested-images columns-default is-cropped"><!-- wp:image {"id":44,"sizeSlug":"large"} -->
<figure class="wp-block-image size-large"><img src="${base}/blog/wp-content/uploads/mark.svg" alt="" class="wp-image-44"/></figure>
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
<li>Bloaters &#8211; hot smoked</li>
<!-- /wp:list-item --></ul>
<!-- /wp:list -->
`

/** A taxonomy's page as WordPress serves it: per_page (default 10, at most 100), page, and the totals in headers. */
function termPage(all, query) {
  const params = new URLSearchParams(query)
  const perPage = Math.min(100, Number(params.get('per_page') ?? 10))
  const page = Number(params.get('page') ?? 1)
  const pages = Math.max(1, Math.ceil(all.length / perPage))
  if (page > pages) return [400, { code: 'rest_post_invalid_page_number' }, {}]
  return [200, all.slice((page - 1) * perPage, page * perPage), { 'X-WP-Total': String(all.length), 'X-WP-TotalPages': String(pages) }]
}

/** The model and the site on one loopback server; it records what it was asked. */
async function startFakes() {
  const seen = []
  // The PNG has no size of its own in the post, the SVG has one; the last image is gone from the site.
  const withImages = (base) =>
    `<p>The first post.</p><p><img src="${base}/blog/wp-content/uploads/red.png" alt="Red" title="A red square"></p>` +
    `<p>The same square from the CDN.</p><p><img src="${base}/cdn/red.png?ver=2&amp;w=48" alt="Copy"></p>` +
    `<p>Between the images.</p><p><img src="${base}/blog/wp-content/uploads/mark.svg" alt="Mark" width="60" height="40"></p>` +
    `<p>Before a lost image.</p><p><img src="${base}/blog/wp-content/uploads/gone.png" alt="Gone"></p>`
  const posts = [
    {
      id: 7,
      // WordPress renders a title's characters as references, and makes an excerpt up when none was written.
      title: { raw: 'Hello “world” & more', rendered: 'Hello &#8220;world&#8221; &#038; more' },
      content: { raw: '', rendered: '' },
      excerpt: { raw: '', rendered: '<p>The first post. Between the images. [&hellip;]</p>\n' },
      slug: 'hello-world',
      status: 'publish',
      categories: [1],
      tags: [21, 34],
      featured_media: 0,
    },
  ]
  const terms = {
    categories: [
      { id: 1, name: 'Uncategorized', slug: 'uncategorized', description: '', count: 1, parent: 0 },
      { id: 5, name: 'News', slug: 'news', description: '', count: 0, parent: 0 },
    ],
    // More tags than WordPress's first page of 10.
    tags: [
      { id: 21, name: 'SEO', slug: 'seo', description: '', count: 0 },
      ...Array.from({ length: 12 }, (_, i) => ({ id: 23 + i, name: `Tag ${String(i + 1).padStart(2, '0')}`, slug: `tag-${i + 1}`, description: '', count: 1 })),
    ],
  }
  let nextMedia = 500
  let base = ''
  const server = createServer((req, res) => {
    let body = ''
    req.on('data', (chunk) => (body += chunk))
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, body })
      const reply = (status, value, headers = {}) => {
        res.writeHead(status, { 'Content-Type': 'application/json', ...headers })
        res.end(JSON.stringify(value))
      }
      const [path, query = ''] = req.url.split('?')
      const upload = UPLOADS[path]
      if (upload && req.method === 'GET') {
        res.writeHead(200, { 'Content-Type': upload[0] })
        return res.end(upload[1])
      }
      if (req.method === 'POST' && path === '/v1/chat/completions') {
        const { messages } = JSON.parse(body)
        return reply(200, { choices: [{ message: { role: 'assistant', content: modelReply(messages[0].content) } }] })
      }
      if (!path.startsWith('/blog/wp-json/wp/v2/')) return reply(404, { code: 'rest_no_route' })
      if (req.headers.authorization !== 'Basic ' + Buffer.from(`${USER}:${PASSWORD}`).toString('base64'))
        return reply(401, { code: 'incorrect_password' })
      const route = path.slice('/blog/wp-json/wp/v2/'.length)
      if (route === 'users/me') return reply(200, { id: 1, name: 'Editor E2E', slug: 'editor' })
      if ((route === 'categories' || route === 'tags') && req.method === 'GET') return reply(...termPage(terms[route], query))
      if (route === 'tags' && req.method === 'POST') {
        const { name } = JSON.parse(body)
        const same = terms.tags.find((t) => t.name.toLowerCase() === name.toLowerCase())
        if (same) return reply(400, { code: 'term_exists', message: 'A term with the name provided already exists.', data: { status: 400, term_id: same.id } })
        const tag = { id: 40 + terms.tags.length, name, slug: name.toLowerCase(), description: '', count: 0 }
        terms.tags.push(tag)
        return reply(201, tag)
      }
      if (route === 'media' && req.method === 'POST') return reply(201, { id: nextMedia++, source_url: `${base}/blog/wp-content/uploads/uploaded.png` })
      if (route === 'posts' && req.method === 'GET') {
        const list = [...posts].reverse()
        return reply(200, list, { 'X-WP-Total': String(list.length), 'X-WP-TotalPages': '1' })
      }
      if (route === 'posts' && req.method === 'POST') {
        const sent = JSON.parse(body)
        const id = 100 + posts.length
        const text = (value) => ({ raw: value, rendered: value })
        posts.push({ id, title: text(sent.title), content: text(sent.content), excerpt: text(sent.excerpt ?? ''),
          slug: sent.slug ?? `post-${id}`, status: sent.status, categories: sent.categories ?? [1], tags: sent.tags ?? [],
          featured_media: sent.featured_media ?? 0 })
        return reply(201, { id, link: `${base}/blog/?p=${id}` })
      }
      const update = /^posts\/(\d+)$/.exec(route)
      if (update && req.method === 'POST') {
        const post = posts.find((p) => p.id === Number(update[1]))
        const sent = JSON.parse(body)
        for (const key of ['title', 'content', 'excerpt']) if (sent[key]) post[key] = { raw: sent[key].raw, rendered: sent[key].raw }
        for (const key of ['slug', 'status', 'categories', 'tags', 'featured_media']) if (sent[key] !== undefined) post[key] = sent[key]
        return reply(200, { id: post.id, link: `${base}/blog/?p=${post.id}` })
      }
      reply(404, { code: 'rest_no_route' })
    })
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  base = `http://127.0.0.1:${server.address().port}`
  posts[0].content = { raw: withImages(base), rendered: withImages(base) }
  return { base, seen, posts, terms, close: () => new Promise((r) => server.close(r)) }
}

describe('the publishing tab in the program window', () => {
  const profile = makeProfile()
  let driver, session, fakes

  const text = (css) => session.textOf(css)
  const texts = (css) => session.textsOf(css)
  const click = (css) => session.clickOn(css)
  const fill = (css, value) => session.fill(css, value)
  const editorText = (which) => text(`[data-editor="${which}"] .ProseMirror`)
  /** Types at the end of the editor's last block, as a user does. */
  const typeAtEnd = (which, words) =>
    session.execute(`
      const editor = document.querySelector('[data-editor="${which}"] .ProseMirror')
      editor.focus()
      const range = document.createRange()
      range.selectNodeContents(editor.lastElementChild)
      range.collapse(false)
      getSelection().removeAllRanges()
      getSelection().addRange(range)
      document.execCommand('insertText', false, ${JSON.stringify(words)})`)
  const screenshot = async (name) => {
    // Transitions end; an endless one (the editor's caret) is left running.
    await session.waitFor(
      "return document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)",
      30000,
    )
    await sleep(150)
    writeFileSync(join(out, name), Buffer.from(await session.screenshot(), 'base64'))
  }
  const terms = () => fakes.terms.tags
  const asked = (method, path) => fakes.seen.filter((r) => r.method === method && r.url.split('?')[0] === path)

  before(async () => {
    fakes = await startFakes()
    driver = await startDriver({ ...profile.env, QV_E2E_APP: app, QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, binary)
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9", 30000)

    // The model and the site, set up as a user does in the settings dialog.
    await click('[data-menu="settings"]')
    await click('[data-menu-item="ai"]')
    await session.waitFor("const e = document.querySelector('.settings-dialog'); return !!e && getComputedStyle(e).opacity === '1'")
    // The switch draws over its hidden checkbox.
    await session.execute("document.querySelector('[data-field=\"llm-enabled\"]').click()")
    await fill('[data-field="llm-base-url"]', `${fakes.base}/v1`)
    await fill('[data-field="llm-model"]', 'e2e-model')
    await click('[data-action="settings-close"]')
    await session.waitFor("return !document.querySelector('.settings-dialog')")
    await click('[data-menu="settings"]')
    await click('[data-menu-item="wordpress"]')
    await session.waitFor("const e = document.querySelector('.settings-dialog'); return !!e && getComputedStyle(e).opacity === '1'")
    await click('[data-action="wp-add"]')
    await fill('[data-field="wp-name"]', 'E2E Blog')
    await fill('[data-field="wp-url"]', `${fakes.base}/blog/`)
    await fill('[data-field="wp-user"]', USER)
    await fill('[data-field="wp-password"] input', PASSWORD)
    await click('[data-action="wp-form-test"]')
    await session.waitFor("return /Editor E2E/.test(document.querySelector('[data-field=\"wp-form-message\"]')?.textContent ?? '')")
    await click('[data-action="wp-form-save"]')
    await click('[data-action="settings-close"]')
    await session.waitFor("return !document.querySelector('.settings-dialog')")
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await fakes?.close()
    profile.remove()
  })

  test('an article written by the AI writer and by hand is kept as a draft and published', async () => {
    await click('[data-tab="statistical-analysis"]')
    // The program keeps its database beside itself, so drafts of earlier runs may be listed.
    await session.waitFor("return !!document.querySelector('[data-field=\"no-drafts\"], [data-field=\"draft\"]')")
    const draftsBefore = Number(await text('[data-field="draft-count"]'))
    assert.equal(await text('[data-field="wp-site"] option:checked'), 'E2E Blog ✓')

    await fill('[data-field="ai-keyword"]', 'WordPress SEO')
    await click('[data-action="ai-generate"]')
    await session.waitFor(`return document.querySelector('[data-field="draft-count"]')?.textContent.trim() === '${draftsBefore + 1}'`, 30000)
    assert.equal(await text('.draft-item--selected .draft-item__title'), 'WordPress SEO: Ten Tips')
    const prompts = asked('POST', '/v1/chat/completions').map((r) => JSON.parse(r.body).messages[0].content)
    assert.deepEqual(
      ['你是一名资深的SEO内容策划师。', '你是专业的SEO内容撰稿人。', '你是WordPress SEO专家。'].map((start, i) => prompts[i]?.startsWith(start)),
      [true, true, true],
    )
    assert.equal(await session.execute("return document.querySelector('[data-field=\"title\"]').value"), 'WordPress SEO: Ten Tips')
    assert.deepEqual(await texts('[data-field="tag-chip"]'), ['SEO', 'Fresh'])
    assert.equal(await session.execute("return document.querySelector('[data-field=\"slug\"]').value"), 'wordpress-seo-tips')
    await session.waitFor("return /WordPress SEO starts/.test(document.querySelector('[data-editor=\"publish\"] .ProseMirror')?.textContent ?? '')", 30000)

    // The user's own words: a new title and a sentence typed at the end of the text.
    await fill('[data-field="title"]', 'WordPress SEO by hand')
    await typeAtEnd('publish', ' Written by hand.')
    await session.waitFor("return /Written by hand\\./.test(document.querySelector('[data-editor=\"publish\"] .ProseMirror').textContent)")
    await session.execute(
      "[...document.querySelectorAll('[data-panel=\"publish-form\"] [data-field=\"categories\"] label')].find((l) => l.textContent.trim() === 'News').querySelector('input').click()",
    )
    await screenshot('publishing-publish-en.png')

    await click('[data-action="publish"]')
    await session.waitFor("return !!document.querySelector('[data-field=\"publish-result\"]')", 30000)
    assert.equal(await text('[data-field="publish-result"]'), `Published (WP ID: 101, link: ${fakes.base}/blog/?p=101)`)
    assert.equal(await text('[data-field="published-banner"]'), 'Published to E2E Blog')
    const [published] = asked('POST', '/blog/wp-json/wp/v2/posts').map((r) => JSON.parse(r.body))
    assert.equal(published.title, 'WordPress SEO by hand')
    assert.equal(published.status, 'publish')
    assert.deepEqual(published.categories, [5])
    // The site's own tag by its id, and "Fresh", which it did not have, created for the post.
    const created = terms().find((t) => t.name === 'Fresh')
    assert.ok(created, 'the new tag was created')
    assert.deepEqual(published.tags, [21, created.id])
    assert.equal(published.slug, 'wordpress-seo-tips')
    assert.equal(published.excerpt, 'A short guide to WordPress SEO.')
    assert.match(published.content, /Written by hand\./)

    // The local draft took the changes before the post went out: the list shows them once reloaded.
    await click('[data-mode="api"]')
    await click('[data-mode="publish"]')
    await session.waitFor("return document.querySelector('.draft-item--selected .draft-item__title')?.textContent === 'WordPress SEO by hand'")
    await click('[data-pane="preview"]')
    await session.waitFor("return !!document.querySelector('[data-field=\"preview-content\"] a')")
    assert.match(await text('[data-field="preview-content"]'), /Written by hand\./)
    await screenshot('publishing-preview-en.png')
    await click('[data-pane="edit"]')
  })

  test("the site's posts are listed, and one is changed and saved back", async () => {
    await click('[data-mode="api"]')
    await click('[data-action="fetch-all"]')
    await session.waitFor("return document.querySelectorAll('[data-field=\"remote-post\"]').length === 2", 30000)
    assert.deepEqual(await texts('[data-field="remote-post"] .remote-item__title'), ['WordPress SEO by hand', 'Hello “world” & more'])

    await click('[data-field="remote-post"][data-post-id="101"]')
    await session.waitFor("return /Written by hand\\./.test(document.querySelector('[data-editor=\"api\"] .ProseMirror')?.textContent ?? '')", 30000)
    assert.equal(await session.execute("return document.querySelector('[data-field=\"remote-title\"]').value"), 'WordPress SEO by hand')
    assert.deepEqual(await texts('[data-field="tag-chip"]').then((all) => all.slice(-2)), ['SEO', 'Fresh'])
    assert.equal((await texts('[data-field="seo-check"]')).length, 7)

    await fill('[data-field="remote-title"]', 'WordPress SEO, revised')
    await click('[data-action="save-remote"]')
    await session.waitFor("return /updated/.test(document.querySelector('[data-field=\"remote-status-line\"]')?.textContent ?? '')", 30000)
    assert.equal(await text('[data-field="remote-status-line"]'), 'Post #101 updated successfully')
    const [saved] = asked('POST', '/blog/wp-json/wp/v2/posts/101').map((r) => JSON.parse(r.body))
    // Only what the user changed goes back.
    assert.deepEqual(saved, { title: { raw: 'WordPress SEO, revised' } })
    // The list was fetched again and shows the new title.
    await session.waitFor("return document.querySelector('[data-post-id=\"101\"] .remote-item__title')?.textContent === 'WordPress SEO, revised'")
    await screenshot('publishing-api-en.png')
  })

  test("a post's images show in the editor and keep their addresses, texts and sizes when it is saved", async () => {
    const images = "[...document.querySelectorAll('[data-editor=\"api\"] .ProseMirror img')]"
    const imagesShown = `const all = ${images}
      return all.length === 3 && all.every((i) => i.src.startsWith('blob:') && i.complete && i.naturalWidth > 0) &&
        document.querySelectorAll('[data-editor="api"] .umo-node-image.is-error').length === 1`
    // The editor's changes of its document while the post opens: setting it is one, and each image
    // may be sized or marked once when it has loaded or failed; an editor that rewrites its images
    // makes hundreds.
    await session.execute(`window.docChanges = 0
      document.querySelector('[data-editor="api"] .ProseMirror').editor.on('transaction', ({ transaction }) => {
        if (transaction.docChanged) window.docChanges++
      })`)
    await click('[data-field="remote-post"][data-post-id="7"]')
    await session.waitFor(imagesShown, 30000)
    assert.deepEqual(await session.execute(`return ${images}.map((i) => [i.naturalWidth, i.naturalHeight])`), [[48, 32], [48, 32], [60, 40]])
    assert.match(await editorText('api'), /The first post\.\s*The same square from the CDN\.\s*Between the images\.\s*Before a lost image\./)
    await sleep(300)
    assert.ok((await session.execute('return window.docChanges')) <= 8, 'opening the post rewrote its images')
    // Shown at their own sizes (sized once loaded), not stretched to the page.
    assert.deepEqual(await session.execute(`return ${images}.map((i) => [i.offsetWidth, i.offsetHeight])`), [[48, 32], [48, 32], [60, 40]])
    // An image that cannot load is the post's matter, not an error of the program.
    assert.equal(await session.execute("return document.getElementById('__global_error_box')?.textContent ?? null"), null)
    assert.ok((await texts('[data-field="seo-check"]')).includes('All 4 images have alt attributes.'))
    // The title as the site stores it, no automatic excerpt, and a tag from beyond the site's first page of tags.
    assert.equal(await session.execute("return document.querySelector('[data-field=\"remote-title\"]').value"), 'Hello “world” & more')
    assert.equal(await session.execute("return document.querySelector('[data-field=\"remote-meta\"]').value"), '')
    assert.deepEqual(await texts('[data-panel="remote-form"] [data-field="tag-chip"]'), ['SEO', 'Tag 12'])
    await session.execute("document.querySelector('[data-editor=\"api\"]').scrollIntoView()")
    await session.execute("document.querySelector('[data-editor=\"api\"] .umo-node-image.is-error').scrollIntoView({ block: 'center' })")
    await screenshot('publishing-api-images-en.png')
    // The preview shows the same images from the bytes the editor holds; the lost one stays lost.
    await click('[data-pane="api-preview"]')
    await session.waitFor(`const all = [...document.querySelectorAll('.api-mode [data-field="preview-content"] img')]
      return all.length === 4 && all.filter((i) => i.src.startsWith('blob:') && i.complete && i.naturalWidth > 0).length === 3`)
    await screenshot('publishing-api-preview-en.png')
    await click('[data-pane="api-edit"]')

    // Saved without an edit: nothing goes to the site, and its post stays byte for byte as it was.
    const stored = JSON.stringify(fakes.posts.find((p) => p.id === 7))
    await click('[data-action="save-remote"]')
    await session.waitFor("return /No changes/.test(document.querySelector('[data-field=\"remote-status-line\"]')?.textContent ?? '')", 30000)
    assert.deepEqual(asked('POST', '/blog/wp-json/wp/v2/posts/7'), [])
    assert.equal(JSON.stringify(fakes.posts.find((p) => p.id === 7)), stored)

    // A sentence typed at the end: the content goes back with every image at its own address.
    await typeAtEnd('api', ' Typed later.')
    await session.waitFor("return /Typed later\\./.test(document.querySelector('[data-editor=\"api\"] .ProseMirror').textContent)")
    await click('[data-action="save-remote"]')
    await session.waitFor("return /updated/.test(document.querySelector('[data-field=\"remote-status-line\"]')?.textContent ?? '')", 30000)
    assert.equal(await text('[data-field="remote-status-line"]'), 'Post #7 updated successfully')
    const [saved] = asked('POST', '/blog/wp-json/wp/v2/posts/7').map((r) => JSON.parse(r.body))
    assert.deepEqual(Object.keys(saved), ['content'], 'only the content was changed')
    const uploads = `${fakes.base}/blog/wp-content/uploads`
    const attrs = (tag) => Object.fromEntries([...tag.matchAll(/\s([\w-]+)="([^"]*)"/g)].map((m) => [m[1], m[2]]))
    const sent = [...saved.content.raw.matchAll(/<img\b[^>]*>/g)].map((m) => attrs(m[0]))
    assert.deepEqual(
      sent.map(({ src, alt, title, width, height }) => ({ src, alt, title, width, height })),
      [
        { src: `${uploads}/red.png`, alt: 'Red', title: 'A red square', width: undefined, height: undefined },
        { src: `${fakes.base}/cdn/red.png?ver=2&amp;w=48`, alt: 'Copy', title: undefined, width: undefined, height: undefined },
        { src: `${uploads}/mark.svg`, alt: 'Mark', title: undefined, width: '60', height: '40' },
        { src: `${uploads}/gone.png`, alt: 'Gone', title: undefined, width: undefined, height: undefined },
      ],
    )
    // Nothing of the editor's own bookkeeping reaches the site.
    for (const img of sent) assert.deepEqual(Object.keys(img).filter((name) => !['src', 'alt', 'title', 'width', 'height', 'style'].includes(name)), [], JSON.stringify(img))
    assert.match(saved.content.raw, /Between the images\./)
    assert.match(saved.content.raw, /Typed later\./)
    assert.equal(fakes.posts.find((p) => p.id === 7).title.raw, 'Hello “world” & more')
    await session.waitFor("return document.querySelector('[data-post-id=\"7\"] .remote-item__title')?.textContent === 'Hello “world” & more'")
    assert.equal(await session.execute("return document.getElementById('__global_error_box')?.textContent ?? null"), null)
  })

  test('one word changed in a block post changes that word on the site and nothing else', async () => {
    const original = blockPost(fakes.base)
    fakes.posts.push({
      id: 9,
      title: { raw: 'Smoked fish', rendered: 'Smoked fish' },
      content: { raw: original, rendered: original },
      excerpt: { raw: '', rendered: '' },
      slug: 'smoked-fish',
      status: 'publish',
      categories: [1],
      tags: [],
      featured_media: 0,
    })
    await click('[data-action="fetch-all"]')
    await session.waitFor('return !!document.querySelector(\'[data-field="remote-post"][data-post-id="9"]\')', 30000)
    await click('[data-field="remote-post"][data-post-id="9"]')
    await session.waitFor("return /fish of the week/.test(document.querySelector('[data-editor=\"api\"] .ProseMirror')?.textContent ?? '')", 30000)
    // The blocks the editor cannot hold are shown as protected islands, the rest as text.
    assert.deepEqual(
      await texts('[data-editor="api"] .qv-island .qv-island__label'),
      ['image', 'shortcode', 'gallery', 'shortcode'].map((name) => `Protected block: ${name}. Kept exactly as it is; edit it in WordPress.`),
    )
    // The word, selected and typed over as a user does.
    await session.execute(`
      const editor = document.querySelector('[data-editor="api"] .ProseMirror')
      const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT)
      let node = walker.nextNode()
      while (node && !node.data.includes('mackerel')) node = walker.nextNode()
      editor.focus()
      const range = document.createRange()
      range.setStart(node, node.data.indexOf('mackerel'))
      range.setEnd(node, node.data.indexOf('mackerel') + 'mackerel'.length)
      getSelection().removeAllRanges()
      getSelection().addRange(range)
      document.execCommand('insertText', false, 'haddock')`)
    await session.waitFor("return /Smoked haddock/.test(document.querySelector('[data-editor=\"api\"] .ProseMirror').textContent)")
    await session.execute("document.querySelector('[data-editor=\"api\"] .qv-island').scrollIntoView({ block: 'start' })")
    await screenshot('publishing-api-blocks-en.png')

    // The post is shown again from the site once saved: the editor's next update is that reload.
    await session.execute(`window.reloaded = false
      document.querySelector('[data-editor="api"] .ProseMirror').editor.on('update', () => (window.reloaded = true))`)
    await click('[data-action="save-remote"]')
    await session.waitFor("return /updated/.test(document.querySelector('[data-field=\"remote-status-line\"]')?.textContent ?? '')", 30000)
    const [saved] = asked('POST', '/blog/wp-json/wp/v2/posts/9').map((r) => JSON.parse(r.body))
    assert.deepEqual(Object.keys(saved), ['content'])
    const edited = original.replace('mackerel', 'haddock')
    assert.equal(saved.content.raw, edited)
    assert.equal(fakes.posts.find((p) => p.id === 9).content.raw, edited)

    // A word made bold and a new paragraph after the first block: that block takes the editor's
    // content inside its own element, the paragraph becomes a block, and nothing of the editor's
    // own bookkeeping reaches the site.
    await session.waitFor('return window.reloaded', 30000)
    await session.execute(`const editor = document.querySelector('[data-editor="api"] .ProseMirror').editor
      let from = 0
      editor.state.doc.descendants((node, pos) => {
        if (node.isText && from === 0 && node.text.includes('week')) from = pos + node.text.indexOf('week')
      })
      const end = editor.state.doc.firstChild.nodeSize - 1
      editor.chain().focus().setTextSelection({ from, to: from + 4 }).toggleBold().run()
      editor.chain().focus().setTextSelection(end).splitBlock().insertContent('Fresh line.').run()`)
    await session.waitFor("return /Fresh line\\./.test(document.querySelector('[data-editor=\"api\"] .ProseMirror').textContent)")
    await click('[data-action="save-remote"]')
    // The first save's message may still show: the site's second request is what tells.
    for (let i = 0; i < 600 && asked('POST', '/blog/wp-json/wp/v2/posts/9').length < 2; i++) await sleep(50)
    const restructured = JSON.parse(asked('POST', '/blog/wp-json/wp/v2/posts/9')[1].body).content.raw
    const firstEnd = edited.indexOf('<!-- /wp:paragraph -->') + '<!-- /wp:paragraph -->'.length
    assert.equal(
      restructured,
      '<!-- wp:paragraph -->\n<p>Smoked haddock is the fish of the <b>week</b>. It’s cheap &amp; quick, café style.</p>\n' +
        '<!-- /wp:paragraph -->\n\n<!-- wp:paragraph -->\n<p>Fresh line.</p>\n<!-- /wp:paragraph -->' +
        edited.slice(firstEnd),
    )
    // Back to the post with images for what follows.
    await click('[data-field="remote-post"][data-post-id="7"]')
    await session.waitFor("return /Between the images\\./.test(document.querySelector('[data-editor=\"api\"] .ProseMirror')?.textContent ?? '')", 30000)
  })

  test('in Chinese the editor keeps the article it holds', async () => {
    await click('[data-locale="zh-CN"]')
    await session.waitFor("return document.querySelector('[data-mode=\"api\"]').textContent.trim() === 'API 修改'")
    await session.waitFor(
      "return /Between the images\\./.test(document.querySelector('[data-editor=\"api\"] .ProseMirror')?.textContent ?? '')",
      30000,
    )
    await session.waitFor("return [...document.querySelectorAll('[data-editor=\"api\"] .ProseMirror img')].filter((i) => i.naturalWidth > 0).length === 3")
    await session.waitFor("return !!document.querySelector('[data-editor=\"api\"] .umo-node-image.is-error')")
    assert.equal(await session.execute("return document.getElementById('__global_error_box')?.textContent ?? null"), null)
    await screenshot('publishing-api-zh.png')
    await click('[data-mode="publish"]')
    await session.waitFor("return /Written by hand\\./.test(document.querySelector('[data-editor=\"publish\"] .ProseMirror')?.textContent ?? '')", 30000)
    await screenshot('publishing-publish-zh.png')
    assert.ok((await editorText('publish')).includes('WordPress SEO starts'))
  })
})

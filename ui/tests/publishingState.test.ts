import { resolveObjectURL } from 'node:buffer'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { setCommandTranslator } from '../src/app/commandWrappers'
import type { RemotePost, WpPost } from '../src/app/publishingWrappers'
import { appSettings, createWpSite, defaultLlmSettings } from '../src/stores/settingsStore'
import { createPublishingState } from '../src/views/publishing/publishingState'
import { englishText } from './helpers/englishText'
import { callsOf, installShell, type CommandTable } from './helpers/shell'

const text = (rendered: string) => ({ rendered, raw: null, protected: false })

function remotePost(id: number, extra: Partial<RemotePost> = {}): RemotePost {
  return {
    id,
    title: text(`Post ${id}`),
    content: text(`<p>Body ${id}</p>`),
    excerpt: text('<p>Summary</p>'),
    slug: `post-${id}`,
    status: 'publish',
    date: '',
    modified: '',
    link: '',
    categories: [],
    tags: [],
    featured_media: 0,
    featured_image: null,
    _embedded: null,
    ...extra,
  }
}

/** A site with two pages of posts and a local posts table, both in memory. */
function fakeBackEnd(overrides: CommandTable = {}) {
  const drafts: WpPost[] = []
  let nextId = 1
  const pages: Record<number, RemotePost[]> = { 1: [remotePost(11), remotePost(12)], 2: [remotePost(21)] }
  const commands: CommandTable = {
    get_wp_posts: () => [...drafts].reverse(),
    update_wp_post: (a) => {
      const row: WpPost = {
        id: (a.postId as number) > 0 ? (a.postId as number) : nextId++,
        wp_id: -1,
        title: a.title as string,
        content: a.content as string,
        category: (a.category as string) ?? '',
        tags: (a.tags as string) ?? '',
        featured_image: (a.featuredImage as string) ?? '',
        permalink: (a.slug as string) ?? '',
        meta_description: (a.excerpt as string) ?? '',
      }
      const at = drafts.findIndex((d) => d.id === row.id)
      if (at >= 0) drafts[at] = row
      else drafts.push(row)
      return row.id
    },
    delete_wp_post: () => null,
    wp_get_categories: () => [{ id: 5, name: 'News', slug: 'news', description: '', count: 1, parent: 0 }],
    wp_get_tags: () => [
      { id: 7, name: 'SEO', slug: 'seo', description: '', count: 1 },
      { id: 8, name: 'seo-lower', slug: 'seo-lower', description: '', count: 1 },
    ],
    wp_get_remote_posts: (a) => ({ posts: pages[a.page as number] ?? [], total: 3, total_pages: 2 }),
    push_wp_post: () => JSON.stringify({ id: 99, link: 'http://site.test/?p=99' }),
    wp_update_remote_post: () => ({ id: 1, link: 'http://site.test/?p=1' }),
    ...overrides,
  }
  return { drafts, pages, shell: installShell(commands) }
}

function makeState() {
  const dialogs = { confirm: vi.fn(() => true), alert: vi.fn() }
  const publishing = createPublishingState(englishText, dialogs)
  return { publishing, state: publishing.state, dialogs }
}

beforeEach(() => {
  setCommandTranslator(englishText)
  const site = { ...createWpSite(), name: 'Blog', siteUrl: 'http://site.test', username: 'ed', appPassword: 'pw', verified: true }
  appSettings.wpSites = [site]
  appSettings.wpActiveSiteId = site.id
  appSettings.llm = { ...defaultLlmSettings(), enabled: true }
})

afterEach(() => {
  delete window.__QUORVANE__
  vi.useRealTimers()
})

describe('remote posts', () => {
  it('keeps fetched pages in a cache by search key until a reset', async () => {
    const { shell } = fakeBackEnd()
    const { publishing, state } = makeState()
    state.search = '   '
    await publishing.fetchRemotePosts({ reset: true })
    expect(callsOf(shell.invoke, 'wp_get_remote_posts')).toEqual([
      expect.objectContaining({ page: 1, perPage: 50, search: '   ' }),
    ])
    expect([...state.remotePageCache.keys()]).toEqual(['__all__'])
    expect(state.remoteCategories.map((c) => c.name)).toEqual(['News'])

    publishing.goToPage(2)
    await flushPromises()
    publishing.goToPage(1)
    await flushPromises()
    publishing.goToPage(3)
    expect(state.remotePosts.map((p) => p.id)).toEqual([11, 12])
    expect(callsOf(shell.invoke, 'wp_get_remote_posts').map((a) => a.page)).toEqual([1, 2])

    publishing.goToPage(2)
    await publishing.fetchRemotePosts({ reset: true })
    expect(state.page).toBe(1)
    expect(callsOf(shell.invoke, 'wp_get_remote_posts').map((a) => a.page)).toEqual([1, 2, 1])
  })

  it('refuses without a verified site and shows a failed fetch', async () => {
    fakeBackEnd({
      wp_get_remote_posts: () => {
        throw '请求失败: 401 Unauthorized'
      },
    })
    const { publishing, state } = makeState()
    await publishing.fetchRemotePosts({ reset: true })
    expect(state.statusLine).toEqual({ ok: false, text: 'Fetch failed: 请求失败: 401 Unauthorized' })
    expect(state.fetching).toBe(false)
    appSettings.wpSites[0].verified = false
    await publishing.fetchRemotePosts({ reset: true })
    expect(state.statusLine?.text).toBe(englishText('statisticalAnalysis.siteNotVerified'))
    appSettings.wpActiveSiteId = ''
    await publishing.fetchRemotePosts({ reset: true })
    expect(state.statusLine?.text).toBe(englishText('statisticalAnalysis.pleaseSelectSite'))
  })

  it('opens a post as the site stores it and saves back only what the user changed', async () => {
    const marker = (i: number) => `qv-image=ab12-${i}`
    const { pages, shell } = fakeBackEnd({
      // Two addresses serving the same bytes: one entry each, told apart by the marker.
      proxy_images_in_html: (a) => ({
        html: (a.html as string)
          .replace('http://cdn.test/day.jpg', `data:image/jpeg;${marker(0)};base64,QQ==`)
          .replace('http://site.test/day.jpg?ver=2&amp;w=3', `data:image/jpeg;${marker(1)};base64,QQ==`),
        url_map: [
          ['http://cdn.test/day.jpg', marker(0)],
          ['http://site.test/day.jpg?ver=2&w=3', marker(1)],
        ],
      }),
    })
    pages[1][0] = remotePost(11, {
      title: { rendered: 'It&#8217;s a &#8220;Guide&#8221; &#038; more', raw: 'It’s a “Guide” & more', protected: false },
      excerpt: { rendered: '<p>Automatic excerpt [&hellip;]</p>', raw: '', protected: false },
      content: {
        rendered: '<p>rendered</p>',
        raw: '<p><img src="http://cdn.test/day.jpg" alt="a"><img src="http://site.test/day.jpg?ver=2&amp;w=3"></p>',
        protected: false,
      },
      categories: [5, 40],
      tags: [7, 99],
      status: '',
    })
    const { publishing, state } = makeState()
    const shown: string[] = []
    const hidden: string[] = []
    // The editor keeps what it is given, with its own serialisation (a closing slash).
    let held = ''
    // The Publish mode's editor is hidden: it is not handed the post (its images would not load).
    publishing.registerEditor('publish', { setContent: (html) => hidden.push(html), getHTML: () => '' })
    await publishing.fetchRemotePosts({ reset: true })
    publishing.chooseRemote(state.remotePosts[0])
    // The images are fetched while the editor is still starting, once, and handed to it when it is ready.
    await flushPromises()
    expect(callsOf(shell.invoke, 'proxy_images_in_html')).toHaveLength(1)
    publishing.registerEditor('api', {
      setContent: (html) => {
        shown.push(html)
        held = html.replace(/<img([^>]*)>/g, '<img$1 />')
      },
      getHTML: () => held,
    })
    void publishing.loadEditorContent()
    await vi.waitFor(() => expect(shown).toHaveLength(1))
    expect(callsOf(shell.invoke, 'proxy_images_in_html')).toHaveLength(1)

    expect(state.form).toMatchObject({ title: 'It’s a “Guide” & more', category: 'News', tags: 'SEO', permalink: 'post-11', meta_description: '' })
    expect(state.apiCheckedCategories).toEqual([5, 40])
    expect(state.apiTagNames).toEqual(['SEO'])
    expect(shown).toHaveLength(1)
    expect(hidden).toEqual([])
    // The editor holds each image by an object URL of its own, the bytes aside, never inline.
    const held0 = [...shown[0].matchAll(/src="(blob:[^"]+)"/g)].map((m) => m[1])
    expect(new Set(held0).size).toBe(2)
    expect(shown[0]).not.toMatch(/src="data:/)
    expect(await Promise.all(held0.map(async (url) => new Uint8Array(await resolveObjectURL(url)!.arrayBuffer())))).toEqual([
      new Uint8Array([65]),
      new Uint8Array([65]),
    ])

    // Saving with no edits sends nothing.
    await publishing.saveRemote()
    expect(callsOf(shell.invoke, 'wp_update_remote_post')).toEqual([])
    expect(state.statusLine).toEqual({ ok: true, text: englishText('statisticalAnalysis.noChangesToSave') })

    // A changed content goes back as the post was, every image at its own address and in its own
    // markup, with only the typed words added; nothing else is sent.
    publishing.editorChanged(held.replace('</p>', ' more</p>'))
    await publishing.saveRemote()
    const [sent] = callsOf(shell.invoke, 'wp_update_remote_post')
    expect(sent).toEqual(
      expect.objectContaining({
        postId: 11,
        content: '<p><img src="http://cdn.test/day.jpg" alt="a"><img src="http://site.test/day.jpg?ver=2&amp;w=3"> more</p>',
      }),
    )
    for (const key of ['title', 'excerpt', 'slug', 'categories', 'tags', 'status', 'featuredImageUrl', 'featuredMedia'])
      expect(sent).not.toHaveProperty(key)
    expect(state.statusLine).toEqual({ ok: true, text: englishText('crawler.wpUpdated', { id: 11 }) })
    expect(callsOf(shell.invoke, 'wp_get_remote_posts')).toHaveLength(2)
    expect(state.selectedRemote?.id).toBe(11)
    await vi.waitFor(() => expect(shown).toHaveLength(2))
    // The post shown again keeps the images the editor holds: none is downloaded again.
    expect(shown[1]).toBe(shown[0])
    expect(callsOf(shell.invoke, 'proxy_images_in_html').map((a) => a.html)).toEqual([
      pages[1][0].content.raw!.replace('<p>', '<p data-qv-seg="0">'),
      shown[0],
    ])
    expect(resolveObjectURL(held0[0])).toBeDefined()

    // Terms, excerpt and featured image are sent when edited: every tag removed clears them.
    state.apiTagNames.splice(0)
    state.apiCheckedCategories = [40, 5]
    state.form.meta_description = 'Hand-written'
    state.form.featured_image = 'http://cdn.test/cover.jpg'
    await publishing.saveRemote()
    expect(callsOf(shell.invoke, 'wp_update_remote_post')[1]).toEqual(
      expect.objectContaining({ tags: [], excerpt: 'Hand-written', featuredImageUrl: 'http://cdn.test/cover.jpg' }),
    )
    expect(callsOf(shell.invoke, 'wp_update_remote_post')[1]).not.toHaveProperty('categories')
  })

  it("shows the post chosen last when an earlier one's images arrive late, and lets those go", async () => {
    const answers: Array<() => void> = []
    const { pages } = fakeBackEnd({
      // Each post's one image; the first post's answer comes only after the second's.
      proxy_images_in_html: (a) => {
        const html = a.html as string
        const address = /src="([^"]+)"/.exec(html)![1]
        const marker = `qv-image=cd34-${answers.length}`
        const reply = { html: html.replace(address, `data:image/png;${marker};base64,QQ==`), url_map: [[address, marker]] }
        return new Promise((resolve) => answers.push(() => resolve(reply)))
      },
    })
    pages[1] = [11, 12].map((id) => remotePost(id, { content: text(`<p><img src="http://site.test/${id}.png"></p>`) }))
    const made = vi.spyOn(URL, 'createObjectURL')
    const { publishing, state } = makeState()
    const shown: string[] = []
    publishing.registerEditor('api', { setContent: (html) => shown.push(html), getHTML: () => shown.at(-1) ?? '' })
    await publishing.fetchRemotePosts({ reset: true })
    publishing.chooseRemote(state.remotePosts[0])
    await flushPromises()
    publishing.chooseRemote(state.remotePosts[1])
    await flushPromises()
    expect(answers).toHaveLength(2)
    answers[1]()
    await vi.waitFor(() => expect(shown).toHaveLength(1))
    answers[0]()
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 10))

    expect(shown).toHaveLength(1)
    const [objectUrl] = [...state.imageAddresses.keys()]
    expect(shown[0]).toBe(`<p data-qv-seg="0"><img src="${objectUrl}"></p>`)
    expect(state.imageAddresses.get(objectUrl)).toBe('http://site.test/12.png')
    const late = made.mock.results.map((r) => r.value as string).filter((url) => url !== objectUrl)
    expect(late).toHaveLength(1)
    expect(resolveObjectURL(late[0])).toBeUndefined()
    expect(resolveObjectURL(objectUrl)).toBeDefined()

    // Once the editor shows another post, the images only the previous one had are let go.
    publishing.chooseRemote(state.remotePosts[0])
    await vi.waitFor(() => expect(answers).toHaveLength(3))
    answers[2]()
    await vi.waitFor(() => expect(shown).toHaveLength(2))
    expect(resolveObjectURL(objectUrl)).toBeUndefined()
    made.mockRestore()
  })

  it('holds a repeated image once: its later occurrences refer to the bytes of the first', async () => {
    const marker = 'qv-image=ef56-0'
    const { pages } = fakeBackEnd({
      proxy_images_in_html: (a) => ({
        html: (a.html as string)
          .replace('http://site.test/x.png', `data:image/png;${marker};base64,QQ==`)
          .replace('http://site.test/x.png', `data:image/png;${marker};base64,`),
        url_map: [['http://site.test/x.png', marker]],
      }),
    })
    pages[1][0] = remotePost(11, { content: text('<p><img src="http://site.test/x.png"></p><p><img src="http://site.test/x.png"></p>') })
    const { publishing, state } = makeState()
    const shown: string[] = []
    publishing.registerEditor('api', { setContent: (html) => shown.push(html), getHTML: () => shown.at(-1) ?? '' })
    await publishing.fetchRemotePosts({ reset: true })
    publishing.chooseRemote(state.remotePosts[0])
    await vi.waitFor(() => expect(shown).toHaveLength(1))
    const [objectUrl] = [...state.imageAddresses.keys()]
    expect(state.imageAddresses.size).toBe(1)
    expect([...shown[0].matchAll(/src="([^"]+)"/g)].map((m) => m[1])).toEqual([objectUrl, objectUrl])
  })

  it('refuses to save a change that would damage a block, and sends nothing', async () => {
    const list = '<!-- wp:list -->\n<ul><!-- wp:list-item -->\n<li>Kippers</li>\n<!-- /wp:list-item --></ul>\n<!-- /wp:list -->'
    const { pages, shell } = fakeBackEnd()
    pages[1][0] = remotePost(11, { content: { rendered: '', raw: list, protected: false } })
    const { publishing, state } = makeState()
    let held = ''
    publishing.registerEditor('api', { setContent: (html) => (held = html), getHTML: () => held })
    await publishing.fetchRemotePosts({ reset: true })
    publishing.chooseRemote(state.remotePosts[0])
    await vi.waitFor(() => expect(held).toContain('Kippers'))
    // A new item: the list's items are blocks of their own, which the editor does not hold.
    publishing.editorChanged(held.replace('</li>', '</li><li>Bloaters</li>'))
    await publishing.saveRemote()
    expect(callsOf(shell.invoke, 'wp_update_remote_post')).toEqual([])
    expect(state.statusLine).toEqual({ ok: false, text: englishText('statisticalAnalysis.editRefused', { name: 'list' }) })
    // A change of its text alone is written into the block.
    publishing.editorChanged(held.replace('Kippers', 'Smoked kippers'))
    await publishing.saveRemote()
    expect(callsOf(shell.invoke, 'wp_update_remote_post')[0].content).toBe(list.replace('Kippers', 'Smoked kippers'))
  })

  it('holds an image the user inserts into a remote post aside, and saves it as the data URL it was', async () => {
    const { shell } = fakeBackEnd()
    const { publishing, state } = makeState()
    let held = ''
    publishing.registerEditor('api', { setContent: (html) => (held = html), getHTML: () => held })
    await publishing.fetchRemotePosts({ reset: true })
    publishing.chooseRemote(state.remotePosts[0])
    await vi.waitFor(() => expect(held).toBe('<p data-qv-seg="0">Body 11</p>'))

    const photo = await publishing.holdInsertedFile(new File([new Uint8Array([137, 80, 78, 71])], 'p.png', { type: 'image/png' }), 'unreadable')
    expect(photo.url).toMatch(/^blob:/)
    const text = await publishing.holdInsertedFile(new File(['notes'], 'n.txt', { type: 'text/plain' }), 'unreadable')
    expect(text.url).toBe('data:text/plain;base64,bm90ZXM=')
    publishing.editorChanged(`<p data-qv-seg="0">Body 11</p><p><img src="${photo.url}"></p>`)
    await publishing.saveRemote()
    expect(callsOf(shell.invoke, 'wp_update_remote_post')[0].content).toBe('<p>Body 11</p>\n\n<p><img src="data:image/png;base64,iVBORw=="></p>')
  })

  it('reads the title of a post without its raw fields from the rendered one, entities decoded', async () => {
    const { pages } = fakeBackEnd()
    pages[1][0] = remotePost(11, { title: text('It&#8217;s a &#8220;Guide&#8221; &#038; more') })
    const { publishing, state } = makeState()
    await publishing.fetchRemotePosts({ reset: true })
    publishing.chooseRemote(state.remotePosts[0])
    expect(state.form.title).toBe('It’s a “Guide” & more')
    expect(state.form.meta_description).toBe('')
  })
})

describe('publishing', () => {
  it("stores and publishes a draft imported from a site's dump as it was, with only the user's edit", async () => {
    const imported =
      '<!-- wp:paragraph -->\n<p>It&#8217;s the mackerel season.</p>\n<!-- /wp:paragraph -->\n\n' +
      '<!-- wp:image {"id":42} -->\n<figure class="wp-block-image"><img src="http://site.test/fish.jpg" alt="" class="wp-image-42"/></figure>\n<!-- /wp:image -->'
    const { drafts, shell } = fakeBackEnd()
    drafts.push({ id: 3, wp_id: 42, title: 'Fish', content: imported, category: '', tags: '', featured_image: '', permalink: 'fish', meta_description: '' })
    const { publishing, state } = makeState()
    // The editor's own serialisation: references become characters.
    let held = ''
    publishing.registerEditor('publish', {
      setContent: (html) => {
        const t = document.createElement('template')
        t.innerHTML = html
        held = t.innerHTML
      },
      getHTML: () => held,
    })
    await publishing.loadDrafts()
    publishing.chooseDraft(state.drafts[0])
    await vi.waitFor(() => expect(state.form.content).toContain('data-qv-island'))
    publishing.editorChanged(held.replace('mackerel', 'herring'))
    vi.useFakeTimers()
    await publishing.publish()
    const edited = imported.replace('mackerel', 'herring')
    expect(drafts[0].content).toBe(edited)
    expect(callsOf(shell.invoke, 'push_wp_post')[0].content).toBe(edited)
  })

  it('saves the article locally, then publishes it with every field of the form', async () => {
    const { drafts, shell } = fakeBackEnd()
    const { publishing, state } = makeState()
    await publishing.loadPublishTerms()
    state.form.title = 'A post'
    state.form.content = '<p>Hi</p>'
    state.form.tags = 'SEO, unknown'
    state.tagNames = ['SEO', 'unknown', 'seo']
    state.slug = 'a-post'
    state.excerpt = 'An excerpt'
    state.form.featured_image = 'http://img.test/cover.png'
    state.checkedCategories = [5]
    vi.useFakeTimers()
    await publishing.publish()

    // The draft keeps the chips, not the text the form was opened with.
    expect(drafts).toEqual([expect.objectContaining({ id: 1, title: 'A post', tags: 'SEO, unknown, seo', permalink: 'a-post', category: '' })])
    expect(state.form.id).toBe(1)
    const [pushed] = callsOf(shell.invoke, 'push_wp_post')
    expect(pushed).toMatchObject({
      title: 'A post',
      status: 'publish',
      categories: [5],
      tags: null,
      tagNames: ['SEO', 'unknown', 'seo'],
      excerpt: 'An excerpt',
      slug: 'a-post',
      featuredImageUrl: 'http://img.test/cover.png',
    })
    expect(state.result).toEqual({ ok: true, text: englishText('crawler.wpPublishedWithLink', { id: 99, link: 'http://site.test/?p=99' }) })
    expect(state.banner).toBe('Published to Blog')
    vi.advanceTimersByTime(5000)
    expect(state.banner).toBe('')
  })

  it('stops at a blank title, a failed local save or an unverified site', async () => {
    const { shell } = fakeBackEnd()
    const { publishing, state } = makeState()
    await publishing.publish()
    expect(state.result).toEqual({ ok: false, text: 'Please enter an article title' })
    state.form.title = 'T'
    appSettings.wpSites[0].verified = false
    await publishing.publish()
    expect(state.result?.text).toBe(englishText('statisticalAnalysis.configureWpSite'))
    expect(callsOf(shell.invoke, 'update_wp_post')).toHaveLength(1)
    expect(callsOf(shell.invoke, 'push_wp_post')).toHaveLength(0)

    fakeBackEnd({
      update_wp_post: () => {
        throw '数据库未初始化'
      },
    })
    await publishing.publish()
    expect(state.result).toEqual({ ok: false, text: 'Failed to save locally: 数据库未初始化' })
  })

  it('deletes a draft after asking and alerts a failure', async () => {
    fakeBackEnd({
      delete_wp_post: (a) => {
        if (a.postId === 2) throw 'locked'
        return null
      },
    })
    const { publishing, state, dialogs } = makeState()
    state.drafts = [1, 2].map((id) => ({ ...remoteDraft(id) }))
    publishing.chooseDraft(state.drafts[0])
    await publishing.removeDraft(state.drafts[0])
    expect(dialogs.confirm).toHaveBeenCalledWith(englishText('statisticalAnalysis.deleteConfirm', { title: 'Untitled' }))
    expect(state.drafts.map((d) => d.id)).toEqual([2])
    expect(state.selection).toBeNull()
    await publishing.removeDraft(state.drafts[0])
    expect(dialogs.alert).toHaveBeenCalledWith(englishText('statisticalAnalysis.deleteFailed') + 'locked')
    expect(state.drafts).toHaveLength(1)
  })
})

function remoteDraft(id: number): WpPost {
  return { id, wp_id: -1, title: '', content: '', category: '', tags: 'a，b 、c', featured_image: '', permalink: '', meta_description: '' }
}

describe('the AI writer in the view', () => {
  const replies = [
    '【标题候选】\n1. Working title\n2. Other',
    '```html\n<h2>Intro</h2><p>WordPress SEO text</p>\n```',
    'SEO标题建议：SEO title\nMeta描述建议：A summary\n标签建议：SEO, WordPress\n',
  ]

  it('writes the article, stores it as a new draft and selects it', async () => {
    let call = 0
    const { shell } = fakeBackEnd({ chat_completion: () => replies[call++] })
    const { publishing, state } = makeState()
    state.ai.keyword = ' WordPress SEO。技巧 '
    await publishing.generateArticle()

    expect(callsOf(shell.invoke, 'chat_completion')).toHaveLength(3)
    expect(state.drafts).toHaveLength(1)
    expect(state.selection).toEqual({ kind: 'draft', id: 1 })
    expect(state.form).toMatchObject({
      id: 1,
      title: 'SEO title',
      content: '<h2>Intro</h2><p>WordPress SEO text</p>',
      meta_description: 'A summary',
      permalink: 'wordpress-seo-技巧',
      tags: 'SEO, WordPress',
    })
    expect(state.tagNames).toEqual(['SEO', 'WordPress'])
    expect([state.ai.busy, state.ai.progress, state.ai.outline, state.ai.error]).toEqual([false, '', '', ''])
  })

  it('keeps the written article in the editor and says so when the draft cannot be stored', async () => {
    let call = 0
    fakeBackEnd({
      chat_completion: () => replies[call++],
      update_wp_post: () => Promise.reject('The database is read-only; changes cannot be saved'),
    })
    const { publishing, state } = makeState()
    state.ai.keyword = 'WordPress SEO'
    await publishing.generateArticle()
    expect(state.result).toEqual({ ok: false, text: 'Failed to save locally: The database is read-only; changes cannot be saved' })
    expect(state.form).toMatchObject({ id: 0, title: 'SEO title' })
    expect(state.drafts).toHaveLength(0)
  })

  it('refuses a blank keyword or a disabled model, and leaves the form alone on a failed request', async () => {
    let call = 0
    const { shell } = fakeBackEnd({
      chat_completion: () => {
        if (call++ === 1) throw 'API 返回错误 500 Internal Server Error: boom'
        return replies[0]
      },
    })
    const { publishing, state } = makeState()
    await publishing.generateArticle()
    expect(state.ai.error).toBe('Please enter a keyword or topic')
    state.ai.keyword = 'kw'
    appSettings.llm.enabled = false
    await publishing.generateArticle()
    expect(state.ai.error).toBe('Please enable and configure the AI model in Settings')
    appSettings.llm.enabled = true
    state.form.title = 'Mine'
    await publishing.generateArticle()
    expect(state.ai.error).toBe('Generation failed: API 返回错误 500 Internal Server Error: boom')
    expect([state.form.title, state.ai.busy, state.ai.progress]).toEqual(['Mine', false, ''])
    expect(callsOf(shell.invoke, 'update_wp_post')).toHaveLength(0)
  })
})

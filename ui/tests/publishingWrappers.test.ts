import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setCommandTranslator, wpVerifySite } from '../src/app/commandWrappers'
import {
  deleteWpPost,
  getWpPosts,
  proxyImagesInHtml,
  pushWpPost,
  updateWpPost,
  wpGetCategories,
  wpGetRemotePosts,
  wpGetTags,
  wpUpdateRemotePost,
  type WpPost,
} from '../src/app/publishingWrappers'
import type { DesktopBridge } from '../src/platform/bridge'

type Invoke = DesktopBridge['invoke']

function installBridge(invoke: Invoke): void {
  window.__QUORVANE__ = { invoke, listen: () => () => {}, service: async () => null }
}

const site = ['https://blog.example', 'editor', 'abcd efgh'] as const
const post: WpPost = {
  id: 0,
  wp_id: -1,
  title: 'T',
  content: '<p>C</p>',
  category: '',
  tags: 'a,b',
  featured_image: '',
  permalink: 'slug',
  meta_description: '',
}

beforeEach(() => setCommandTranslator((key, values) => (values ? `${key}:${JSON.stringify(values)}` : key)))
afterEach(() => {
  delete window.__QUORVANE__
  setCommandTranslator((key) => key)
})

describe('outside the desktop window', () => {
  it('answer demonstration values without sending anything', async () => {
    await expect(getWpPosts()).resolves.toEqual([])
    await expect(updateWpPost({ ...post, id: 12 })).resolves.toBe(12)
    await expect(deleteWpPost(3)).resolves.toBeUndefined()
    expect((await wpGetCategories(...site)).map((c) => [c.id, c.name, c.slug])).toEqual([
      [1, '未分类', 'uncategorized'],
      [2, '技术', 'tech'],
      [3, '教程', 'tutorial'],
    ])
    expect((await wpGetTags(...site)).map((t) => t.slug)).toEqual(['seo', 'wordpress', 'tutorial'])
    await expect(pushWpPost({ siteUrl: site[0], username: site[1], appPassword: site[2], title: 'T', content: '' })).resolves.toMatchObject({
      success: true,
      message: 'crawler.browserEnvPublishOk',
      wpId: 999,
    })
    const page = await wpGetRemotePosts(...site)
    expect([page.posts.length, page.total, page.total_pages]).toEqual([1, 1, 1])
    await expect(wpUpdateRemotePost(...site, 7, { title: 'x' })).resolves.toEqual({
      success: true,
      message: 'crawler.browserEnvUpdateOk:{"id":7}',
    })
    await expect(proxyImagesInHtml('<img src="https://x/a.png">')).rejects.toThrow('crawler.imageProxyDesktopOnly')
  })
})

describe('inside the desktop window', () => {
  it('sends the local post under the command keys, empty texts as null', async () => {
    const invoke = vi.fn<Invoke>(async () => 41)
    installBridge(invoke)
    await expect(updateWpPost(post)).resolves.toBe(41)
    expect(invoke).toHaveBeenCalledWith('update_wp_post', {
      postId: 0,
      title: 'T',
      content: '<p>C</p>',
      excerpt: null,
      slug: 'slug',
      category: null,
      tags: 'a,b',
      featuredImage: null,
    })
    invoke.mockResolvedValueOnce([{ id: 2, wp_id: 9, title: 'A', content: null }])
    await expect(getWpPosts()).resolves.toEqual([
      { id: 2, wp_id: 9, title: 'A', content: '', category: '', tags: '', featured_image: '', permalink: '', meta_description: '' },
    ])
    await deleteWpPost(2)
    expect(invoke).toHaveBeenLastCalledWith('delete_wp_post', { postId: 2 })
  })

  it('maps terms to the fields the view uses', async () => {
    installBridge(async (command) =>
      command === 'wp_get_categories'
        ? [{ id: 5, name: 'News', slug: 'news', description: 'd', count: 2, parent: 1, link: 'x', meta: [] }]
        : [{ id: 6, name: 'SEO', slug: 'seo', description: '', count: 0, taxonomy: 'post_tag' }],
    )
    await expect(wpGetCategories(...site)).resolves.toEqual([
      { id: 5, name: 'News', slug: 'news', description: 'd', count: 2, parent: 1 },
    ])
    await expect(wpGetTags(...site)).resolves.toEqual([{ id: 6, name: 'SEO', slug: 'seo', description: '', count: 0 }])
  })

  it.each<[string, unknown, object]>([
    ['an object with id and link', '{"id":55,"link":"https://b/?p=55"}', { success: true, wpId: 55, link: 'https://b/?p=55', message: 'crawler.wpPublishedWithLink:{"id":55,"link":"https://b/?p=55"}' }],
    ['an object without link', '{"id":56}', { success: true, wpId: 56, message: 'crawler.wpPublishedWithId:{"id":56}' }],
    ['a text that is no JSON', 'Created.', { success: true, message: 'Created.' }],
    ['JSON that is no object', '[1]', { success: true, message: 'crawler.wpPublished' }],
  ])('publishing reads the reply text: %s', async (_, reply, expected) => {
    const invoke = vi.fn<Invoke>(async () => reply)
    installBridge(invoke)
    await expect(
      pushWpPost({ siteUrl: site[0], username: site[1], appPassword: site[2], title: 'T', content: 'C', status: 'publish', tags: [3], slug: 's' }),
    ).resolves.toEqual(expected)
    expect(invoke).toHaveBeenCalledWith('push_wp_post', {
      siteUrl: site[0], username: site[1], appPassword: site[2], title: 'T', content: 'C', status: 'publish', categories: null, tags: [3], featuredMedia: null,
      excerpt: null, slug: 's', featuredImageUrl: null, tagNames: null,
    })
  })

  it('turns failed publishing and updating into results with the message', async () => {
    const invoke = vi.fn<Invoke>()
    installBridge(invoke)
    const push = () => pushWpPost({ siteUrl: site[0], username: site[1], appPassword: site[2], title: 'T', content: 'C' })
    invoke.mockRejectedValueOnce('WP 返回错误 401 Unauthorized')
    await expect(push()).resolves.toEqual({ success: false, message: 'WP 返回错误 401 Unauthorized' })
    invoke.mockRejectedValueOnce(new Error('boom'))
    await expect(push()).resolves.toEqual({ success: false, message: 'boom' })
    invoke.mockRejectedValueOnce({})
    await expect(push()).resolves.toEqual({ success: false, message: 'crawler.wpPublishFailed' })
    invoke.mockRejectedValueOnce(42)
    await expect(wpUpdateRemotePost(...site, 7, {})).resolves.toEqual({ success: false, message: 'crawler.wpUpdateFailed' })
  })

  it('lists and updates remote posts with the options and fields as given', async () => {
    const invoke = vi.fn<Invoke>(async () => ({ posts: [], total: 0, total_pages: 1 }))
    installBridge(invoke)
    await wpGetRemotePosts(...site)
    expect(invoke).toHaveBeenLastCalledWith('wp_get_remote_posts', { siteUrl: site[0], username: site[1], appPassword: site[2], page: 1, search: null })
    await wpGetRemotePosts(...site, { perPage: 20, page: 3, search: 'seo' })
    expect(invoke).toHaveBeenLastCalledWith('wp_get_remote_posts', { siteUrl: site[0], username: site[1], appPassword: site[2], page: 3, search: 'seo', perPage: 20 })

    invoke.mockResolvedValueOnce({ id: 7, link: 'https://b/?p=7' })
    await expect(wpUpdateRemotePost(...site, 7, { title: 'New', tags: ['SEO'] })).resolves.toEqual({
      success: true,
      message: 'crawler.wpUpdated:{"id":7}',
      link: 'https://b/?p=7',
    })
    expect(invoke).toHaveBeenLastCalledWith('wp_update_remote_post', { siteUrl: site[0], username: site[1], appPassword: site[2], postId: 7, title: 'New', tags: ['SEO'] })
  })

  it('asks for the site errors in the stored interface language', async () => {
    const invoke = vi.fn<Invoke>(async () => [])
    installBridge(invoke)
    window.localStorage.setItem('app-locale', 'en-US')
    try {
      await wpGetCategories(...site)
      await wpGetTags(...site)
      await pushWpPost({ siteUrl: site[0], username: site[1], appPassword: site[2], title: 'T', content: 'C' })
      await wpGetRemotePosts(...site)
      await wpUpdateRemotePost(...site, 7, { title: 'x' })
      await wpVerifySite(...site)
      await proxyImagesInHtml('<img src="https://x/a.png">')
    } finally {
      window.localStorage.removeItem('app-locale')
    }
    expect(invoke.mock.calls.map(([command, args]) => [command, (args as { locale?: string }).locale])).toEqual([
      ['wp_get_categories', 'en-US'],
      ['wp_get_tags', 'en-US'],
      ['push_wp_post', 'en-US'],
      ['wp_get_remote_posts', 'en-US'],
      ['wp_update_remote_post', 'en-US'],
      ['wp_verify_connection', 'en-US'],
      ['proxy_images_in_html', 'en-US'],
    ])
  })

  it('inlines images through the back end', async () => {
    const invoke = vi.fn<Invoke>(async () => ({ html: '<img src="data:image/png;base64,AA==">', url_map: [['https://x/a.png', 'data:image/png;base64,AA==']] }))
    installBridge(invoke)
    await expect(proxyImagesInHtml('<img src="https://x/a.png">')).resolves.toMatchObject({ url_map: [['https://x/a.png', 'data:image/png;base64,AA==']] })
    expect(invoke).toHaveBeenCalledWith('proxy_images_in_html', { html: '<img src="https://x/a.png">' })
  })
})

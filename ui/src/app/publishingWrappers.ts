// The publishing view's side of the back end: the local posts, a WordPress site's categories,
// tags and posts, publishing and updating posts, and inlining an article's images. Outside the
// desktop window each wrapper answers its demonstration value and sends nothing; the publishing
// and updating wrappers never reject, they answer a result with its message instead.
import { callCommand, commandText, isDesktopApp, withLocale } from './commandWrappers'

/** One local post of the article editor (`wp_id` is -1 for a post made here). */
export interface WpPost {
  id: number
  wp_id: number
  title: string
  content: string
  category: string
  tags: string
  featured_image: string
  permalink: string
  meta_description: string
}

export interface WpCategory {
  id: number
  name: string
  slug: string
  description: string
  count: number
  parent: number
}

export interface WpTag {
  id: number
  name: string
  slug: string
  description: string
  count: number
}

/** One of WordPress's text fields; `raw` is the editable source (null when the site sent none). */
export interface RenderedText {
  rendered: string
  raw: string | null
  protected: boolean
}

/** A post of a WordPress site as the back end reads it. */
export interface RemotePost {
  id: number
  title: RenderedText
  content: RenderedText
  excerpt: RenderedText
  slug: string
  status: string
  date: string
  modified: string
  link: string
  categories: number[]
  tags: number[]
  featured_media: number
  featured_image: string | null
  _embedded: unknown
}

/** One page of a site's posts with the site's totals. */
export interface RemotePostPage {
  posts: RemotePost[]
  total: number
  total_pages: number
}

export interface RemotePostQuery {
  perPage?: number
  page?: number
  search?: string | null
}

/** The fields of a remote post to change; absent ones stay as they are on the site. */
export interface RemotePostFields {
  title?: string
  content?: string
  excerpt?: string
  slug?: string
  categories?: number[]
  /** Tag names; names the site does not know yet are created. */
  tags?: string[]
  status?: string
  featuredMedia?: number
  featuredImageUrl?: string
}

export interface PushPostInput {
  siteUrl: string
  username: string
  appPassword: string
  title: string
  content: string
  status?: string
  categories?: number[] | null
  tags?: number[] | null
  featuredMedia?: number | null
  excerpt?: string | null
  slug?: string | null
  /** A featured image by its address: the back end uploads it to the media library first. */
  featuredImageUrl?: string | null
  /** Tags by name: the site's own by id, new ones created. */
  tagNames?: string[] | null
}

export interface PushPostResult {
  success: boolean
  message: string
  wpId?: number
  link?: string
}

export interface UpdatePostResult {
  success: boolean
  message: string
  link?: string
}

/** An article's text with its images as marked data URLs, and which address each marker names. */
export interface ProxiedHtml {
  html: string
  /** [image address, marker] */
  url_map: [string, string][]
}

const DEMO_LINK = 'https://example.com/?p=999'

/** The text a rejection is shown with: a text as it is, else its message, else the fallback's text. */
function rejectionText(error: unknown, fallbackKey: string): string {
  if (typeof error === 'string') return error
  if (error instanceof Error && error.message) return error.message
  if (error && typeof error === 'object') {
    const message = (error as { message?: unknown }).message
    if (typeof message === 'string' && message !== '') return message
  }
  return commandText(fallbackKey)
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : ''
}

function record(value: unknown): Record<string, unknown> {
  return value && typeof value === 'object' ? (value as Record<string, unknown>) : {}
}

// ---------------------------------------------------------------------------------------------
// Local posts

/** Every local post, newest first; an empty list outside the desktop window. */
export async function getWpPosts(): Promise<WpPost[]> {
  if (!isDesktopApp()) return []
  const rows = await callCommand<unknown[]>('get_wp_posts', withLocale())
  return rows.map((row) => {
    const r = record(row)
    return {
      id: Number(r.id),
      wp_id: Number(r.wp_id),
      title: text(r.title),
      content: text(r.content),
      category: text(r.category),
      tags: text(r.tags),
      featured_image: text(r.featured_image),
      permalink: text(r.permalink),
      meta_description: text(r.meta_description),
    }
  })
}

/** Saves a local post (a new one when its id is 0 or less); resolves with its id. */
export async function updateWpPost(post: WpPost): Promise<number> {
  if (!isDesktopApp()) return post.id
  const orNull = (value: string) => (value ? value : null)
  return callCommand<number>('update_wp_post', withLocale({
    postId: post.id,
    title: post.title,
    content: post.content,
    excerpt: orNull(post.meta_description),
    slug: orNull(post.permalink),
    category: orNull(post.category),
    tags: orNull(post.tags),
    featuredImage: orNull(post.featured_image),
  }))
}

export async function deleteWpPost(id: number): Promise<void> {
  if (!isDesktopApp()) return
  await callCommand('delete_wp_post', withLocale({ postId: id }))
}

// ---------------------------------------------------------------------------------------------
// A site's terms

export async function wpGetCategories(siteUrl: string, username: string, appPassword: string): Promise<WpCategory[]> {
  if (!isDesktopApp())
    return [
      { id: 1, name: '未分类', slug: 'uncategorized', description: '', count: 0, parent: 0 },
      { id: 2, name: '技术', slug: 'tech', description: '', count: 0, parent: 0 },
      { id: 3, name: '教程', slug: 'tutorial', description: '', count: 0, parent: 0 },
    ]
  const terms = await callCommand<unknown[]>('wp_get_categories', withLocale({ siteUrl, username, appPassword }))
  return terms.map((term) => ({ ...readTag(term), parent: record(term).parent as number }))
}

export async function wpGetTags(siteUrl: string, username: string, appPassword: string): Promise<WpTag[]> {
  if (!isDesktopApp())
    return [
      { id: 1, name: 'SEO', slug: 'seo', description: '', count: 0 },
      { id: 2, name: 'WordPress', slug: 'wordpress', description: '', count: 0 },
      { id: 3, name: '教程', slug: 'tutorial', description: '', count: 0 },
    ]
  const terms = await callCommand<unknown[]>('wp_get_tags', withLocale({ siteUrl, username, appPassword }))
  return terms.map(readTag)
}

/** The fields every term of a site has (a category adds its parent). */
function readTag(term: unknown): WpTag {
  const t = record(term)
  return {
    id: t.id as number,
    name: t.name as string,
    slug: t.slug as string,
    description: t.description as string,
    count: t.count as number,
  }
}

// ---------------------------------------------------------------------------------------------
// Publishing

/** Creates a post on the site. Never rejects. */
export async function pushWpPost(input: PushPostInput): Promise<PushPostResult> {
  if (!isDesktopApp())
    return { success: true, message: commandText('crawler.browserEnvPublishOk'), wpId: 999, link: DEMO_LINK }
  let reply: string
  try {
    reply = await callCommand<string>('push_wp_post', withLocale({
      siteUrl: input.siteUrl,
      username: input.username,
      appPassword: input.appPassword,
      title: input.title,
      content: input.content,
      status: input.status,
      categories: input.categories ?? null,
      tags: input.tags ?? null,
      featuredMedia: input.featuredMedia ?? null,
      excerpt: input.excerpt ?? null,
      slug: input.slug ?? null,
      featuredImageUrl: input.featuredImageUrl ?? null,
      tagNames: input.tagNames ?? null,
    }))
  } catch (err) {
    return { success: false, message: rejectionText(err, 'crawler.wpPublishFailed') }
  }
  let parsed: unknown
  try {
    parsed = JSON.parse(reply)
  } catch {
    return { success: true, message: reply }
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed))
    return { success: true, message: commandText('crawler.wpPublished') }
  const post = parsed as Record<string, unknown>
  const wpId = typeof post.id === 'number' ? post.id : undefined
  const link = typeof post.link === 'string' ? post.link : undefined
  const message =
    link !== undefined
      ? commandText('crawler.wpPublishedWithLink', { id: wpId, link })
      : commandText('crawler.wpPublishedWithId', { id: wpId })
  return { success: true, message, wpId, link }
}

// ---------------------------------------------------------------------------------------------
// The site's own posts

function demoPage(): RemotePostPage {
  const rendered = (value: string): RenderedText => ({ rendered: value, raw: value, protected: false })
  return {
    posts: [
      {
        id: 1,
        title: rendered('Hello world!'),
        content: rendered('<p>Welcome to WordPress. This is a sample post.</p>'),
        excerpt: rendered('<p>Welcome to WordPress.</p>'),
        slug: 'hello-world',
        status: 'publish',
        date: '2024-01-01T00:00:00',
        modified: '2024-01-01T00:00:00',
        link: 'https://example.com/hello-world/',
        categories: [1],
        tags: [],
        featured_media: 0,
        featured_image: null,
        _embedded: null,
      },
    ],
    total: 1,
    total_pages: 1,
  }
}

/** One page of the site's posts, most recently modified first. */
export async function wpGetRemotePosts(
  siteUrl: string,
  username: string,
  appPassword: string,
  options: RemotePostQuery = {},
): Promise<RemotePostPage> {
  if (!isDesktopApp()) return demoPage()
  const args: Record<string, unknown> = {
    siteUrl,
    username,
    appPassword,
    page: options.page ?? 1,
    search: options.search ?? null,
  }
  if (options.perPage !== undefined) args.perPage = options.perPage
  return callCommand<RemotePostPage>('wp_get_remote_posts', withLocale(args))
}

/** Writes changed fields of a site's post back. Never rejects. */
export async function wpUpdateRemotePost(
  siteUrl: string,
  username: string,
  appPassword: string,
  postId: number,
  fields: RemotePostFields,
): Promise<UpdatePostResult> {
  if (!isDesktopApp()) return { success: true, message: commandText('crawler.browserEnvUpdateOk', { id: postId }) }
  try {
    const updated = await callCommand<unknown>('wp_update_remote_post', withLocale({
      siteUrl,
      username,
      appPassword,
      postId,
      ...fields,
    }))
    const link = record(updated).link
    return {
      success: true,
      message: commandText('crawler.wpUpdated', { id: postId }),
      link: typeof link === 'string' ? link : undefined,
    }
  } catch (err) {
    return { success: false, message: rejectionText(err, 'crawler.wpUpdateFailed') }
  }
}

// ---------------------------------------------------------------------------------------------
// Images

/**
 * The article's remote images inlined as data URLs by the back end. There is no demonstration
 * answer: outside the desktop window it rejects, and the caller shows the content as it is.
 */
export async function proxyImagesInHtml(html: string): Promise<ProxiedHtml> {
  if (!isDesktopApp()) throw new Error(commandText('crawler.imageProxyDesktopOnly'))
  return callCommand<ProxiedHtml>('proxy_images_in_html', withLocale({ html }))
}

// API Modify mode: a site's posts fetched page by page with a cache, one opened exactly as the site
// stores it (the raw title, excerpt and content of the edit context), and saving back only what
// the user changed, so that a save never alters what the user did not touch.
import { errorText } from '../../app/commandWrappers'
import {
  wpGetCategories,
  wpGetRemotePosts,
  wpGetTags,
  wpUpdateRemotePost,
  type RemotePost,
  type RemotePostFields,
  type WpCategory,
  type WpTag,
} from '../../app/publishingWrappers'
import type { WpSite } from '../../app/settingsTypes'
import { htmlToPlainText } from './articleText'
import { EditRefused, blockLabel, joinPost } from './postBlocks'
import { REMOTE_PAGE_SIZE, SAVED_MESSAGE_MS, type PublishingContext } from './publishingContext'

const ALL_POSTS_KEY = '__all__'

function namesOf(ids: number[], terms: Array<{ id: number; name: string }>): string[] {
  return ids.flatMap((id) => terms.filter((term) => term.id === id).slice(0, 1).map((term) => term.name))
}

function sameSet(a: number[], b: number[]): boolean {
  return a.length === b.length && a.every((id) => b.includes(id)) && b.every((id) => a.includes(id))
}

function sameList(a: string[], b: string[]): boolean {
  return a.length === b.length && a.every((name, i) => name === b[i])
}

export function createRemoteActions(ctx: PublishingContext) {
  const { state, s } = ctx
  let savedTimer: ReturnType<typeof setTimeout> | null = null

  function cacheKey(): string {
    const trimmed = state.search.trim()
    return trimmed === '' ? ALL_POSTS_KEY : trimmed
  }

  async function loadRemoteTerms(site: WpSite): Promise<void> {
    const [categories, tags] = await Promise.all([
      wpGetCategories(site.siteUrl, site.username, site.appPassword).catch(() => [] as WpCategory[]),
      wpGetTags(site.siteUrl, site.username, site.appPassword).catch(() => [] as WpTag[]),
    ])
    state.remoteCategories = categories
    state.remoteTags = tags
  }

  /** One page of the site's posts; without `reset` or `force` a cached page is shown as it is. */
  async function fetchRemotePosts(options: { reset?: boolean; force?: boolean } = {}): Promise<void> {
    const site = ctx.activeSite()
    if (!site) {
      state.statusLine = { ok: false, text: s('pleaseSelectSite') }
      return
    }
    if (!site.verified) {
      state.statusLine = { ok: false, text: s('siteNotVerified') }
      return
    }
    const key = cacheKey()
    if (!options.reset && !options.force) {
      const cached = state.remotePageCache.get(key)?.get(state.page)
      if (cached) {
        state.remotePosts = cached
        return
      }
    }
    state.fetching = true
    state.statusLine = null
    try {
      if (options.reset) {
        state.page = 1
        state.remotePosts = []
        deselectRemote()
        state.remotePageCache = new Map()
        await loadRemoteTerms(site)
      }
      const page = state.page
      const answer = await wpGetRemotePosts(site.siteUrl, site.username, site.appPassword, {
        page,
        perPage: REMOTE_PAGE_SIZE,
        search: state.search === '' ? undefined : state.search,
      })
      state.remotePosts = answer.posts
      state.pages = Math.max(1, answer.total_pages)
      const pages = state.remotePageCache.get(key) ?? new Map<number, RemotePost[]>()
      pages.set(page, answer.posts)
      state.remotePageCache.set(key, pages)
      if (answer.posts.length === 0)
        state.statusLine = { ok: true, text: s(state.search.trim() !== '' ? 'noMatchingPosts' : 'siteNoPosts') }
    } catch (err) {
      state.statusLine = { ok: false, text: s('fetchFailed') + errorText(err) }
    } finally {
      state.fetching = false
    }
  }

  function goToPage(page: number): void {
    if (page < 1 || page > state.pages) return
    state.page = page
    void fetchRemotePosts()
  }

  function deselectRemote(): void {
    state.selectedRemote = null
    state.remoteBaseline = null
    if (state.selection?.kind === 'remote') state.selection = null
  }

  /**
   * Opens a post as the site stores it: the raw fields of the edit context. A site that did not
   * send them (no edit right) shows the title's text; its excerpt then stays empty, because the
   * rendered one may be WordPress's automatic excerpt, which must not come back as a manual one.
   */
  function fillFromRemote(post: RemotePost): void {
    const tagNames = namesOf(post.tags, state.remoteTags)
    const title = post.title.raw ?? htmlToPlainText(post.title.rendered)
    const excerpt = post.excerpt.raw ?? ''
    state.form = {
      id: post.id,
      title,
      content: post.content.raw ?? post.content.rendered,
      category: namesOf(post.categories, state.remoteCategories).join(', '),
      tags: tagNames.join(', '),
      featured_image: post.featured_image ?? '',
      permalink: post.slug,
      meta_description: excerpt,
    }
    state.remoteBaseline = {
      title,
      excerpt,
      slug: post.slug,
      featuredImage: state.form.featured_image,
      categories: [...post.categories],
      tagNames: [...tagNames],
    }
    state.contentBaseline = null
    state.postDocument = null
    state.selectedRemote = post
    state.selection = { kind: 'remote', id: post.id }
    state.apiCheckedCategories = [...post.categories]
    state.apiTagNames = tagNames
    state.editorMode = 'api'
    ctx.reloadEditor()
  }

  /** Choosing the selected post again deselects it. */
  function chooseRemote(post: RemotePost): void {
    if (state.selectedRemote?.id === post.id && state.selection?.kind === 'remote') {
      deselectRemote()
      return
    }
    fillFromRemote(post)
  }

  /** The fields that differ from the post as it was opened, in the form the site takes them. */
  function changedFields(): RemotePostFields {
    const base = state.remoteBaseline
    const form = state.form
    const fields: RemotePostFields = {}
    if (!base) return fields
    if (form.title !== base.title) fields.title = form.title
    if (state.contentBaseline !== null && form.content !== state.contentBaseline) {
      // Throws when a changed block would be damaged: nothing is then sent.
      const content = ctx.editedArticle()
      if (!state.postDocument || content !== joinPost(state.postDocument)) fields.content = content
    }
    if (form.meta_description !== base.excerpt) fields.excerpt = form.meta_description
    if (form.permalink !== base.slug) fields.slug = form.permalink
    if (!sameSet(state.apiCheckedCategories, base.categories)) fields.categories = [...state.apiCheckedCategories]
    if (!sameList(state.apiTagNames, base.tagNames)) fields.tags = [...state.apiTagNames]
    if (form.featured_image.trim() !== base.featuredImage) {
      if (form.featured_image.trim() === '') fields.featuredMedia = 0
      else fields.featuredImageUrl = form.featured_image.trim()
    }
    return fields
  }

  async function saveRemote(): Promise<void> {
    const site = ctx.activeSite()
    const post = state.selectedRemote
    if (!site || !post) return
    let fields: RemotePostFields
    try {
      fields = changedFields()
    } catch (err) {
      if (!(err instanceof EditRefused)) throw err
      state.statusLine = { ok: false, text: s('editRefused', { name: blockLabel(err.block) }) }
      return
    }
    if (Object.keys(fields).length === 0) {
      state.statusLine = { ok: true, text: s('noChangesToSave') }
      return
    }
    state.saving = true
    state.statusLine = null
    try {
      const answer = await wpUpdateRemotePost(site.siteUrl, site.username, site.appPassword, post.id, fields)
      const line = { ok: answer.success, text: answer.message }
      state.statusLine = line
      if (answer.success) {
        await fetchRemotePosts({ force: true })
        // The refetch clears the line as it starts; the save's message stays unless it failed.
        if (state.statusLine === null) state.statusLine = line
        const fresh = state.remotePosts.find((p) => p.id === post.id)
        if (fresh) fillFromRemote(fresh)
      }
    } catch (err) {
      state.statusLine = { ok: false, text: s('saveFailed') + errorText(err) }
    } finally {
      state.saving = false
    }
    const shown = state.statusLine
    if (shown?.ok) {
      if (savedTimer) clearTimeout(savedTimer)
      savedTimer = setTimeout(() => {
        if (state.statusLine === shown) state.statusLine = null
        savedTimer = null
      }, SAVED_MESSAGE_MS)
    }
  }

  function dispose(): void {
    if (savedTimer) clearTimeout(savedTimer)
  }

  return { fetchRemotePosts, goToPage, chooseRemote, saveRemote, dispose }
}

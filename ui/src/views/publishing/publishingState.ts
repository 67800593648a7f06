// The publishing view's state and actions: local drafts and the article form (Publish mode), a
// site's posts fetched page by page with a cache (API Modify mode), publishing and saving back,
// the image round trip of remote posts, and the AI writer. The view's components only show this
// state and call these actions; everything here talks to the back end through the wrappers.
import { nextTick, reactive, type InjectionKey } from 'vue'
import { errorText, llmChat } from '../../app/commandWrappers'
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
  type RemotePost,
  type WpCategory,
  type WpPost,
  type WpTag,
} from '../../app/publishingWrappers'
import { appSettings, copyLlmSettings, type WpSite } from '../../app/settingsStore'
import { htmlToPlainText, slugify, splitTagNames } from './articleText'
import { DEFAULT_REQUEST, writeArticle, type ArticleRequest, type Progress } from './aiWriter'

export type Translate = (key: string, values?: Record<string, unknown>) => string
export type ViewMode = 'publish' | 'api'
export type EditorMode = 'none' | 'publish' | 'api'
export type EditorSlot = 'publish' | 'api'
export type PublishStatus = 'publish' | 'draft'

/** The article being edited: a local post's fields without `wp_id`. */
export interface ArticleForm {
  id: number
  title: string
  content: string
  category: string
  tags: string
  featured_image: string
  permalink: string
  meta_description: string
}

export interface StatusLine {
  ok: boolean
  text: string
}

export interface EditorHandle {
  setContent(html: string): void
}

/** What the view asks the user or tells them outside its own lines. */
export interface Dialogs {
  confirm(text: string): boolean | Promise<boolean>
  alert(text: string): void | Promise<void>
}

export const BANNER_MS = 5000
export const SAVED_MESSAGE_MS = 4000
export const REMOTE_PAGE_SIZE = 50
const ALL_POSTS_KEY = '__all__'

export function emptyForm(): ArticleForm {
  return { id: 0, title: '', content: '', category: '', tags: '', featured_image: '', permalink: '', meta_description: '' }
}

/** The tag names of a remote post's joined names: split at ", ", blank pieces dropped. */
function splitJoinedNames(joined: string): string[] {
  return joined.split(', ').filter((name) => name.trim() !== '')
}

/** Every occurrence of each data URL of the map replaced by the image address it stands for. */
export function restoreImageUrls(html: string, imageMap: Map<string, string>): string {
  let out = html
  for (const [dataUrl, url] of imageMap) out = out.split(dataUrl).join(url)
  return out
}

export function createPublishingState(t: Translate, dialogs: Dialogs) {
  const s = (key: string, values?: Record<string, unknown>) => t(`statisticalAnalysis.${key}`, values)

  const state = reactive({
    mode: 'publish' as ViewMode,
    form: emptyForm(),
    editorMode: 'none' as EditorMode,
    /** The selected article: a local draft or a remote post, by kind and id. */
    selection: null as { kind: 'draft' | 'remote'; id: number } | null,
    banner: '',

    // Publish mode
    drafts: [] as WpPost[],
    draftsLoading: false,
    excerpt: '',
    slug: '',
    tagNames: [] as string[],
    checkedCategories: [] as number[],
    status: 'publish' as PublishStatus,
    categories: [] as WpCategory[],
    tags: [] as WpTag[],
    termsLoading: false,
    result: null as StatusLine | null,
    publishing: false,

    // API Modify mode
    remotePosts: [] as RemotePost[],
    selectedRemote: null as RemotePost | null,
    search: '',
    page: 1,
    pages: 1,
    remotePageCache: new Map<string, Map<number, RemotePost[]>>(),
    remoteCategories: [] as WpCategory[],
    remoteTags: [] as WpTag[],
    apiCheckedCategories: [] as number[],
    apiTagNames: [] as string[],
    statusLine: null as StatusLine | null,
    fetching: false,
    saving: false,
    imageMap: new Map<string, string>(),

    // AI writer
    ai: {
      keyword: '',
      ...DEFAULT_REQUEST,
      busy: false,
      progress: '',
      outline: '',
      error: '',
    },
  })

  const editors: Partial<Record<EditorSlot, EditorHandle>> = {}
  let bannerTimer: ReturnType<typeof setTimeout> | null = null
  let savedTimer: ReturnType<typeof setTimeout> | null = null
  let termsRequest = 0
  let loadRequest = 0

  function activeSite(): WpSite | null {
    return appSettings.wpSites.find((site) => site.id === appSettings.wpActiveSiteId) ?? null
  }

  // -------------------------------------------------------------------------------------------
  // Editors

  function registerEditor(slot: EditorSlot, handle: EditorHandle | null): void {
    if (handle) editors[slot] = handle
    else delete editors[slot]
  }

  /**
   * Puts the form's content into the editor of its mode; the other one is hidden until it gets an
   * article of its own, and a remote post's images would only fail to load there. A remote post's
   * images are inlined first (the page may show images only from itself or as data URLs); the map
   * remembers which data URL was which address so that saving puts the addresses back.
   */
  async function loadEditorContent(): Promise<void> {
    const request = ++loadRequest
    const content = state.form.content
    if (state.editorMode !== 'api') {
      editors.publish?.setContent(content)
      return
    }
    if (!editors.api) return
    const { html, map } = await inlineImages(content)
    if (request !== loadRequest) return
    state.imageMap = map
    editors.api?.setContent(html)
  }

  async function inlineImages(content: string): Promise<{ html: string; map: Map<string, string> }> {
    if (content === '' || !content.includes('<img')) return { html: content, map: new Map() }
    try {
      const proxied = await proxyImagesInHtml(content)
      return { html: proxied.html, map: new Map(proxied.url_map.map(([url, dataUrl]) => [dataUrl, url])) }
    } catch (err) {
      console.warn(s('imageProxyFailed'), err)
      return { html: content, map: new Map() }
    }
  }

  /** The editor's HTML after a user's change. */
  function editorChanged(html: string): void {
    state.form.content = html
  }

  // -------------------------------------------------------------------------------------------
  // Drafts and the Publish form

  async function loadDrafts(): Promise<void> {
    state.draftsLoading = true
    try {
      state.drafts = await getWpPosts()
    } catch (err) {
      console.error(s('loadPostsFailed'), err)
    } finally {
      state.draftsLoading = false
    }
  }

  function fillFromDraft(draft: WpPost): void {
    state.form = {
      id: draft.id,
      title: draft.title,
      content: draft.content,
      category: draft.category,
      tags: draft.tags,
      featured_image: draft.featured_image,
      permalink: draft.permalink,
      meta_description: draft.meta_description,
    }
    state.selection = { kind: 'draft', id: draft.id }
    state.excerpt = draft.meta_description
    state.slug = draft.permalink
    state.tagNames = splitTagNames(draft.tags)
    state.editorMode = 'publish'
    state.selectedRemote = null
    void nextTick(loadEditorContent)
  }

  /** Choosing the selected draft again deselects it. */
  function chooseDraft(draft: WpPost): void {
    if (state.selection?.kind === 'draft' && state.selection.id === draft.id) {
      state.selection = null
      return
    }
    fillFromDraft(draft)
  }

  async function removeDraft(draft: WpPost): Promise<void> {
    const title = draft.title || s('noTitle')
    if (!(await dialogs.confirm(s('deleteConfirm', { title })))) return
    try {
      await deleteWpPost(draft.id)
    } catch (err) {
      console.error(err)
      await dialogs.alert(s('deleteFailed') + errorText(err))
      return
    }
    state.drafts = state.drafts.filter((d) => d.id !== draft.id)
    if (state.selection?.kind === 'draft' && state.selection.id === draft.id) state.selection = null
  }

  /** The active site's categories and tags for the Publish form; only for a verified site. */
  async function loadPublishTerms(): Promise<void> {
    const site = activeSite()
    const request = ++termsRequest
    if (!site || !site.verified) {
      state.categories = []
      state.tags = []
      state.termsLoading = false
      return
    }
    state.termsLoading = true
    const [categories, tags] = await Promise.all([
      wpGetCategories(site.siteUrl, site.username, site.appPassword).catch((err) => {
        console.error(s('loadCategoriesFailed'), err)
        return [] as WpCategory[]
      }),
      wpGetTags(site.siteUrl, site.username, site.appPassword).catch((err) => {
        console.error(s('loadCategoriesFailed'), err)
        return [] as WpTag[]
      }),
    ])
    if (request !== termsRequest) return
    state.categories = categories
    state.tags = tags
    state.termsLoading = false
  }

  function addTag(list: string[], name: string): boolean {
    const trimmed = name.trim()
    if (trimmed === '' || list.includes(trimmed)) return false
    list.push(trimmed)
    return true
  }

  async function publish(): Promise<void> {
    if (state.form.title.trim() === '') {
      state.result = { ok: false, text: s('pleaseEnterTitle') }
      return
    }
    state.publishing = true
    state.result = null
    try {
      const local: WpPost = {
        id: state.form.id,
        wp_id: -1,
        title: state.form.title,
        content: state.form.content,
        category: '',
        tags: state.form.tags,
        featured_image: state.form.featured_image,
        permalink: state.slug || state.form.permalink,
        meta_description: state.excerpt || state.form.meta_description,
      }
      try {
        state.form.id = await updateWpPost(local)
      } catch (err) {
        state.result = { ok: false, text: s('saveLocalFailed') + errorText(err) }
        return
      }
      const site = activeSite()
      if (!site || !site.verified) {
        state.result = { ok: false, text: s('configureWpSite') }
        return
      }
      const tagIds = state.tagNames.flatMap((name) => state.tags.filter((tag) => tag.name === name).slice(0, 1).map((tag) => tag.id))
      const answer = await pushWpPost({
        siteUrl: site.siteUrl,
        username: site.username,
        appPassword: site.appPassword,
        title: state.form.title,
        content: state.form.content,
        status: state.status,
        categories: state.checkedCategories.length > 0 ? [...state.checkedCategories] : undefined,
        tags: tagIds.length > 0 ? tagIds : undefined,
      })
      state.result = { ok: answer.success, text: answer.message }
      if (answer.success) showBanner(s('publishedTo') + (site.name || site.siteUrl))
    } catch (err) {
      state.result = { ok: false, text: s('publishFailed') + errorText(err) }
    } finally {
      state.publishing = false
    }
  }

  function showBanner(text: string): void {
    state.banner = text
    if (bannerTimer) clearTimeout(bannerTimer)
    bannerTimer = setTimeout(() => {
      state.banner = ''
      bannerTimer = null
    }, BANNER_MS)
  }

  /** Rebuilds the slug from the title (the only thing "AI Optimize" changes). */
  function rebuildSlug(): void {
    if (state.form.title.trim() === '') {
      const line = { ok: false, text: s('pleaseEnterTitle') }
      state.result = line
      state.statusLine = { ...line }
      return
    }
    const slug = slugify(state.form.title)
    state.form.permalink = slug
    state.slug = slug
    const line = { ok: true, text: s('slugRebuilt', { slug }) }
    state.result = line
    state.statusLine = { ...line }
  }

  // -------------------------------------------------------------------------------------------
  // Remote posts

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
    const site = activeSite()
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
    if (state.selection?.kind === 'remote') state.selection = null
  }

  function namesOf(ids: number[], terms: Array<{ id: number; name: string }>): string {
    return ids.flatMap((id) => terms.filter((term) => term.id === id).slice(0, 1).map((term) => term.name)).join(', ')
  }

  function fillFromRemote(post: RemotePost): void {
    const category = namesOf(post.categories, state.remoteCategories)
    const tags = namesOf(post.tags, state.remoteTags)
    state.form = {
      id: post.id,
      title: htmlToPlainText(post.title.rendered),
      content: post.content.raw ? post.content.raw : post.content.rendered,
      category,
      tags,
      featured_image: post.featured_image ?? '',
      permalink: post.slug,
      meta_description: htmlToPlainText(post.excerpt.rendered),
    }
    state.selectedRemote = post
    state.selection = { kind: 'remote', id: post.id }
    state.apiCheckedCategories = [...post.categories]
    state.apiTagNames = splitJoinedNames(tags)
    state.editorMode = 'api'
    void nextTick(loadEditorContent)
  }

  /** Choosing the selected post again deselects it. */
  function chooseRemote(post: RemotePost): void {
    if (state.selectedRemote?.id === post.id && state.selection?.kind === 'remote') {
      deselectRemote()
      return
    }
    fillFromRemote(post)
  }

  async function saveRemote(): Promise<void> {
    const site = activeSite()
    const post = state.selectedRemote
    if (!site || !post) return
    state.saving = true
    state.statusLine = null
    try {
      const answer = await wpUpdateRemotePost(site.siteUrl, site.username, site.appPassword, post.id, {
        title: state.form.title,
        content: restoreImageUrls(state.form.content, state.imageMap),
        excerpt: state.form.meta_description,
        slug: state.form.permalink,
        categories: [...state.apiCheckedCategories],
        tags: [...state.apiTagNames],
        featuredImageUrl: state.form.featured_image === '' ? undefined : state.form.featured_image,
        status: post.status || 'publish',
      })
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

  // -------------------------------------------------------------------------------------------
  // The AI writer

  const PROGRESS_KEYS: Record<Progress, string> = {
    outline: 'generatingOutline',
    content: 'generatingContent',
    seo: 'generatingSeo',
  }

  async function generateArticle(): Promise<void> {
    const ai = state.ai
    const keyword = ai.keyword.trim()
    if (keyword === '') {
      ai.error = s('enterKeyword')
      return
    }
    const llm = copyLlmSettings()
    if (!llm.enabled) {
      ai.error = s('configAiFirst')
      return
    }
    ai.busy = true
    ai.error = ''
    ai.outline = ''
    state.selection = null
    state.selectedRemote = null
    const request: ArticleRequest = {
      keyword,
      articleType: ai.articleType,
      tone: ai.tone,
      language: ai.language,
      targetWords: ai.targetWords,
    }
    try {
      const article = await writeArticle(request, {
        chat: (messages) => llmChat(messages, llm),
        progress: (step) => (ai.progress = s(PROGRESS_KEYS[step])),
        outline: (text) => (ai.outline = text),
      })
      state.form.title = article.title
      state.form.content = article.content
      state.form.meta_description = article.metaDescription
      state.form.permalink = article.permalink
      state.excerpt = article.metaDescription
      state.slug = article.permalink
      if (article.tags !== null) {
        state.form.tags = article.tags
        state.tagNames = article.tagNames
      }
      state.form.id = 0
      state.editorMode = 'publish'
      state.selection = null
      state.result = null
      ai.progress = ''
      void nextTick(loadEditorContent)
    } catch (err) {
      ai.error = s('genFailed') + errorText(err)
      ai.progress = ''
      ai.busy = false
      return
    }
    try {
      await storeGeneratedDraft()
    } finally {
      ai.busy = false
      ai.outline = ''
    }
  }

  async function storeGeneratedDraft(): Promise<void> {
    let id: number
    try {
      id = await updateWpPost({
        id: 0,
        wp_id: -1,
        title: state.form.title,
        content: state.form.content,
        category: '',
        tags: state.form.tags,
        featured_image: '',
        permalink: state.form.permalink,
        meta_description: state.form.meta_description,
      })
    } catch (err) {
      console.error(s('saveLocalFailed'), err)
      return
    }
    state.form.id = id
    await loadDrafts()
    const draft = state.drafts.find((d) => d.id === id)
    if (draft) fillFromDraft(draft)
  }

  function dispose(): void {
    if (bannerTimer) clearTimeout(bannerTimer)
    if (savedTimer) clearTimeout(savedTimer)
  }

  return {
    state,
    activeSite,
    registerEditor,
    loadEditorContent,
    editorChanged,
    loadDrafts,
    chooseDraft,
    removeDraft,
    loadPublishTerms,
    addTag,
    publish,
    rebuildSlug,
    fetchRemotePosts,
    goToPage,
    chooseRemote,
    saveRemote,
    generateArticle,
    dispose,
  }
}

export type Publishing = ReturnType<typeof createPublishingState>
export const PUBLISHING: InjectionKey<Publishing> = Symbol('publishing')

// Publish mode: the local drafts, the article form with the site's terms, and publishing.
import { errorText } from '../../app/commandWrappers'
import {
  deleteWpPost,
  getWpPosts,
  pushWpPost,
  updateWpPost,
  wpGetCategories,
  wpGetTags,
  type WpCategory,
  type WpPost,
  type WpTag,
} from '../../app/publishingWrappers'
import { slugify, splitTagNames } from './articleText'
import { EditRefused, blockLabel } from './postBlocks'
import { BANNER_MS, type PublishingContext } from './publishingContext'

export function createDraftActions(ctx: PublishingContext) {
  const { state, s, dialogs } = ctx
  let bannerTimer: ReturnType<typeof setTimeout> | null = null
  let termsRequest = 0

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
    ctx.reloadEditor()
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
    const site = ctx.activeSite()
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

  /** Adds a typed name; several names typed at once are separated by commas. */
  function addTag(list: string[], typed: string): boolean {
    let added = false
    for (const name of splitTagNames(typed)) {
      if (list.includes(name)) continue
      list.push(name)
      added = true
    }
    return added
  }

  /**
   * Saves the article locally, then publishes it with every field the form collects: excerpt,
   * slug, categories, tags by name (new ones created by the site) and the featured image (uploaded
   * to the site's media library first).
   */
  async function publish(): Promise<void> {
    if (state.form.title.trim() === '') {
      state.result = { ok: false, text: s('pleaseEnterTitle') }
      return
    }
    state.publishing = true
    state.result = null
    try {
      const excerpt = state.excerpt || state.form.meta_description
      const slug = state.slug || state.form.permalink
      let content: string
      try {
        content = ctx.editedArticle()
      } catch (err) {
        if (!(err instanceof EditRefused)) throw err
        state.result = { ok: false, text: s('editRefused', { name: blockLabel(err.block) }) }
        return
      }
      // The chips are the tags: the draft keeps those added or removed since it was opened.
      state.form.tags = state.tagNames.join(', ')
      const local: WpPost = {
        id: state.form.id,
        wp_id: -1,
        title: state.form.title,
        content,
        category: '',
        tags: state.form.tags,
        featured_image: state.form.featured_image,
        permalink: slug,
        meta_description: excerpt,
      }
      try {
        state.form.id = await updateWpPost(local)
      } catch (err) {
        state.result = { ok: false, text: s('saveLocalFailed') + errorText(err) }
        return
      }
      const site = ctx.activeSite()
      if (!site || !site.verified) {
        state.result = { ok: false, text: s('configureWpSite') }
        return
      }
      const image = state.form.featured_image.trim()
      const answer = await pushWpPost({
        siteUrl: site.siteUrl,
        username: site.username,
        appPassword: site.appPassword,
        title: state.form.title,
        content,
        status: state.status,
        categories: state.checkedCategories.length > 0 ? [...state.checkedCategories] : undefined,
        tagNames: state.tagNames.length > 0 ? [...state.tagNames] : undefined,
        excerpt: excerpt === '' ? undefined : excerpt,
        slug: slug === '' ? undefined : slug,
        featuredImageUrl: image === '' ? undefined : image,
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

  function dispose(): void {
    if (bannerTimer) clearTimeout(bannerTimer)
  }

  return { loadDrafts, fillFromDraft, chooseDraft, removeDraft, loadPublishTerms, addTag, publish, rebuildSlug, dispose }
}

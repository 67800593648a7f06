// The publishing view's state and actions: local drafts and the article form (Publish mode), a
// site's posts with saving back (API Modify mode) and the AI writer, each group in a module of its
// own, joined here with the two document editors. The view's components only show this state and
// call these actions; everything talks to the back end through the wrappers.
import { markRaw, nextTick, toRaw, type InjectionKey } from 'vue'
import { appSettings } from '../../stores/settingsStore'
import type { WpSite } from '../../app/settingsTypes'
import { createDraftActions } from './draftActions'
import { readFileAsDataUrl, type UploadedFile } from './editorOptions'
import { holdImage, holdImages, releaseImages, restoreImageUrls, reuseHeldImages, type HeldImages } from './imageRoundTrip'
import {
  createViewState,
  type Dialogs,
  type EditorHandle,
  type EditorSlot,
  type PublishingContext,
  type Translate,
} from './publishingContext'
import { applyEdits, blockLabel, editorHtml, splitPost } from './postBlocks'
import { createRemoteActions } from './remotePosts'
import { createWriterActions } from './writerActions'

export * from './publishingContext'

export function createPublishingState(t: Translate, dialogs: Dialogs) {
  const s: Translate = (key, values) => t(`statisticalAnalysis.${key}`, values)
  const state = createViewState()
  const editors: Partial<Record<EditorSlot, EditorHandle>> = {}
  let loadRequest = 0

  function activeSite(): WpSite | null {
    return appSettings.wpSites.find((site) => site.id === appSettings.wpActiveSiteId) ?? null
  }

  function registerEditor(slot: EditorSlot, handle: EditorHandle | null): void {
    if (handle) editors[slot] = handle
    else delete editors[slot]
  }

  /**
   * A remote post's images, fetched as soon as the post is chosen: the editor may still be starting
   * (the first time it is shown), and both take a while. Those the editor already holds are not
   * fetched again. Cleared once the editor has them.
   */
  let held: { content: string; images: Promise<HeldImages> } | null = null

  function holdImagesOf(content: string): Promise<HeldImages> {
    if (held?.content !== content) {
      const stale = held
      const known = reuseHeldImages(content, toRaw(state.imageAddresses))
      held = { content, images: holdImages(known, (err) => console.warn(s('imageProxyFailed'), err)) }
      // Fetched for a post the editor never got: let go as soon as they arrive.
      if (stale) void stale.images.then(({ addresses }) => releaseImages(addresses))
    }
    return held.images
  }

  /**
   * Puts the form's content into the editor of its mode; the other one is hidden until it gets an
   * article of its own, and a remote post's images would only fail to load there. A remote post's
   * images are fetched first and held aside; what the editor then holds is the content's starting
   * point, so that saving sends the content only after the user changed it.
   */
  async function loadEditorContent(): Promise<void> {
    const request = ++loadRequest
    const content = state.form.content
    const label = (name: string) => s('protectedBlock', { name: blockLabel(name) })
    if (state.editorMode !== 'api') {
      // A draft (from a site's dump, or a post written in blocks) is edited in place like a site's
      // post: what is stored and published is its own text with the user's edits.
      const editor = editors.publish
      if (!editor) return
      const doc = splitPost(content)
      editor.setContent(editorHtml(doc, label))
      const loaded = editor.getHTML()
      state.form.content = loaded
      state.draftBaseline = loaded
      state.draftDocument = markRaw(doc)
      return
    }
    // The editor gets the blocks it can hold and an island for each other one; saving writes the
    // user's edits into the post's own text.
    const doc = splitPost(content)
    const images = holdImagesOf(editorHtml(doc, label))
    const { html, addresses } = await images
    const editor = editors.api
    if (request !== loadRequest || !editor || held?.images !== images) return
    held = null
    state.postDocument = markRaw(doc)
    // Content the editor had before keeps the images it already holds.
    const previous = toRaw(state.imageAddresses)
    for (const [url, address] of previous) if (html.includes(url)) addresses.set(url, address)
    state.imageAddresses = addresses
    editor.setContent(html)
    const loaded = editor.getHTML()
    state.form.content = loaded
    state.contentBaseline = loaded
    // Only now: the editor showed the previous post's images until it was given this one.
    releaseImages(new Map([...previous].filter(([url]) => !addresses.has(url))))
  }

  /**
   * An image the user inserts into a remote post is held aside like the post's own: the article
   * stays small while it is edited, and saving writes the image in as the data URL it always was.
   * Other files go in as data URLs.
   */
  async function holdInsertedFile(file: File, failureText: string): Promise<UploadedFile> {
    const inserted = await readFileAsDataUrl(file, failureText)
    if (!file.type.startsWith('image/')) return inserted
    return { id: inserted.id, url: holdImage(toRaw(state.imageAddresses), file, inserted.url) }
  }

  /**
   * The article as it would be saved, its images shown from the bytes the editor holds: what the
   * preview and the SEO checks of a remote post look at. The editor's own HTML until it is loaded.
   */
  function articleContent(): string {
    try {
      if (state.editorMode !== 'api') return editedArticle()
      const doc = state.postDocument
      if (!doc || state.contentBaseline === null) return state.form.content
      return reuseHeldImages(applyEdits(doc, state.contentBaseline, state.form.content), toRaw(state.imageAddresses))
    } catch {
      return state.form.content
    }
  }

  function editedArticle(): string {
    // A site's post open in API Modify: its own text with the edits, every image at its address.
    if (state.editorMode === 'api') {
      const post = state.postDocument
      const addresses = toRaw(state.imageAddresses)
      if (!post || state.contentBaseline === null) return restoreImageUrls(state.form.content, addresses)
      return applyEdits(post, restoreImageUrls(state.contentBaseline, addresses), restoreImageUrls(state.form.content, addresses))
    }
    const doc = state.draftDocument
    if (!doc || state.draftBaseline === null) return state.form.content
    return applyEdits(doc, state.draftBaseline, state.form.content)
  }

  /** The editor's HTML after a change. */
  function editorChanged(html: string): void {
    state.form.content = html
  }

  const ctx: PublishingContext = {
    state,
    s,
    dialogs,
    activeSite,
    reloadEditor: () => {
      // The form holds a new article: until its editor has it, there is nothing to write edits into.
      state.draftDocument = null
      state.draftBaseline = null
      void nextTick(loadEditorContent)
    },
    editedArticle,
  }
  const drafts = createDraftActions(ctx)
  const remote = createRemoteActions(ctx)
  const writer = createWriterActions(ctx, drafts)

  return {
    state,
    activeSite,
    registerEditor,
    loadEditorContent,
    editorChanged,
    articleContent,
    holdInsertedFile,
    loadDrafts: drafts.loadDrafts,
    chooseDraft: drafts.chooseDraft,
    removeDraft: drafts.removeDraft,
    loadPublishTerms: drafts.loadPublishTerms,
    addTag: drafts.addTag,
    publish: drafts.publish,
    rebuildSlug: drafts.rebuildSlug,
    fetchRemotePosts: remote.fetchRemotePosts,
    goToPage: remote.goToPage,
    chooseRemote: remote.chooseRemote,
    saveRemote: remote.saveRemote,
    generateArticle: writer.generateArticle,
    dispose(): void {
      releaseImages(toRaw(state.imageAddresses))
      state.imageAddresses = new Map()
      if (held) void held.images.then(({ addresses }) => releaseImages(addresses))
      held = null
      drafts.dispose()
      remote.dispose()
    },
  }
}

export type Publishing = ReturnType<typeof createPublishingState>
export const PUBLISHING: InjectionKey<Publishing> = Symbol('publishing')

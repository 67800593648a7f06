// The AI writer in the view: an article written from a keyword fills the form and is kept as a new
// local draft.
import { errorText, llmChat } from '../../app/commandWrappers'
import { updateWpPost, type WpPost } from '../../app/publishingWrappers'
import { copyLlmSettings } from '../../stores/settingsStore'
import { writeArticle, type ArticleRequest, type Progress } from './aiWriter'
import type { PublishingContext } from './publishingContext'

const PROGRESS_KEYS: Record<Progress, string> = {
  outline: 'generatingOutline',
  content: 'generatingContent',
  seo: 'generatingSeo',
}

export function createWriterActions(
  ctx: PublishingContext,
  drafts: { loadDrafts(): Promise<void>; fillFromDraft(draft: WpPost): void },
) {
  const { state, s } = ctx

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
      ctx.reloadEditor()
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
      // The article stays in the editor; the draft list does not have it (a read-only database).
      state.result = { ok: false, text: s('saveLocalFailed') + errorText(err) }
      return
    }
    state.form.id = id
    await drafts.loadDrafts()
    const draft = state.drafts.find((d) => d.id === id)
    if (draft) drafts.fillFromDraft(draft)
  }

  return { generateArticle }
}

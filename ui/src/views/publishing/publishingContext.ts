// What the publishing view's actions share: the view's state, its types and constants, and the
// context each group of actions (drafts, remote posts, the AI writer) is built from.
import { reactive } from 'vue'
import type { RemotePost, WpCategory, WpPost, WpTag } from '../../app/publishingWrappers'
import type { WpSite } from '../../app/settingsTypes'
import { DEFAULT_REQUEST } from './aiWriter'
import type { ImageAddresses } from './imageRoundTrip'
import type { PostDocument } from './postBlocks'

export type Translate = (key: string, values?: Record<string, unknown>) => string
export type ViewMode = 'publish' | 'api'
export type EditorMode = 'none' | 'publish' | 'api'
export type EditorSlot = 'publish' | 'api'
export type PublishStatus = 'publish' | 'draft'

/** The article being edited: a local post's fields without `wp_id`. */
export type ArticleForm = Omit<WpPost, 'wp_id'>

export interface StatusLine {
  ok: boolean
  text: string
}

export interface EditorHandle {
  setContent(html: string): void
  /** The article as the editor holds it now. */
  getHTML(): string
}

/** What the view asks the user or tells them outside its own lines. */
export interface Dialogs {
  confirm(text: string): boolean | Promise<boolean>
  alert(text: string): void | Promise<void>
}

/** A remote post's fields as they were opened: saving sends only what differs from them. */
export interface RemoteBaseline {
  title: string
  excerpt: string
  slug: string
  featuredImage: string
  categories: number[]
  tagNames: string[]
}

export const BANNER_MS = 5000
export const SAVED_MESSAGE_MS = 4000
export const REMOTE_PAGE_SIZE = 50

export function emptyForm(): ArticleForm {
  return { id: 0, title: '', content: '', category: '', tags: '', featured_image: '', permalink: '', meta_description: '' }
}

export function createViewState() {
  return reactive({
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
    remoteBaseline: null as RemoteBaseline | null,
    /** The remote post's content as the editor first held it; null until the editor has it. */
    contentBaseline: null as string | null,
    /** The remote post's content split into its blocks, as the editor was given it. */
    postDocument: null as PostDocument | null,
    /** The same for the article of the Publish editor: its blocks, and its HTML as first loaded. */
    draftDocument: null as PostDocument | null,
    draftBaseline: null as string | null,
    imageAddresses: new Map() as ImageAddresses,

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
}

export type ViewState = ReturnType<typeof createViewState>

export interface PublishingContext {
  state: ViewState
  /** A text of the view's own messages. */
  s: Translate
  dialogs: Dialogs
  activeSite(): WpSite | null
  /** Puts the form's content into the editor of its mode (after the current update). */
  reloadEditor(): void
  /**
   * The article as it is to be saved, stored or published: its own text with the user's edits
   * written in (a site's post in API Modify with its images at their addresses). Throws
   * EditRefused when an edit would damage a block.
   */
  editedArticle(): string
}

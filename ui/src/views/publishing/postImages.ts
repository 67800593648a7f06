// A post's images in the document editor: what the editor's own image node leaves out of a round
// trip (alt and title texts, an image's lack of a size) and the load failures it reports as errors
// of the page. The editor's image node is internal to it, so it is widened from outside: global
// attributes on its node types, a plugin that watches its size updates, and a filter of its reports.
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state'
import { ReplaceStep } from '@tiptap/pm/transform'
import type { Node as PmNode } from '@tiptap/pm/model'

const IMAGE_TYPES = ['image', 'inlineImage']
const DIMENSIONS = ['width', 'height'] as const
type Dimension = (typeof DIMENSIONS)[number]

/**
 * Names the sizes of an image that the post does not give in a form the editor keeps: "width",
 * "height" (the post has none) or "width=50%25" (the post's own text, URI-encoded). It travels in
 * the editor's HTML only (a language switch carries that HTML into the new editor) and is taken out
 * again, with the post's sizes put back, before the HTML becomes the article.
 */
export const AUTO_SIZE_MARK = 'data-qv-auto-size'

/**
 * Attributes the editor writes on images for its own work (placement, rotation, upload and preview
 * state). They mean nothing to a site, and a post saved back would otherwise gather them; the
 * editor derives them again when the article is opened.
 */
const EDITOR_WORKING_ATTRIBUTES = [
  'vnode', 'type', 'name', 'size', 'config', 'content', 'left', 'top', 'angle', 'draggable', 'rotatable',
  'equalproportion', 'flipx', 'flipy', 'uploaded', 'error', 'previewtype', 'inline',
]

/** A size as the editor reads it from an image; anything else it replaces with its own. */
const EDITOR_SIZE = /^\d+(\.\d+)?(px)?$/i

/** The mark's value for an image element of a post (a carried mark is kept as it is). */
function postSizeMark(img: HTMLElement): string | null {
  const carried = img.getAttribute(AUTO_SIZE_MARK)
  if (carried !== null) return carried === '' ? null : carried
  const entries: string[] = []
  for (const d of DIMENSIONS) {
    const own = img.getAttribute(d)?.trim() ?? ''
    if (EDITOR_SIZE.test(img.style.getPropertyValue(d).trim() || own)) continue
    entries.push(own === '' ? d : `${d}=${encodeURIComponent(own)}`)
  }
  return entries.length > 0 ? entries.join(' ') : null
}

function markEntries(mark: unknown): [Dimension, string | null][] {
  if (typeof mark !== 'string') return []
  return mark.split(' ').flatMap((entry) => {
    const [d, value] = entry.split('=')
    return d === 'width' || d === 'height' ? [[d, value === undefined ? null : decodeURIComponent(value)] as [Dimension, string | null]] : []
  })
}

/**
 * The editor's HTML as the article: the sizes the editor chose for images give way to the post's
 * own again. A post shows an image without a size at its natural size, scaled down by the site's
 * theme to its column; a size written in would fix it on every theme and screen, so an image keeps
 * having none (or its own text, such as "50%") until the user resizes it.
 */
export function articleHtml(editorHtml: string): string {
  if (!editorHtml.includes('<img')) return editorHtml
  const template = document.createElement('template')
  template.innerHTML = editorHtml
  for (const img of template.content.querySelectorAll<HTMLElement>('img'))
    for (const name of EDITOR_WORKING_ATTRIBUTES) img.removeAttribute(name)
  for (const img of template.content.querySelectorAll<HTMLElement>(`img[${AUTO_SIZE_MARK}]`)) {
    for (const [d, own] of markEntries(img.getAttribute(AUTO_SIZE_MARK))) {
      if (own === null) img.removeAttribute(d)
      else img.setAttribute(d, own)
    }
    img.removeAttribute(AUTO_SIZE_MARK)
  }
  return template.innerHTML
}

/** The natural size of a loaded image of the editor with this address (the same for every copy). */
function naturalSize(root: Element, src: string): { width: number; height: number } | null {
  for (const img of root.querySelectorAll('img'))
    if (img.getAttribute('src') === src && img.naturalWidth > 0) return { width: img.naturalWidth, height: img.naturalHeight }
  return null
}

interface SizeUpdate {
  before: PmNode
  after: PmNode
  /** Where the updated node is in the document after all the transactions. */
  pos: number
}

/** The transactions' in-place updates of an image node's attributes (how the editor sizes images). */
function imageUpdates(transactions: readonly Transaction[]): SizeUpdate[] {
  const updates: SizeUpdate[] = []
  transactions.forEach((tr, t) =>
    tr.steps.forEach((step, s) => {
      if (!(step instanceof ReplaceStep) || step.slice.content.childCount !== 1) return
      const before = tr.docs[s].nodeAt(step.from)
      const after = step.slice.content.firstChild
      if (!before || !after || before.type !== after.type || !IMAGE_TYPES.includes(before.type.name)) return
      if (step.to !== step.from + before.nodeSize || before.attrs.src !== after.attrs.src) return
      let pos = tr.mapping.slice(s + 1).map(step.from)
      for (const later of transactions.slice(t + 1)) pos = later.mapping.map(pos)
      updates.push({ before, after, pos })
    }),
  )
  return updates
}

const blank = (value: unknown) => value === null || value === undefined || value === 0 || value === 'auto'

export const PostImageAttributes = Extension.create({
  name: 'postImageAttributes',

  addGlobalAttributes() {
    const text = (name: string) => ({
      default: null,
      parseHTML: (el: HTMLElement) => el.getAttribute(name),
      renderHTML: (attrs: Record<string, unknown>) => (typeof attrs[name] === 'string' ? { [name]: attrs[name] } : {}),
    })
    return [
      {
        types: IMAGE_TYPES,
        attributes: {
          // The editor's image node has neither: a post's image texts would be lost on saving.
          alt: text('alt'),
          title: text('title'),
          autoSize: {
            default: null,
            parseHTML: postSizeMark,
            renderHTML: (attrs: Record<string, unknown>) => (attrs.autoSize ? { [AUTO_SIZE_MARK]: attrs.autoSize } : {}),
          },
        },
      },
    ]
  },

  addProseMirrorPlugins() {
    const editor = this.editor
    return [
      new Plugin({
        key: new PluginKey('postImageSizes'),
        // Once an image without a width has loaded, the editor gives it the page's width, which
        // stretches a small image across the page; it is shown at its natural size instead (at
        // most the page's width, or in proportion to a height the post gave). A change of a size
        // the image already had is the user resizing it: from then on its sizes are the user's.
        appendTransaction(transactions, _old, state) {
          if (!transactions.some((tr) => tr.docChanged)) return null
          let out: Transaction | null = null
          for (const { before, after, pos } of imageUpdates(transactions)) {
            const auto = markEntries(after.attrs.autoSize).map(([d]) => d)
            if (auto.length === 0) continue
            const node = state.doc.nodeAt(pos)
            if (!node || node.type !== after.type || node.attrs.src !== after.attrs.src) continue
            let attrs: Record<string, unknown> | null = null
            if (DIMENSIONS.some((d) => !blank(before.attrs[d]) && before.attrs[d] !== after.attrs[d])) {
              attrs = { ...node.attrs, autoSize: null }
            } else if (auto.includes('width') && blank(before.attrs.width) && typeof after.attrs.width === 'number') {
              const natural = naturalSize(editor.view.dom, String(after.attrs.src))
              if (!natural) continue
              const height = Number(node.attrs.height)
              const wanted = !auto.includes('height') && height > 0 ? (height * natural.width) / natural.height : natural.width
              const width = Math.round(Math.min(after.attrs.width, wanted) * 100) / 100
              if (width !== node.attrs.width) attrs = { ...node.attrs, width }
            }
            if (!attrs) continue
            out ??= state.tr
            out.setNodeMarkup(pos, undefined, attrs)
          }
          return out
        },
      }),
    ]
  },
})

/** True for the `error` event of an image that failed to load. */
function isImageLoadFailure(value: unknown): boolean {
  return value instanceof Event && value.type === 'error' && value.target instanceof HTMLImageElement
}

let failuresFiltered = false

/**
 * The editor loads each image once more to learn whether it can show it, and hands a failure (the
 * image's `error` event) to `reportError`, which raises it as an uncaught error of the page: the
 * page's error box would show "[object Event]" for every broken image address of a post. The
 * editor shows such an image as failed itself, so these reports are stopped before the page's own
 * listeners see them; an error that is not an image's load failure passes unchanged.
 */
export function filterImageLoadFailures(target: Window = window): void {
  if (failuresFiltered) return
  failuresFiltered = true
  target.addEventListener(
    'error',
    (event) => {
      if (!isImageLoadFailure((event as ErrorEvent).error)) return
      event.preventDefault()
      event.stopImmediatePropagation()
    },
    { capture: true },
  )
}

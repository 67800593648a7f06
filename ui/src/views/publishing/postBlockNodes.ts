// The document editor's side of editing a post in place (postBlocks.ts): every node keeps the mark
// of the post's block it came from, and a block the editor cannot hold is a protected island that
// shows what it is and where it stands, and that typing cannot change.
import { Extension, Node } from '@tiptap/core'
import { ISLAND_ATTRIBUTE, SEGMENT_ATTRIBUTE } from './postBlocks'

/** The block mark on every node; a paragraph the user splits off is new content and has none. */
export const PostBlockMarks = Extension.create({
  name: 'postBlockMarks',

  addGlobalAttributes() {
    const types = this.extensions.filter((e) => e.type === 'node' && e.name !== 'doc' && e.name !== 'text').map((e) => e.name)
    return [
      {
        types,
        attributes: {
          postBlock: {
            default: null,
            keepOnSplit: false,
            // An image the editor lifts out of its paragraph still belongs to that block.
            parseHTML: (el: HTMLElement) => el.closest(`[${SEGMENT_ATTRIBUTE}]`)?.getAttribute(SEGMENT_ATTRIBUTE) ?? null,
            renderHTML: (attrs: Record<string, unknown>) =>
              typeof attrs.postBlock === 'string' ? { [SEGMENT_ATTRIBUTE]: attrs.postBlock } : {},
          },
        },
      },
    ]
  },
})

export const ProtectedIsland = Node.create({
  name: 'protectedIsland',
  group: 'block',
  atom: true,
  selectable: true,
  draggable: false,

  addAttributes() {
    return {
      island: { default: null, parseHTML: (el) => el.getAttribute(ISLAND_ATTRIBUTE), renderHTML: () => ({}) },
      label: { default: '', parseHTML: (el) => el.getAttribute('data-label') ?? '', renderHTML: () => ({}) },
      summary: { default: '', parseHTML: (el) => el.querySelector('pre')?.textContent ?? '', renderHTML: () => ({}) },
      // The block's first images, held by the editor like the post's others.
      images: {
        default: [],
        parseHTML: (el) => Array.from(el.querySelectorAll('img')).map((img) => img.getAttribute('src') ?? ''),
        renderHTML: () => ({}),
      },
    }
  },

  parseHTML() {
    return [{ tag: `div[${ISLAND_ATTRIBUTE}]`, priority: 1000 }]
  },

  renderHTML({ node }) {
    return [
      'div',
      { [ISLAND_ATTRIBUTE]: node.attrs.island, 'data-label': node.attrs.label, class: 'qv-island', contenteditable: 'false' },
      ['div', { class: 'qv-island__label' }, node.attrs.label],
      ['pre', { class: 'qv-island__source' }, node.attrs.summary],
      ['div', { class: 'qv-island__images' }, ...(node.attrs.images as string[]).map((src) => ['img', { src, alt: '' }])],
    ]
  },
})

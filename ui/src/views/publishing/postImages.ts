// A post's images in the document editor: what the editor's own image node leaves out of a round
// trip. The editor's image node is internal to it, so it is widened from outside, by global
// attributes on its node types.
import { Extension } from '@tiptap/core'

const IMAGE_TYPES = ['image', 'inlineImage']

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
        },
      },
    ]
  },
})

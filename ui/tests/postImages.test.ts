import { afterEach, describe, expect, it } from 'vitest'
import { Editor, Node, mergeAttributes } from '@tiptap/core'
import { PostImageAttributes, articleHtml } from '../src/views/publishing/postImages'

// Stand-ins for the document editor's nodes: its image node has a number width and height read
// from the attribute or style, no alt or title, and is sized by `setNodeMarkup` once it loads.
const Doc = Node.create({ name: 'doc', topNode: true, content: 'block+' })
const Text = Node.create({ name: 'text', group: 'inline' })
const Paragraph = Node.create({
  name: 'paragraph',
  group: 'block',
  content: 'inline*',
  parseHTML: () => [{ tag: 'p' }],
  renderHTML: () => ['p', 0],
})
const editorSize = (el: HTMLElement, d: string) => {
  const raw = (el.style.getPropertyValue(d) || el.getAttribute(d) || '').trim()
  return /^\d+(\.\d+)?(px)?$/i.test(raw) ? Number.parseFloat(raw) : null
}
const Image = Node.create({
  name: 'image',
  group: 'block',
  atom: true,
  addAttributes: () => ({
    src: { default: null },
    width: { default: null, parseHTML: (el) => editorSize(el, 'width') },
    height: { default: null, parseHTML: (el) => editorSize(el, 'height') },
  }),
  parseHTML: () => [{ tag: 'img' }],
  renderHTML: ({ HTMLAttributes }) => ['img', mergeAttributes(HTMLAttributes)],
})

const editors: Editor[] = []
afterEach(() => editors.splice(0).forEach((e) => e.destroy()))

function open(html: string): Editor {
  const editor = new Editor({ extensions: [Doc, Text, Paragraph, Image, PostImageAttributes], content: html })
  editors.push(editor)
  return editor
}

/** Sets attributes of the first image the way the editor's image view does. */
function update(editor: Editor, attrs: Record<string, unknown>): void {
  let pos = -1
  editor.state.doc.descendants((node, p) => {
    if (pos < 0 && node.type.name === 'image') pos = p
  })
  const node = editor.state.doc.nodeAt(pos)!
  editor.view.dispatch(editor.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, ...attrs }))
}

/** The attributes of the article's image. */
function savedImage(editorHtml: string): Record<string, string> {
  const template = document.createElement('template')
  template.innerHTML = articleHtml(editorHtml)
  const img = template.content.querySelector('img')!
  return Object.fromEntries(img.getAttributeNames().map((name) => [name, img.getAttribute(name)!]))
}

const loaded = (editor: Editor) => update(editor, { width: 553 })
const heightSet = (editor: Editor) => update(editor, { height: 368.66 })

describe("a post's images through the document editor", () => {
  it.each([
    {
      name: 'texts kept, no size added to an image without one',
      post: '<img src="a.png" alt="Red" title="A red square">',
      steps: [loaded, heightSet],
      saved: { src: 'a.png', alt: 'Red', title: 'A red square' },
    },
    {
      name: "the post's own size kept",
      post: '<img src="a.png" alt="A" width="60" height="40">',
      steps: [],
      saved: { src: 'a.png', alt: 'A', width: '60', height: '40' },
    },
    {
      name: 'a size the editor cannot hold put back as it was',
      post: '<img src="a.png" width="50%">',
      steps: [loaded, heightSet],
      saved: { src: 'a.png', width: '50%' },
    },
    {
      name: 'a width without a height gets none',
      post: '<img src="a.png" width="60">',
      steps: [(e: Editor) => update(e, { height: 40 })],
      saved: { src: 'a.png', width: '60' },
    },
    {
      name: "the user's resize kept",
      post: '<img src="a.png">',
      steps: [loaded, heightSet, (e: Editor) => update(e, { width: '96.25', height: '64.17' })],
      saved: { src: 'a.png', width: '96.25', height: '64.17' },
    },
  ])('$name', ({ post, steps, saved }) => {
    const editor = open(post)
    for (const step of steps) step(editor)
    expect(savedImage(editor.getHTML())).toEqual(saved)
    // The editor's HTML carried into a new editor (a language switch) gives the same article.
    expect(savedImage(open(editor.getHTML()).getHTML())).toEqual(saved)
  })
})

it("drops the editor's working attributes of an image from the article, keeping the post's own", () => {
  const html = articleHtml(
    '<p>x</p><img src="a.png" alt="A" class="wide" width="60" vnode="true" type="image" left="0" top="0" draggable="false" rotatable="false" flipx="false" flipy="false" equalproportion="true" uploaded="true" error="false" previewtype="image" inline="false">',
  )
  const template = document.createElement('template')
  template.innerHTML = html
  const img = template.content.querySelector('img')!
  expect(img.getAttributeNames()).toEqual(['src', 'alt', 'class', 'width'])
  expect(template.content.querySelector('p')!.textContent).toBe('x')
})

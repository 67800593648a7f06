// What both document editors of the publishing view share: where the editor's own libraries are
// served (a folder of the interface, never a public CDN), the toolbar, how an image the user
// inserts stays inside the article as a data URL, and how an article's own images are handed over.

/** The editor remembers its language here, and this value wins over the one it is given. */
export const EDITOR_LOCALE_KEY = 'umo-editor:locale'

/** The folder of the editor's libraries (KaTeX, Mermaid, Plyr, ECharts, file icons). */
export function editorCdnUrl(): string {
  return new URL('libs/editor-external', document.baseURI).href.replace(/\/$/, '')
}

export const TOOLBAR_MENUS = ['base', 'insert', 'table', 'tools', 'page', 'view'] as const

/** The editor's language for the interface's; the editor knows only these two. */
export function editorLocale(code: string): 'zh-CN' | 'en-US' {
  return code === 'zh-CN' ? 'zh-CN' : 'en-US'
}

/** Stores the editor's language so that the next mount uses it (a mounted editor keeps its own). */
export function storeEditorLocale(code: string): void {
  try {
    window.localStorage.setItem(EDITOR_LOCALE_KEY, editorLocale(code))
  } catch {
    // Without storage the editor starts in the language it is given.
  }
}

export interface UploadedFile {
  id: string
  url: string
}

/**
 * An inserted file read as a data URL: nothing is uploaded, the image stays inside the content.
 * A read failure rejects with `failureText`.
 */
export function readFileAsDataUrl(file: Blob, failureText: string): Promise<UploadedFile> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () =>
      typeof reader.result === 'string'
        ? resolve({ id: String(Date.now()), url: reader.result })
        : reject(new Error(failureText))
    reader.onerror = () => reject(new Error(failureText))
    try {
      reader.readAsDataURL(file)
    } catch {
      reject(new Error(failureText))
    }
  })
}

/**
 * The article's images marked as already stored where they are. The editor takes an image without
 * the mark for a fresh upload: it decodes a data URL into a file and rewrites the node under a new
 * random name. It does so while it is still building the view of newly set content, so the rewrite
 * rebuilds the node, whose new view rewrites it again: hundreds of nested updates and half a minute
 * of a frozen window for a post with a few inlined images. An article's images are never uploaded
 * (inserted ones become data URLs by `readFileAsDataUrl`), so every one of them is marked.
 */
export function markImagesStored(html: string): string {
  if (!html.includes('<img')) return html
  const template = document.createElement('template')
  template.innerHTML = html
  const images = template.content.querySelectorAll('img')
  for (const img of images) img.setAttribute('uploaded', 'true')
  return template.innerHTML
}

// The one way HTML from outside (crawled pages, remote services, model replies, posts) reaches the
// page: cleaned of scripts, event handlers and other active content first, and of what could dress
// itself up as part of the window: style sheets, form controls, and inline styles that take an
// element out of its box (position, z-index). Plain text needs none of this: show it as text.
import DOMPurify from 'dompurify'

const FORM_CONTROLS = ['form', 'input', 'button', 'select', 'option', 'optgroup', 'textarea', 'datalist', 'fieldset', 'output']

// Declarations that let remote markup cover the window or escape its box.
const ESCAPING_DECLARATION = /^\s*(position|z-index|inset|top|right|bottom|left)\s*:|:\s*[^;]*\b(fixed|sticky)\b/i

/** A style attribute's value without the declarations that escape the element's box; null when none is left. */
export function keptStyle(value: string): string | null {
  const kept = value
    .split(';')
    .filter((declaration) => declaration.trim() !== '' && !ESCAPING_DECLARATION.test(declaration))
  return kept.length === 0 ? null : kept.join(';')
}

/**
 * Object URLs (blob:) this page made for images it holds aside, such as a remote post's images
 * while it is edited. DOMPurify drops every blob: source; these few, and no others, stay.
 */
const ownImageSources = new Set<string>()

export function trustImageSource(url: string): void {
  ownImageSources.add(url)
}

export function distrustImageSource(url: string): void {
  ownImageSources.delete(url)
}

DOMPurify.addHook('uponSanitizeAttribute', (node, data) => {
  if (data.attrName === 'src' && node.nodeName === 'IMG' && ownImageSources.has(data.attrValue)) {
    data.forceKeepAttr = true
    return
  }
  if (data.attrName !== 'style') return
  const kept = keptStyle(data.attrValue)
  if (kept === null) data.keepAttr = false
  else data.attrValue = kept
})

export function sanitizeHtml(html: string): string {
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS: ['style', 'link', ...FORM_CONTROLS],
    FORBID_ATTR: ['form', 'formaction'],
  })
}

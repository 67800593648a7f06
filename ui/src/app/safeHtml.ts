// The one way HTML from outside (crawled pages, remote services, model replies, posts) reaches the
// page: cleaned of scripts, event handlers and other active content first, and of what could dress
// itself up as part of the window: style sheets, form controls, and inline styles that take an
// element out of its box (position, z-index). Plain text needs none of this: show it as text.
import DOMPurify from 'dompurify'

const FORM_CONTROLS = ['form', 'input', 'button', 'select', 'option', 'optgroup', 'textarea', 'datalist', 'fieldset', 'output']

// What an inline style may do: colour, type, spacing, borders and sizes. Anything else (placing,
// moving, layering, transforming the element) could take it out of its box over the window. The
// style is read by the engine's own CSS parser, so escapes, comments and shorthands mean to the
// filter what they would mean to the page.
const KEPT_PROPERTY =
  /^(color|background-color|font(-.+)?|text-(align|indent|transform|decoration(-.+)?)|line-height|letter-spacing|word-spacing|white-space|vertical-align|list-style(-.+)?|border(-.+)?|padding(-.+)?|margin(-.+)?|(min-|max-)?(width|height)|float|clear|table-layout|caption-side|object-fit|aspect-ratio)$/
// Values the filter cannot judge: substitutions resolved elsewhere, outside resources, script.
const OPAQUE_VALUE = /var\(|env\(|attr\(|url\(|image-set\(|expression|javascript:/i
// Properties that place the element or its first line: a negative value pulls it over what lies
// around it, and a function (calc(), min(), max(), clamp() …) can hide one, so only plain values
// without a minus sign stay.
const PLACING_PROPERTY = /^(margin(-.+)?|text-indent)$/
const NEGATIVE_OR_FUNCTION = /(^|\s)-|\(/
// A length raises or lowers an inline element by that much: vertical-align keeps its keywords.
const KEYWORD_VALUE = /^[a-z-]+$/

/** A style attribute's value with only the declarations that keep the element in its box; null when none is left. */
export function keptStyle(value: string): string | null {
  const parsed = document.createElement('span').style
  parsed.cssText = value
  const kept = document.createElement('span').style
  for (let i = 0; i < parsed.length; i++) {
    const name = parsed.item(i)
    const property = parsed.getPropertyValue(name)
    // A shorthand's unset parts read "initial": nothing the element needs.
    if (!KEPT_PROPERTY.test(name) || property === '' || property === 'initial' || OPAQUE_VALUE.test(property)) continue
    if (PLACING_PROPERTY.test(name) && NEGATIVE_OR_FUNCTION.test(property)) continue
    if (name === 'vertical-align' && !KEYWORD_VALUE.test(property)) continue
    kept.setProperty(name, property, parsed.getPropertyPriority(name))
  }
  return kept.length === 0 ? null : kept.cssText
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

// The one way HTML from outside (crawled pages, remote services, model replies) reaches the page:
// cleaned of scripts, event handlers and other active content first. Plain text needs none of
// this: show it as text.
import DOMPurify from 'dompurify'

export function sanitizeHtml(html: string): string {
  return DOMPurify.sanitize(html, { USE_PROFILES: { html: true } })
}

// How a search results page lays out a result: the title and description measured in its desktop
// fonts, cut at its pixel limits with "…", and the address shown as a site name and breadcrumb.

// Where Arial itself is missing (Linux), Liberation Sans has its exact widths; naming it keeps the
// engine from falling back to a wider sans-serif, which would flag fitting titles as cut.
export const TITLE_FONT = '20px Arial, "Liberation Sans", "Microsoft YaHei", sans-serif'
export const DESC_FONT = '14px Arial, "Liberation Sans", "Microsoft YaHei", sans-serif'
export const TITLE_LIMIT = 600
export const DESC_LIMIT = 960

/** Shown while no address is given. */
export const SAMPLE_SITE_NAME = 'example.com'
export const SAMPLE_BREADCRUMB = 'https://www.example.com'

const ELLIPSIS = '…'

/** The width of a text in a font, in whole pixels. */
export type MeasureText = (text: string, font: string) => number

/** Measures on one off-screen canvas, made on first use and kept. */
export function canvasMeasurer(): MeasureText {
  let context: CanvasRenderingContext2D | null | undefined
  return (text, font) => {
    if (context === undefined) context = document.createElement('canvas').getContext('2d')
    if (!context) return 0
    context.font = font
    return Math.round(context.measureText(text).width)
  }
}

export type WidthState = 'ok' | 'near' | 'over'

/** Above 90 % of the limit is near it; above the limit the results page cuts the text. */
export function widthState(width: number, limit: number): WidthState {
  if (width > limit) return 'over'
  if (width > limit * 0.9) return 'near'
  return 'ok'
}

/**
 * The text as a results page shows it within `limit` pixels: whole when it fits, else its longest
 * prefix (in UTF-16 code units) that still fits with "…" after it.
 */
export function truncateToWidth(text: string, font: string, limit: number, measure: MeasureText): string {
  if (measure(text, font) <= limit) return text
  let low = 0
  let high = text.length
  while (low < high) {
    const middle = Math.ceil((low + high) / 2)
    if (measure(text.slice(0, middle) + ELLIPSIS, font) <= limit) low = middle
    else high = middle - 1
  }
  return text.slice(0, low) + ELLIPSIS
}

/** The address as typed, with "https://" put in front when it names no http(s) scheme; null when it does not parse. */
export function parseAddress(input: string): URL | null {
  const text = /^https?:\/\//i.test(input) ? input : `https://${input}`
  try {
    return new URL(text)
  } catch {
    return null
  }
}

export function siteName(address: URL | null): string {
  if (!address) return SAMPLE_SITE_NAME
  return address.host.replace(/^www\./, '')
}

export function siteLetter(name: string): string {
  const first = Array.from(name)[0] ?? ''
  return first.toUpperCase()
}

export function breadcrumb(address: URL | null): string {
  if (!address) return SAMPLE_BREADCRUMB
  const segments = address.pathname.split('/').filter((segment) => segment !== '')
  return segments.length === 0 ? address.origin : `${address.origin} › ${segments.join(' › ')}`
}

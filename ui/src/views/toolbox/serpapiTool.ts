// The SerpAPI tool's pure parts: the search form's parameters, what an archived search's answer
// says about its state, and how a long result is shown.

export interface SearchForm {
  engine: string
  q: string
  location: string
  hl: string
  gl: string
  num: string
  extraJson: string
}

export const SERPAPI_ENGINES: ReadonlyArray<[string, string]> = [
  ['google', 'serpapi.engine.google'],
  ['google_images', 'serpapi.engine.googleImages'],
  ['google_news', 'serpapi.engine.googleNews'],
  ['google_shopping', 'serpapi.engine.googleShopping'],
  ['google_maps', 'serpapi.engine.googleMaps'],
  ['google_scholar', 'serpapi.engine.googleScholar'],
  ['google_trends', 'serpapi.engine.googleTrends'],
  ['google_autocomplete', 'serpapi.engine.googleAutocomplete'],
  ['bing', 'serpapi.engine.bing'],
  ['baidu', 'serpapi.engine.baidu'],
  ['yahoo', 'serpapi.engine.yahoo'],
  ['yandex', 'serpapi.engine.yandex'],
  ['duckduckgo', 'serpapi.engine.duckduckgo'],
  ['ebay', 'serpapi.engine.ebay'],
  ['youtube', 'serpapi.engine.youtube'],
  ['walmart', 'serpapi.engine.walmart'],
]

export const DISPLAY_LIMIT = 200_000
export const POLL_INTERVAL_MS = 3000
export const POLL_LIMIT_MS = 180_000

export class ExtraJsonError extends Error {}

/**
 * The search parameters: the engine, the filled fields, then the members of the extra JSON
 * (which win, the engine included). Extra text that is no JSON throws ExtraJsonError.
 */
export function searchParams(form: SearchForm): Record<string, unknown> {
  const params: Record<string, unknown> = { engine: form.engine }
  for (const field of ['q', 'location', 'hl', 'gl', 'num'] as const) {
    const value = form[field].trim()
    if (value !== '') params[field] = value
  }
  const extra = form.extraJson.trim()
  if (extra !== '') {
    let parsed: unknown
    try {
      parsed = JSON.parse(extra)
    } catch {
      throw new ExtraJsonError()
    }
    // A list merges its elements under their indexes; a number or text adds nothing.
    if (parsed !== null && typeof parsed === 'object') Object.assign(params, parsed)
  }
  return params
}

/** The search id that an asynchronous submission answered, or null. */
export function searchIdOf(answer: unknown): string | null {
  const id = (answer as { search_metadata?: { id?: unknown } } | null)?.search_metadata?.id
  return typeof id === 'string' && id !== '' ? id : null
}

const RESULT_KEYS = ['organic_results', 'local_results', 'knowledge_graph', 'inline_shopping_results', 'jobs_results']

export type PollState =
  | { kind: 'done' }
  | { kind: 'failed'; error: string | null }
  | { kind: 'processing'; status: string }
  /** An answer that says nothing (neither the page nor JSON). */
  | { kind: 'silent' }

/** What a polled JSON answer says: ready, failed (its error, if it has one) or still running. */
export function jsonPollState(answer: unknown): PollState {
  const record = (answer ?? {}) as Record<string, unknown>
  const status = (record.search_metadata as { status?: unknown } | undefined)?.status
  if ('error' in record || status === 'Error') return { kind: 'failed', error: typeof record.error === 'string' ? record.error : null }
  if (status === 'Success' || RESULT_KEYS.some((key) => key in record)) return { kind: 'done' }
  return { kind: 'processing', status: typeof status === 'string' && status !== '' ? status : 'Processing' }
}

/** A polled HTML answer: the page once it is one, else the JSON state it carries. */
export function htmlPollState(text: string): PollState {
  if (text.trim().startsWith('<')) return { kind: 'done' }
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    return { kind: 'silent' }
  }
  const state = jsonPollState(parsed)
  return state.kind === 'done' ? { kind: 'processing', status: 'Processing' } : state
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`
  return `${(bytes / 1048576).toFixed(2)} MB`
}

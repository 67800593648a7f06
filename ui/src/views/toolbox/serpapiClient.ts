// The SerpAPI client: searches (JSON or HTML output), archived searches by id, the account and
// the location list. Inside the desktop window every request goes through the back end's proxy;
// in a plain browser the service is called directly. The key and time-out come from the
// configuration unless a call gives its own.
import { isDesktopApp } from '../../app/commandWrappers'
import { serpapiRequest } from '../../app/trackingWrappers'
import { SERPAPI_KEY_PAGE, serpapiConfig } from '../../stores/serpapiConfig'

export const SERPAPI_CLIENT_VERSION = '2.2.1'
/** Sent as `source` with every request, so the service can tell this client apart. */
export const SERPAPI_SOURCE = `quorvane-desktop-webview@${SERPAPI_CLIENT_VERSION}`
/** Where a plain browser sends its requests. */
export const SERPAPI_BASE_URL = 'https://serpapi.com'

export const SERPAPI_PATHS = {
  search: '/search',
  searches: '/searches',
  account: '/account',
  locations: '/locations.json',
} as const

export class SerpapiArgumentError extends Error {
  constructor() {
    super('Arguments are missing or of incorrect type')
    this.name = 'SerpapiArgumentError'
  }
}

export class SerpapiMissingKeyError extends Error {
  constructor() {
    super(`api_key is required, get it from: ${SERPAPI_KEY_PAGE}`)
    this.name = 'SerpapiMissingKeyError'
  }
}

export class SerpapiInvalidTimeoutError extends Error {
  constructor() {
    super('Enter a valid timeout in milliseconds')
    this.name = 'SerpapiInvalidTimeoutError'
  }
}

export class SerpapiTimeoutError extends Error {
  constructor() {
    super('The request was timed out')
    this.name = 'SerpapiTimeoutError'
  }
}

export type SerpapiParams = Record<string, unknown>
export type SerpapiCallback<T> = (answer: T) => void

export interface SerpapiOptions {
  api_key?: string | null
  timeout?: number
}

type Translate = (key: string, values?: Record<string, unknown>) => string
let translate: Translate = (key) => key

/** Installs the translator of the messages that `serpapi_error_text` answers. */
export function serpapi_set_translator(fn: Translate): void {
  translate = fn
}

function resolveTimeout(given: unknown): number {
  const timeout = typeof given === 'number' ? given : serpapiConfig.timeout
  if (!(timeout > 0)) throw new SerpapiInvalidTimeoutError()
  return timeout
}

/** The key of a request: the given one, else the configured one. */
function resolveKey(given: unknown): string {
  const key = typeof given === 'string' && given !== '' ? given : serpapiConfig.api_key
  if (!key) throw new SerpapiMissingKeyError()
  return key
}

/** The parameters as sent: `source` added, options and empty members dropped, values as text. */
export function serpapi_query_params(params: SerpapiParams): Record<string, string> {
  const out: Record<string, string> = {}
  for (const [name, value] of Object.entries({ ...params, source: SERPAPI_SOURCE })) {
    if (name === 'requestOptions' || name === 'timeout' || value === null || value === undefined) continue
    out[name] = typeof value === 'object' ? JSON.stringify(value) : String(value)
  }
  return out
}

/** One request of `path` with the parameters; answers the reply body as text. */
export async function serpapi_call(path: string, params: SerpapiParams, timeout: number): Promise<string> {
  const query = serpapi_query_params(params)
  if (isDesktopApp()) return serpapiRequest({ path, params: query, timeoutMs: timeout })
  const controller = new AbortController()
  const timer = timeout > 0 ? setTimeout(() => controller.abort(), timeout) : undefined
  try {
    const response = await fetch(`${SERPAPI_BASE_URL}${path}?${new URLSearchParams(query)}`, { signal: controller.signal })
    const text = await response.text()
    if (response.status !== 200) throw text
    return text
  } catch (err) {
    if (controller.signal.aborted) throw new SerpapiTimeoutError()
    throw err
  } finally {
    clearTimeout(timer)
  }
}

/** (engine, parameters[, callback]) or (parameters[, callback]). */
function searchArguments<T>(a: unknown, b: unknown, c: unknown): [SerpapiParams, SerpapiCallback<T> | undefined] {
  const isRecord = (v: unknown): v is SerpapiParams => v !== null && typeof v === 'object' && !Array.isArray(v)
  if (typeof a === 'string' && isRecord(b) && (c === undefined || typeof c === 'function'))
    return [{ ...b, engine: a }, c as SerpapiCallback<T> | undefined]
  if (isRecord(a) && (b === undefined || typeof b === 'function')) return [{ ...a }, b as SerpapiCallback<T> | undefined]
  throw new SerpapiArgumentError()
}

function searchText(output: 'json' | 'html', params: SerpapiParams): Promise<string> {
  const timeout = resolveTimeout(params.timeout)
  // An explicit null sends no key at all.
  if (params.api_key !== null) params.api_key = resolveKey(params.api_key)
  return serpapi_call(SERPAPI_PATHS.search, { ...params, output }, timeout)
}

export async function serpapi_get_json(a: unknown, b?: unknown, c?: unknown): Promise<any> {
  const [params, callback] = searchArguments<unknown>(a, b, c)
  const json: unknown = JSON.parse(await searchText('json', params))
  callback?.(json)
  return json
}

export async function serpapi_get_html(a: unknown, b?: unknown, c?: unknown): Promise<string> {
  const [params, callback] = searchArguments<string>(a, b, c)
  const text = await searchText('html', params)
  callback?.(text)
  return text
}

function byId(searchId: string, options: SerpapiOptions, output: 'json' | 'html'): Promise<string> {
  const timeout = resolveTimeout(options.timeout)
  const key = resolveKey(options.api_key)
  return serpapi_call(`${SERPAPI_PATHS.searches}/${encodeURIComponent(searchId)}`, { api_key: key, output }, timeout)
}

export async function serpapi_get_json_by_search_id(searchId: string, options: SerpapiOptions = {}): Promise<any> {
  return JSON.parse(await byId(searchId, options, 'json'))
}

export function serpapi_get_html_by_search_id(searchId: string, options: SerpapiOptions = {}): Promise<string> {
  return byId(searchId, options, 'html')
}

export async function serpapi_get_account(options: SerpapiOptions = {}): Promise<any> {
  const timeout = resolveTimeout(options.timeout)
  const key = resolveKey(options.api_key)
  return JSON.parse(await serpapi_call(SERPAPI_PATHS.account, { api_key: key }, timeout))
}

/** The service's locations; no key is needed. */
export async function serpapi_get_locations(params: SerpapiParams = {}): Promise<any> {
  const timeout = resolveTimeout(params.timeout)
  return JSON.parse(await serpapi_call(SERPAPI_PATHS.locations, { ...params }, timeout))
}

/** The text the user sees for a failure; the service's three usual complaints in their own words. */
export function serpapi_error_text(error: unknown): string {
  let text: string
  if (error instanceof Error) text = error.message
  else if (typeof error === 'string') {
    text = error
    try {
      const parsed: unknown = JSON.parse(error)
      const inner = (parsed as { error?: unknown } | null)?.error
      if (typeof inner === 'string') text = inner
    } catch {
      // not JSON: the text itself
    }
  } else text = String(error)
  if (/missing query/i.test(text)) return translate('serpapi.errMissingQuery')
  if (/invalid api key/i.test(text)) return translate('serpapi.errInvalidKey')
  if (/account.*not found/i.test(text) || /no account/i.test(text)) return translate('serpapi.errAccount')
  return text
}

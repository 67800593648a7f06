// The interface's Search Console client: requests through the back end's proxy inside the desktop
// window (the service itself in a plain browser), the sign-in, the token refresh and the test of
// a token's validity. Failures raised here are Error objects with a translated message; the back
// end's failures pass through as its own error text.
import { callCommand, currentLocale, isDesktopApp } from './commandWrappers'
import type { GscSettings } from './settingsTypes'
import { gsc_preset_range, gsc_previous_period, type DateRange } from './gscDates'
import { serviceBase } from './googleServices'

/** An access token counts as valid until 30 s before it expires. */
export const TOKEN_MARGIN_MS = 30000

type Translate = (key: string, values?: Record<string, unknown>) => string
let translate: Translate = (key) => key

/** Installs the interface's translate function for this client's own messages. */
export function setGscTranslator(fn: Translate): void {
  translate = fn
}

function gscLocale(): string {
  return currentLocale() ?? 'en-US'
}

export interface SiteEntry {
  siteUrl: string
  permissionLevel: string
}

/** The token endpoint's answer of the sign-in: `access_token`, `expires_in` and maybe `refresh_token`. */
export interface OAuthTokenAnswer {
  access_token: string
  expires_in: number
  refresh_token?: string
  [key: string]: unknown
}

export interface RefreshedToken {
  access_token: string
  refresh_token: string
  expires_in: number
  token_type: string
}

/** One request to the service: its JSON answer, or null for an empty one. */
export async function gsc_call(method: string, url: string, token: string, body: unknown = null): Promise<unknown> {
  if (isDesktopApp()) {
    return callCommand('gsc_request', { method, url, token, body: body ?? null, locale: gscLocale() })
  }
  const headers: Record<string, string> = { 'Content-Type': 'application/json' }
  const bearer = token.trim()
  if (bearer !== '') headers.Authorization = `Bearer ${bearer}`
  const response = await fetch(url, {
    method,
    headers,
    body: body === null || body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await response.text()
  if (response.status < 200 || response.status > 299) {
    throw new Error(translate('gsc.errReqFail', { status: response.status, text }))
  }
  return text === '' ? null : JSON.parse(text)
}

export async function gsc_list_sites(accessToken: string): Promise<SiteEntry[]> {
  if (accessToken.trim() === '') throw new Error(translate('gsc.errGetSites'))
  const reply = (await gsc_call('GET', `${serviceBase('searchConsole')}/sites`, accessToken)) as {
    siteEntry?: unknown
  } | null
  const entries = Array.isArray(reply?.siteEntry) ? (reply.siteEntry as Array<Record<string, unknown>>) : []
  return entries.map((entry) => ({
    siteUrl: entry?.siteUrl as string,
    permissionLevel: entry?.permissionLevel as string,
  }))
}

/** The sign-in through the user's browser and the back end's loopback listener. Desktop only. */
export async function gsc_start_oauth(gsc: GscSettings): Promise<OAuthTokenAnswer> {
  if (!isDesktopApp()) throw new Error(translate('gsc.errOAuthDesktop'))
  return callCommand<OAuthTokenAnswer>('gsc_oauth_start', {
    clientId: gsc.clientId,
    clientSecret: gsc.clientSecret,
    redirectUri: gsc.redirectUri,
    authUri: gsc.authUri,
    tokenUri: gsc.tokenUri,
    locale: gscLocale(),
  })
}

export async function gsc_refresh_token(gsc: GscSettings): Promise<RefreshedToken> {
  const reply = (await gsc_call('POST', gsc.tokenUri, '', {
    client_id: gsc.clientId,
    client_secret: gsc.clientSecret,
    refresh_token: gsc.refreshToken,
    grant_type: 'refresh_token',
  })) as Record<string, unknown> | null
  return {
    access_token: reply?.access_token as string,
    refresh_token: gsc.refreshToken,
    expires_in: typeof reply?.expires_in === 'number' ? reply.expires_in : 3600,
    token_type: typeof reply?.token_type === 'string' ? reply.token_type : 'Bearer',
  }
}

export function gsc_token_valid(gsc: GscSettings, now: number = Date.now()): boolean {
  return gsc.accessToken !== '' && gsc.expiresAt - now > TOKEN_MARGIN_MS
}

// ---- search analytics ----

/** The service's largest page; a shorter page is the last one. */
export const GSC_PAGE_ROWS = 25000

export type Dimension = 'query' | 'page' | 'country' | 'device' | 'date' | 'searchAppearance'

/** One row of search analytics: the four figures and one member per requested dimension. */
export interface GscRow {
  clicks: number
  impressions: number
  ctr: number
  position: number
  [dimension: string]: string | number
}

/** Where a compared row's dimension value was seen: in both periods, only now, or only before. */
export type RowPresence = 'both' | 'new' | 'gone'

/**
 * A dimension value of either period with its change (current minus previous). A value new in
 * the current period changed from 0 clicks and impressions; one gone from it changed to 0. The
 * click-through rate and position of a period without the value do not exist: null, and so are
 * their changes.
 */
export interface ComparedRow {
  clicks: number
  impressions: number
  ctr: number | null
  position: number | null
  clicksDiff: number
  impressionsDiff: number
  ctrDiff: number | null
  positionDiff: number | null
  presence: RowPresence
  [dimension: string]: string | number | null
}

export interface DimensionFilterGroup {
  groupType?: string
  filters: Array<{ dimension: string; operator: string; expression: string }>
}

export interface AnalyticsOptions {
  siteUrl: string
  preset: string
  searchType: string
  dimensions: string[]
  rowLimit: number
  aggregationType: string
  dimensionFilterGroups?: DimensionFilterGroup[]
}

export interface QueryBody extends DateRange {
  searchType: string
  dimensions: string[]
  rowLimit?: number
  aggregationType: string
  dimensionFilterGroups?: DimensionFilterGroup[]
  startRow?: number
}

export interface Mover {
  name: string
  startClicks: number
  endClicks: number
  change: number
  /** Change against the first day's clicks, in percent; null when that day had none (new). */
  changePercent: number | null
}

export interface WinnersLosers {
  winners: Mover[]
  losers: Mover[]
}

const round6 = (n: number) => Math.round(n * 1e6) / 1e6

function requireToken(token: string, messageKey: string): void {
  if (token.trim() === '') throw new Error(translate(messageKey))
}

function sitePath(siteUrl: string): string {
  return `${serviceBase('searchConsole')}/sites/${encodeURIComponent(siteUrl)}`
}

/** The service's rows as flat records: each requested dimension named, its key or '' when missing. */
export function gsc_flatten_rows(rows: unknown, dimensions: string[]): GscRow[] {
  if (!Array.isArray(rows)) return []
  return rows.map((raw) => {
    const row = (raw ?? {}) as Record<string, unknown>
    const keys = Array.isArray(row.keys) ? row.keys : []
    const flat: GscRow = {
      clicks: row.clicks as number,
      impressions: row.impressions as number,
      ctr: row.ctr as number,
      position: row.position as number,
    }
    dimensions.forEach((dimension, i) => {
      flat[dimension] = keys[i] ?? ''
    })
    return flat
  })
}

/** Every row of a query, page by page; the caller's own row limit never reaches the service. */
export async function gsc_query_all_rows(token: string, url: string, body: QueryBody): Promise<GscRow[]> {
  const all: GscRow[] = []
  for (let startRow = 0; ; startRow += GSC_PAGE_ROWS) {
    const reply = (await gsc_call('POST', url, token, { ...body, startRow, rowLimit: GSC_PAGE_ROWS })) as {
      rows?: unknown
    } | null
    const rows = gsc_flatten_rows(reply?.rows ?? [], body.dimensions)
    all.push(...rows)
    if (rows.length < GSC_PAGE_ROWS) return all
  }
}

function queryBody(options: AnalyticsOptions, range: DateRange): QueryBody {
  const body: QueryBody = {
    ...range,
    searchType: options.searchType,
    dimensions: options.dimensions,
    rowLimit: options.rowLimit,
    aggregationType: options.aggregationType,
  }
  if (Array.isArray(options.dimensionFilterGroups) && options.dimensionFilterGroups.length > 0)
    body.dimensionFilterGroups = options.dimensionFilterGroups
  return body
}

export async function gsc_search_analytics(token: string, options: AnalyticsOptions): Promise<GscRow[]> {
  requireToken(token, 'gsc.errGetInsights')
  const url = `${sitePath(options.siteUrl)}/searchAnalytics/query`
  return gsc_query_all_rows(token, url, queryBody(options, gsc_preset_range(options.preset)))
}

/** The key of a row: its dimension values in order, joined by "||". */
function rowKey(row: GscRow, dimensions: string[]): string {
  return dimensions.map((d) => String(row[d] ?? '')).join('||')
}

/** The rows of the preset's range, each with its change against the period just before it. */
export async function gsc_compare_periods(token: string, options: AnalyticsOptions): Promise<ComparedRow[]> {
  const current = gsc_preset_range(options.preset)
  const previous = gsc_previous_period(current.startDate, current.endDate)
  requireToken(token, 'gsc.errCompare')
  const url = `${sitePath(options.siteUrl)}/searchAnalytics/query`
  const [now, before] = await Promise.all([
    gsc_query_all_rows(token, url, queryBody(options, current)),
    gsc_query_all_rows(token, url, queryBody(options, previous)),
  ])
  const earlier = new Map<string, GscRow>()
  for (const row of before) earlier.set(rowKey(row, options.dimensions), row)
  const compared: ComparedRow[] = now.map((row) => {
    const key = rowKey(row, options.dimensions)
    const old = earlier.get(key)
    earlier.delete(key)
    const diff = (field: 'clicks' | 'impressions' | 'ctr' | 'position') =>
      round6(Number(row[field]) - (old ? Number(old[field]) : 0))
    return {
      ...row,
      clicksDiff: diff('clicks'),
      impressionsDiff: diff('impressions'),
      ctrDiff: old ? diff('ctr') : null,
      positionDiff: old ? diff('position') : null,
      presence: old ? 'both' : 'new',
    }
  })
  // What the previous period had and the current one lacks: often the largest losses.
  for (const old of earlier.values()) {
    compared.push({
      ...old,
      clicks: 0,
      impressions: 0,
      ctr: null,
      position: null,
      clicksDiff: round6(-Number(old.clicks)),
      impressionsDiff: round6(-Number(old.impressions)),
      ctrDiff: null,
      positionDiff: null,
      presence: 'gone',
    })
  }
  return compared
}

/** Clicks of each dimension value on two single days: the biggest gains and the biggest losses. */
export async function gsc_winners_losers(
  token: string,
  siteUrl: string,
  dateA: string,
  dateB: string,
  dimension: string,
  limit = 20,
): Promise<WinnersLosers> {
  requireToken(token, 'gsc.errWinnersLosers')
  const url = `${sitePath(siteUrl)}/searchAnalytics/query`
  const day = (date: string): QueryBody => ({
    startDate: date,
    endDate: date,
    searchType: 'web',
    dimensions: [dimension],
    aggregationType: 'auto',
  })
  const [rowsA, rowsB] = await Promise.all([
    gsc_query_all_rows(token, url, day(dateA)),
    gsc_query_all_rows(token, url, day(dateB)),
  ])
  const clicksOn = (rows: GscRow[]) => {
    const map = new Map<string, number>()
    for (const row of rows) map.set(String(row[dimension] ?? ''), Number(row.clicks) || 0)
    return map
  }
  const onA = clicksOn(rowsA)
  const onB = clicksOn(rowsB)
  const names = [...onA.keys(), ...[...onB.keys()].filter((name) => !onA.has(name))]
  const movers: Mover[] = []
  for (const name of names) {
    const startClicks = onA.get(name) ?? 0
    const endClicks = onB.get(name) ?? 0
    if (startClicks === 0 && endClicks === 0) continue
    const change = endClicks - startClicks
    const changePercent = startClicks === 0 ? null : round6((change / startClicks) * 100)
    movers.push({ name, startClicks, endClicks, change, changePercent })
  }
  return {
    winners: movers
      .filter((m) => m.change > 0)
      .sort((a, b) => b.change - a.change)
      .slice(0, limit),
    losers: movers
      .filter((m) => m.change < 0)
      .sort((a, b) => a.change - b.change)
      .slice(0, limit),
  }
}

// ---- URL inspection and sitemaps ----

export async function gsc_inspect_url(token: string, siteUrl: string, inspectionUrl: string): Promise<unknown> {
  requireToken(token, 'gsc.errInspectUrl')
  const reply = (await gsc_call('POST', `${serviceBase('urlInspection')}/urlInspection/index:inspect`, token, {
    inspectionUrl,
    siteUrl,
  })) as { inspectionResult?: unknown } | null
  return reply?.inspectionResult ?? reply
}

export async function gsc_list_sitemaps(token: string, siteUrl: string): Promise<Array<Record<string, unknown>>> {
  requireToken(token, 'gsc.errListSitemaps')
  const reply = (await gsc_call('GET', `${sitePath(siteUrl)}/sitemaps`, token)) as { sitemap?: unknown } | null
  return Array.isArray(reply?.sitemap) ? (reply.sitemap as Array<Record<string, unknown>>) : []
}

export async function gsc_submit_sitemap(token: string, siteUrl: string, sitemapUrl: string): Promise<void> {
  requireToken(token, 'gsc.errSubmitSitemap')
  await gsc_call('PUT', `${sitePath(siteUrl)}/sitemaps/${encodeURIComponent(sitemapUrl)}`, token)
}

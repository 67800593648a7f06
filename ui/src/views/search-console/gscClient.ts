// The interface's Search Console client: requests through the back end's proxy inside the desktop
// window (the service itself in a plain browser), the sign-in, the token refresh and the test of
// a token's validity. Failures raised here are Error objects with a translated message; the back
// end's failures pass through as its own error text.
import { callCommand, currentLocale, isDesktopApp } from '../../app/commandWrappers'
import type { GscSettings } from '../../app/settingsStore'

/** The Search Console API; its path is "/webmasters/v3". */
export const GSC_API_BASE = 'https://www.googleapis.com/webmasters/v3'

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
  const reply = (await gsc_call('GET', `${GSC_API_BASE}/sites`, accessToken)) as { siteEntry?: unknown } | null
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

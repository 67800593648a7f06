// The access token a Search Console request goes out with, refreshed first when it has expired
// and a refresh token is at hand. The two views differ in what they keep of a refresh's answer.
import { appSettings, saveSettings } from '../../stores/settingsStore'
import { gsc_refresh_token, gsc_token_valid } from '../../app/gscClient'

// An answer without a usable lifetime would leave no expiry at all; the service's default is an hour.
function lifetimeMs(expiresIn: unknown): number {
  return (typeof expiresIn === 'number' && Number.isFinite(expiresIn) ? expiresIn : 3600) * 1000
}

/**
 * The Search Console view's step before every request: an expired token with a refresh token is
 * refreshed, and the new tokens are stored. Otherwise nothing happens (an empty token then fails
 * in the client with its own message).
 */
export async function refreshExpiredToken(): Promise<void> {
  const gsc = appSettings.gsc
  if (gsc.accessToken === '' || gsc_token_valid(gsc) || gsc.refreshToken === '') return
  const answer = await gsc_refresh_token(gsc)
  gsc.accessToken = answer.access_token
  if (answer.refresh_token) gsc.refreshToken = answer.refresh_token
  gsc.expiresAt = Date.now() + lifetimeMs(answer.expires_in)
  saveSettings()
}

/** The insights view's token: the valid one, else a refreshed one when possible, else the stored one. */
export async function insightsToken(): Promise<string> {
  const gsc = appSettings.gsc
  if (gsc_token_valid(gsc)) return gsc.accessToken
  if (gsc.refreshToken === '') return gsc.accessToken
  const answer = await gsc_refresh_token(gsc)
  gsc.accessToken = answer.access_token
  gsc.expiresAt = Date.now() + lifetimeMs(answer.expires_in)
  saveSettings()
  return gsc.accessToken
}

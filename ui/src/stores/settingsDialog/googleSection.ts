// The Google section: the Search Console sign-in and its test, and the section's own state, kept
// while the interface runs (the dialog is mounted once).
import { reactive } from 'vue'
import { appSettings, defaultSettings, saveSettings } from '../settingsStore'
import { translate } from '../../app/localeLoader'
import { gsc_list_sites, gsc_refresh_token, gsc_start_oauth, gsc_token_valid } from '../../app/gscClient'
import { maskSecrets } from './maskSecrets'
import type { TestResult } from './llmTest'

export const googleSection = reactive({
  tab: 'gsc' as 'gsc' | 'psi',
  credentialsOpen: false,
  signingIn: false,
  signInError: '',
  testRunning: false,
  testResult: null as TestResult | null,
  psiKeyShown: false,
})

/** The failure's text form: the back end's text as it is, an error of the interface as "Error: …". */
function failureText(error: unknown): string {
  const gsc = appSettings.gsc
  return maskSecrets(String(error), [gsc.clientSecret, gsc.accessToken, gsc.refreshToken])
}

// A token answer without a usable lifetime would store no expiry at all; Google's default is an hour.
function expiresInSeconds(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 3600
}

export async function signInWithGoogle(): Promise<void> {
  googleSection.signingIn = true
  googleSection.signInError = ''
  try {
    const answer = await gsc_start_oauth(appSettings.gsc)
    appSettings.gsc.accessToken = answer.access_token
    if (answer.refresh_token) appSettings.gsc.refreshToken = answer.refresh_token
    appSettings.gsc.expiresAt = Date.now() + expiresInSeconds(answer.expires_in) * 1000
    saveSettings()
  } catch (error) {
    googleSection.signInError = failureText(error)
  } finally {
    googleSection.signingIn = false
  }
}

export async function testSearchConsole(): Promise<void> {
  googleSection.testRunning = true
  googleSection.testResult = null
  const gsc = appSettings.gsc
  try {
    if (gsc.accessToken !== '' && !gsc_token_valid(gsc) && gsc.refreshToken !== '') {
      const refreshed = await gsc_refresh_token(gsc)
      gsc.accessToken = refreshed.access_token
      if (refreshed.refresh_token) gsc.refreshToken = refreshed.refresh_token
      gsc.expiresAt = Date.now() + expiresInSeconds(refreshed.expires_in) * 1000
      saveSettings()
    }
    const sites = await gsc_list_sites(gsc.accessToken)
    googleSection.testResult = { ok: true, text: translate('settings.gscTestSuccess', { count: sites.length }) }
  } catch (error) {
    googleSection.testResult = { ok: false, text: translate('settings.gscTestFailed', { msg: failureText(error) }) }
  } finally {
    googleSection.testRunning = false
  }
}

export function clearGscAuthorization(): void {
  appSettings.gsc.accessToken = ''
  appSettings.gsc.refreshToken = ''
  appSettings.gsc.expiresAt = 0
  saveSettings()
}

/** The six OAuth client fields back to their defaults; the tokens stay. */
export function restoreDefaultCredentials(): void {
  const defaults = defaultSettings().gsc
  const gsc = appSettings.gsc
  gsc.clientId = defaults.clientId
  gsc.clientSecret = defaults.clientSecret
  gsc.projectId = defaults.projectId
  gsc.redirectUri = defaults.redirectUri
  gsc.authUri = defaults.authUri
  gsc.tokenUri = defaults.tokenUri
  saveSettings()
}

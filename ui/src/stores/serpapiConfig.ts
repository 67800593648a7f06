// The SerpAPI service's settings: the API key and the request time-out. The time-out is stored
// under "serpapi-config"; the key, a secret, lives in the protected storage like the secret
// settings. A key that an older version left in the clear there is moved when the interface starts.
import { reactive } from 'vue'
import { secretStore } from '../app/secretStore'

export const SERPAPI_CONFIG_KEY = 'serpapi-config'
/** The key's entry in the protected storage. */
export const SERPAPI_SECRET_KEY = 'serpapi.apiKey'
export const SERPAPI_DEFAULT_TIMEOUT_MS = 60000
/** Where the user manages the account's keys. */
export const SERPAPI_KEY_PAGE = 'https://serpapi.com/manage-api-key'

export interface SerpapiConfig {
  api_key: string | null
  timeout: number
}

/** A stored key counts only when it is non-empty text; a time-out only when it is a number above 0. */
export function normaliseSerpapiConfig(stored: unknown): SerpapiConfig {
  const value = stored !== null && typeof stored === 'object' ? (stored as Record<string, unknown>) : {}
  return {
    api_key: typeof value.api_key === 'string' && value.api_key !== '' ? value.api_key : null,
    timeout: typeof value.timeout === 'number' && value.timeout > 0 ? value.timeout : SERPAPI_DEFAULT_TIMEOUT_MS,
  }
}

function readStored(): SerpapiConfig {
  try {
    const text = window.localStorage.getItem(SERPAPI_CONFIG_KEY)
    return normaliseSerpapiConfig(text === null ? null : JSON.parse(text))
  } catch {
    return normaliseSerpapiConfig(null)
  }
}

export const serpapiConfig: SerpapiConfig = reactive(readStored())

function writeTimeout(): void {
  try {
    window.localStorage.setItem(SERPAPI_CONFIG_KEY, JSON.stringify({ timeout: serpapiConfig.timeout }))
  } catch {
    // Not saved; the values in memory still serve this session.
  }
}

/** Writes the configuration: the time-out to local storage, the key to the protected storage. Failures are ignored. */
export async function saveSerpapiConfig(): Promise<void> {
  writeTimeout()
  try {
    await secretStore().save({ [SERPAPI_SECRET_KEY]: serpapiConfig.api_key ?? '' })
  } catch {
    // The key lasts for this session only.
  }
}

/** Fills the key from the protected storage, or moves a clear one there. */
async function restoreKey(): Promise<void> {
  const clearKey = serpapiConfig.api_key
  if (clearKey !== null) {
    try {
      await secretStore().save({ [SERPAPI_SECRET_KEY]: clearKey })
    } catch {
      return // stays in the clear until the protected storage takes it
    }
    writeTimeout()
    return
  }
  try {
    const stored = await secretStore().load()
    const key = stored[SERPAPI_SECRET_KEY]
    // A key saved meanwhile (the user was quicker than the keyring) wins.
    if (typeof key === 'string' && key !== '' && serpapiConfig.api_key === null) serpapiConfig.api_key = key
  } catch {
    // No protected storage: the key has to be entered again.
  }
}

/** Settles once the key has been read from (or moved to) the protected storage. */
export const serpapiConfigReady: Promise<void> = restoreKey()

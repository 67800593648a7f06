// Every user setting of the interface in one reactive object, restored when this module loads and
// written back 200 ms after the last change. The back end keeps no settings: views read them here
// and pass them with their commands.
//
// Secret fields (API keys, tokens, WordPress application passwords) never go into the JSON under
// "app-settings": they live in the protected storage of secretStore.ts. Settings written by an
// older version may still hold some of them in the clear; those are moved there when the
// interface starts, and only then removed from "app-settings".
import { reactive, ref } from 'vue'
import { llm_providers, OLLAMA_BASE_URL, OLLAMA_DEFAULT_MODEL } from '../app/llmProviders'
import { collectSecrets, isSettingsSecretKey, serializeSettings, secretSlots } from '../app/settingsSecrets'
import { secretStore } from '../app/secretStore'
import { errorText } from '../app/commandWrappers'
import {
  CONCURRENCY_DEFAULT,
  CONCURRENCY_MAX,
  CONCURRENCY_MIN,
  FONT_FAMILIES,
  FONT_SCALE_DEFAULT,
  FONT_SCALE_MAX,
  FONT_SCALE_MIN,
  RENDER_MODES,
  THEME_IDS,
  type AppSettings,
  type GscSettings,
  type LlmSettings,
  type WpSite,
} from '../app/settingsTypes'

export const SETTINGS_STORAGE_KEY = 'app-settings'
export const SAVE_DELAY_MS = 200

export const GOOGLE_AUTH_URI = 'https://accounts.google.com/o/oauth2/auth'
export const GOOGLE_TOKEN_URI = 'https://oauth2.googleapis.com/token'
export const GSC_REDIRECT_URI = 'http://localhost:8765'

export function defaultLlmSettings(): LlmSettings {
  return {
    enabled: false,
    provider: 'ollama',
    baseUrl: OLLAMA_BASE_URL,
    apiKey: '',
    model: OLLAMA_DEFAULT_MODEL,
    temperature: 0.7,
  }
}

function defaultGscSettings(): GscSettings {
  return {
    clientId: '',
    clientSecret: '',
    projectId: '',
    authUri: GOOGLE_AUTH_URI,
    tokenUri: GOOGLE_TOKEN_URI,
    redirectUri: GSC_REDIRECT_URI,
    accessToken: '',
    refreshToken: '',
    expiresAt: 0,
  }
}

export function defaultSettings(): AppSettings {
  return {
    concurrency: CONCURRENCY_DEFAULT,
    renderMode: 'static',
    theme: 'light',
    fontFamily: 'system',
    fontScale: FONT_SCALE_DEFAULT,
    llm: defaultLlmSettings(),
    gsc: defaultGscSettings(),
    psi: { apiKey: '' },
    wpSites: [],
    wpActiveSiteId: '',
    targetKeywords: [],
  }
}

/** Any finite number to the nearest integer (halves upward) within 1..200; anything else 5. */
export function clampConcurrency(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return CONCURRENCY_DEFAULT
  return Math.min(CONCURRENCY_MAX, Math.max(CONCURRENCY_MIN, Math.round(value)))
}

// Stored values are taken as they are unless a rule says otherwise: a missing or null value takes
// the default, any other value (of whatever type) stays.
function orDefault<T>(value: unknown, fallback: T): T {
  return value === undefined || value === null ? fallback : (value as T)
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === 'number' ? value : fallback
}

/** The settings as stored under "app-settings", by the load rules; the defaults when unreadable. */
export function loadSettings(): AppSettings {
  let text: string | null
  try {
    text = window.localStorage.getItem(SETTINGS_STORAGE_KEY)
  } catch {
    return defaultSettings()
  }
  if (text === null) return defaultSettings()
  try {
    const stored = JSON.parse(text)
    const llm = stored.llm ?? {}
    const gsc = stored.gsc ?? {}
    const psi = stored.psi ?? {}
    const llmDefaults = defaultLlmSettings()
    const gscDefaults = defaultGscSettings()
    const model = llm.model
    const fontScale = stored.fontScale
    return {
      concurrency: clampConcurrency(stored.concurrency),
      renderMode: oneOf(stored.renderMode, RENDER_MODES, 'static'),
      theme: oneOf(stored.theme, THEME_IDS, 'light'),
      fontFamily: oneOf(stored.fontFamily, FONT_FAMILIES, 'system'),
      fontScale:
        typeof fontScale === 'number' && fontScale >= FONT_SCALE_MIN && fontScale <= FONT_SCALE_MAX
          ? fontScale
          : FONT_SCALE_DEFAULT,
      llm: {
        enabled: orDefault(llm.enabled, llmDefaults.enabled),
        provider: orDefault(llm.provider, llmDefaults.provider),
        baseUrl: orDefault(llm.baseUrl, llmDefaults.baseUrl),
        apiKey: orDefault(llm.apiKey, llmDefaults.apiKey),
        model: model === undefined || model === null || model === '' || model === 'llama3.1:8b' ? llmDefaults.model : model,
        temperature: numberOr(llm.temperature, llmDefaults.temperature),
      },
      gsc: {
        clientId: orDefault(gsc.clientId, gscDefaults.clientId),
        clientSecret: orDefault(gsc.clientSecret, gscDefaults.clientSecret),
        projectId: orDefault(gsc.projectId, gscDefaults.projectId),
        authUri: orDefault(gsc.authUri, gscDefaults.authUri),
        tokenUri: orDefault(gsc.tokenUri, gscDefaults.tokenUri),
        redirectUri: orDefault(gsc.redirectUri, gscDefaults.redirectUri),
        accessToken: orDefault(gsc.accessToken, gscDefaults.accessToken),
        refreshToken: orDefault(gsc.refreshToken, gscDefaults.refreshToken),
        expiresAt: numberOr(gsc.expiresAt, 0),
      },
      psi: { apiKey: orDefault(psi.apiKey, '') },
      wpSites: Array.isArray(stored.wpSites) ? stored.wpSites : [],
      wpActiveSiteId: orDefault(stored.wpActiveSiteId, ''),
      targetKeywords: Array.isArray(stored.targetKeywords) ? stored.targetKeywords : [],
    }
  } catch {
    return defaultSettings()
  }
}

type Translate = (key: string, values?: Record<string, unknown>) => string
let translate: Translate = (key) => key

export const appSettings: AppSettings = reactive(loadSettings()) as AppSettings

/** Empty while the last write succeeded; otherwise the text the save-error toast shows. */
export const settingsSaveError = ref('')
// How the current error text is made, so that it can be made again once the interface's
// translate function is installed (an error found at start-up comes before it).
let makeErrorText: (() => string) | null = null

function showError(make: () => string): void {
  makeErrorText = make
  settingsSaveError.value = make()
}

export function clearSettingsSaveError(): void {
  makeErrorText = null
  settingsSaveError.value = ''
}

/** Installs the interface's translate function for the store's own messages. */
export function setSettingsTranslator(fn: Translate): void {
  translate = fn
  if (makeErrorText) settingsSaveError.value = makeErrorText()
}

// What the protected storage holds of the settings' secrets, as far as this page knows; null when
// it could not be read (then nothing is removed there, since what it holds is unknown).
let storedSecrets: Map<string, string> | null = null
// Secrets that "app-settings" still holds in the clear: they stay there until the protected
// storage has taken them, so a failing keyring never loses one.
let clearSecrets = new Set<string>()

function secretChanges(desired: Map<string, string>): Record<string, string> {
  const changes: Record<string, string> = {}
  if (storedSecrets === null) {
    for (const [key, value] of desired) if (value !== '') changes[key] = value
    return changes
  }
  for (const [key, value] of desired) if ((storedSecrets.get(key) ?? '') !== value) changes[key] = value
  for (const key of storedSecrets.keys()) if (!desired.has(key)) changes[key] = ''
  return changes
}

async function writeSecrets(): Promise<unknown> {
  const changes = secretChanges(collectSecrets(appSettings))
  if (Object.keys(changes).length === 0) return null
  try {
    await secretStore().save(changes)
  } catch (error) {
    return error ?? new Error('secret store failed')
  }
  if (storedSecrets !== null) {
    for (const [key, value] of Object.entries(changes)) {
      if (value === '') storedSecrets.delete(key)
      else storedSecrets.set(key, value)
    }
  }
  return null
}

// The keyring refused a write and the user has been told that secrets are kept for this session.
let secretsSessionOnly = false

/** One write: the secrets to the protected storage, then everything else to "app-settings". */
async function writeSettings(): Promise<void> {
  const secretFailure = await writeSecrets()
  const keepClear = secretFailure === null ? new Set<string>() : clearSecrets
  try {
    window.localStorage.setItem(SETTINGS_STORAGE_KEY, serializeSettings(appSettings, keepClear))
  } catch (error) {
    console.error('[settings] Failed to save to localStorage:', error)
    showError(() => translate('settings.provider.saveError', { msg: errorText(error) }))
    return
  }
  if (secretFailure !== null) {
    console.error('[settings] Failed to save to the system keyring:', secretFailure)
    // The other settings were saved: say once that the secrets live only as long as this run,
    // not again at every later change.
    if (!secretsSessionOnly) {
      secretsSessionOnly = true
      showError(() => translate('settings.secretsSessionOnly', { msg: errorText(secretFailure) }))
    }
    return
  }
  secretsSessionOnly = false
  clearSecrets = new Set()
  clearSettingsSaveError()
}

/** Fills the secret fields from the protected storage; moves clear ones found in "app-settings". */
async function restoreSecrets(): Promise<void> {
  const slots = secretSlots(appSettings)
  clearSecrets = new Set(slots.filter((slot) => slot.text() !== '').map((slot) => slot.key))
  let stored: Record<string, string>
  try {
    stored = await secretStore().load()
  } catch (error) {
    console.error('[settings] Failed to read the system keyring:', error)
    showError(() => translate('settings.secretReadError', { msg: errorText(error) }))
    return
  }
  storedSecrets = new Map(Object.entries(stored).filter(([key]) => isSettingsSecretKey(key)))
  for (const slot of slots) {
    // A clear value was written after the protected one (by an older version): it wins.
    if (!clearSecrets.has(slot.key) && stored[slot.key] !== undefined) slot.set(stored[slot.key])
  }
  if (clearSecrets.size > 0) await writeSettings()
}

// Writes run one after another; the first link restores the secrets, so nothing is written (or
// removed) before the protected storage has been read.
let writeChain: Promise<void> = restoreSecrets()

/** Settles once the secret fields are filled in (or known to be unreachable). */
export const settingsReady: Promise<void> = writeChain

let pendingWrite: ReturnType<typeof setTimeout> | null = null

/** Schedules a write of `appSettings` 200 ms from now; a later call within that time replaces it. */
export function saveSettings(): void {
  if (pendingWrite !== null) clearTimeout(pendingWrite)
  pendingWrite = setTimeout(() => {
    pendingWrite = null
    writeChain = writeChain.then(writeSettings, writeSettings)
  }, SAVE_DELAY_MS)
}

/** Writes a scheduled change now; settles once every write so far has ended. */
export function flushSettings(): Promise<void> {
  if (pendingWrite !== null) {
    clearTimeout(pendingWrite)
    pendingWrite = null
    writeChain = writeChain.then(writeSettings, writeSettings)
  }
  return writeChain
}

// Closing the window must not lose the last change: the desktop shell awaits this before it ends
// the process. A page that is left some other way still gets the plain settings written at once;
// secrets not yet in the protected storage stay where they were, never newly in the clear.
declare global {
  interface Window {
    __quorvaneBeforeClose?: () => Promise<void>
  }
}
window.__quorvaneBeforeClose = flushSettings
window.addEventListener('pagehide', () => {
  if (pendingWrite === null) return
  clearTimeout(pendingWrite)
  pendingWrite = null
  try {
    window.localStorage.setItem(SETTINGS_STORAGE_KEY, serializeSettings(appSettings, clearSecrets))
  } catch {
    // Nothing more can be done while the page goes away.
  }
})

export function resetLlmSettings(): void {
  appSettings.llm = defaultLlmSettings()
  saveSettings()
}

/** Takes the base URL and model of the chosen provider's preset where the preset has them. */
export function applyProviderPreset(): void {
  const preset = llm_providers.find((p) => p.id === appSettings.llm.provider)
  if (preset) {
    if (preset.baseUrl) appSettings.llm.baseUrl = preset.baseUrl
    if (preset.defaultModel) appSettings.llm.model = preset.defaultModel
  }
  saveSettings()
}

/** A shallow copy of the language-model settings that a caller may change freely. */
export function copyLlmSettings(): LlmSettings {
  return { ...appSettings.llm }
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz'

export function createWpSite(): WpSite {
  let suffix = ''
  for (let i = 0; i < 6; i++) suffix += BASE36[Math.floor(Math.random() * 36)]
  return {
    id: `wp_${Date.now()}_${suffix}`,
    name: '',
    siteUrl: '',
    username: '',
    appPassword: '',
    defaultCategory: 1,
    verified: false,
  }
}

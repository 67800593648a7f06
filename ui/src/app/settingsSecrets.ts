// Where the secret fields sit in the settings, under which key each is kept in the protected
// storage, and the JSON form of the settings without them.
import type { AppSettings } from './settingsTypes'

/** One secret field of a settings object. */
export interface SecretSlot {
  /** Its key in the protected storage, e.g. "llm.apiKey" or "wpSites.wp_1_abc.appPassword". */
  key: string
  /** The value as text ('' when there is none). */
  text(): string
  set(value: string): void
  /** Removes the field from the object (for the stored JSON). */
  remove(): void
}

type Holder = Record<string, unknown>

function isHolder(value: unknown): value is Holder {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function slot(key: string, holder: Holder, field: string): SecretSlot {
  return {
    key,
    text: () => {
      const value = holder[field]
      return value === undefined || value === null ? '' : String(value)
    },
    set: (value) => {
      holder[field] = value
    },
    remove: () => {
      delete holder[field]
    },
  }
}

const FIXED: ReadonlyArray<[group: 'llm' | 'gsc' | 'psi', field: string]> = [
  ['llm', 'apiKey'],
  ['gsc', 'clientSecret'],
  ['gsc', 'accessToken'],
  ['gsc', 'refreshToken'],
  ['psi', 'apiKey'],
]

/** Every secret field of `settings`: the fixed ones, then each WordPress site's password. */
export function secretSlots(settings: AppSettings): SecretSlot[] {
  const slots: SecretSlot[] = []
  for (const [group, field] of FIXED) {
    const holder = settings[group] as unknown
    if (isHolder(holder)) slots.push(slot(`${group}.${field}`, holder, field))
  }
  const seen = new Set<string>()
  const sites = Array.isArray(settings.wpSites) ? (settings.wpSites as unknown[]) : []
  sites.forEach((site, index) => {
    if (!isHolder(site)) return
    // Sites are told apart by their id; a site without a usable one (hand-edited storage) by
    // its place in the list.
    const id = typeof site.id === 'string' && site.id !== '' && !seen.has(site.id) ? site.id : null
    if (id !== null) seen.add(id)
    slots.push(slot(id !== null ? `wpSites.${id}.appPassword` : `wpSites#${index}.appPassword`, site, 'appPassword'))
  })
  return slots
}

/** True for the keys under which the settings keep their secrets (other modules keep their own). */
export function isSettingsSecretKey(key: string): boolean {
  return /^(llm|gsc|psi)\.[A-Za-z]+$/.test(key) || /^wpSites[.#].+\.appPassword$/.test(key)
}

/** The secret values of `settings` by key. */
export function collectSecrets(settings: AppSettings): Map<string, string> {
  return new Map(secretSlots(settings).map((s) => [s.key, s.text()]))
}

/**
 * The JSON under "app-settings": the eleven fields in their order, without the secret fields
 * except those named in `keepClear` (clear values that the protected storage has not taken yet).
 */
export function serializeSettings(settings: AppSettings, keepClear: ReadonlySet<string>): string {
  const copy = {
    concurrency: settings.concurrency,
    renderMode: settings.renderMode,
    theme: settings.theme,
    fontFamily: settings.fontFamily,
    fontScale: settings.fontScale,
    llm: { ...settings.llm },
    gsc: { ...settings.gsc },
    psi: { ...settings.psi },
    wpSites: (Array.isArray(settings.wpSites) ? settings.wpSites : []).map((site: unknown) =>
      isHolder(site) ? { ...site } : site,
    ),
    wpActiveSiteId: settings.wpActiveSiteId,
    targetKeywords: settings.targetKeywords,
  } as unknown as AppSettings
  for (const s of secretSlots(copy)) if (!keepClear.has(s.key)) s.remove()
  return JSON.stringify(copy)
}

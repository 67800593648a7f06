// The SerpAPI section edits a working copy of the service's settings; only its button saves.
import { reactive } from 'vue'
import { SERPAPI_DEFAULT_TIMEOUT_MS, saveSerpapiConfig, serpapiConfig } from '../serpapiConfig'

/** How long the "Saved" note stays. */
export const SAVED_NOTE_MS = 2000

export const serpapiSection = reactive({
  keyText: '',
  timeout: SERPAPI_DEFAULT_TIMEOUT_MS as number | '',
  keyShown: false,
  saved: false,
})

let savedTimer: ReturnType<typeof setTimeout> | null = null

/** Drops unsaved edits: the fields show the stored configuration again. */
export function reloadSerpapiSection(): void {
  serpapiSection.keyText = serpapiConfig.api_key ?? ''
  serpapiSection.timeout = serpapiConfig.timeout
}

export async function saveSerpapiSection(): Promise<void> {
  const key = serpapiSection.keyText.trim()
  const timeout = serpapiSection.timeout
  serpapiConfig.api_key = key === '' ? null : key
  // Any positive time-out is taken, also one below the field's minimum.
  serpapiConfig.timeout = typeof timeout === 'number' && timeout > 0 ? timeout : SERPAPI_DEFAULT_TIMEOUT_MS
  serpapiSection.timeout = serpapiConfig.timeout
  serpapiSection.keyText = key
  await saveSerpapiConfig()
  serpapiSection.saved = true
  if (savedTimer !== null) clearTimeout(savedTimer)
  savedTimer = setTimeout(() => {
    serpapiSection.saved = false
    savedTimer = null
  }, SAVED_NOTE_MS)
}

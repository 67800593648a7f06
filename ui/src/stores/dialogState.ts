// Which shell dialog is open. Opened and closed only through the functions below; the dialogs
// read these records. Also the two plugin addresses that the plugin manager edits.
import { reactive } from 'vue'

export type SettingsSection = 'general' | 'thread' | 'ai' | 'google' | 'serpapi' | 'wordpress' | 'keyword'

export const dialogState = {
  settings: reactive({ dialog: null as SettingsSection | null }),
  help: reactive({ dialog: false, tab: undefined as string | undefined }),
  disclaimer: reactive({ dialog: false }),
  about: reactive({ dialog: false }),
  pluginManager: reactive({ dialog: false }),
}

function openSettings(section: SettingsSection): void {
  dialogState.settings.dialog = section
}
export const openGeneralSettings = () => openSettings('general')
export const openThreadSettings = () => openSettings('thread')
export const openAiSettings = () => openSettings('ai')
export const openGoogleSettings = () => openSettings('google')
export const openSerpapiSettings = () => openSettings('serpapi')
export const openWordpressSettings = () => openSettings('wordpress')
export const openKeywordSettings = () => openSettings('keyword')
export function closeSettings(): void {
  dialogState.settings.dialog = null
}

/** Opens help on `tab`; without one, `tab` becomes undefined and the dialog keeps its last tab. */
export function openHelp(tab?: string): void {
  dialogState.help.tab = tab
  dialogState.help.dialog = true
}
export function closeHelp(): void {
  dialogState.help.dialog = false
}

export function openDisclaimer(): void {
  dialogState.disclaimer.dialog = true
}
export function closeDisclaimer(): void {
  dialogState.disclaimer.dialog = false
}

export function openAbout(): void {
  dialogState.about.dialog = true
}
export function closeAbout(): void {
  dialogState.about.dialog = false
}

export function openPluginManager(): void {
  dialogState.pluginManager.dialog = true
}
export function closePluginManager(): void {
  dialogState.pluginManager.dialog = false
}

const MY_SITE_KEY = 'plugin-mysite-url'
const GA_KEY = 'plugin-ga-url'

/** Plain storage reads and writes: a failing write reaches the caller. */
export function getMySiteUrl(): string {
  return window.localStorage.getItem(MY_SITE_KEY) ?? ''
}
export function setMySiteUrl(url: string): void {
  window.localStorage.setItem(MY_SITE_KEY, url)
}
export function getGaUrl(): string {
  return window.localStorage.getItem(GA_KEY) ?? ''
}
export function setGaUrl(url: string): void {
  window.localStorage.setItem(GA_KEY, url)
}

// The WordPress section: the list of sites with the active one, the add/edit form and the
// connection tests. The section's state is kept while the interface runs.
import { reactive, toRaw } from 'vue'
import { appSettings, createWpSite, saveSettings } from '../settingsStore'
import type { AppSettings, WpSite } from '../../app/settingsTypes'
import { errorText, wpVerifySite } from '../../app/commandWrappers'
import { translate } from '../../app/localeLoader'
import { maskSecrets } from './maskSecrets'

export type SiteStatus = 'testing' | 'ok' | 'error'

export const wordpressSection = reactive({
  /** The site being added or edited (a copy until saved), or null. */
  form: null as WpSite | null,
  status: {} as Record<string, SiteStatus>,
  message: {} as Record<string, string>,
  passwordShown: {} as Record<string, boolean>,
})

/** The fields whose change makes an earlier successful test say nothing about the site. */
export const CREDENTIAL_FIELDS = ['siteUrl', 'username', 'appPassword'] as const
export type CredentialField = (typeof CREDENTIAL_FIELDS)[number]

/** The address as stored: trimmed, without trailing slashes. */
export function storedSiteUrl(url: string): string {
  return url.trim().replace(/\/+$/, '')
}

export function openNewSiteForm(): void {
  wordpressSection.form = createWpSite()
}

export function openEditSiteForm(site: WpSite): void {
  wordpressSection.form = structuredClone(toRaw(site))
}

export function closeSiteForm(): void {
  wordpressSection.form = null
}

/** True when the form holds a site of the list (same id): it is edited, not added. */
export function formEditsStoredSite(settings: AppSettings = appSettings): boolean {
  const form = wordpressSection.form
  return form !== null && settings.wpSites.some((site) => site.id === form.id)
}

/** Changes an address, user or password of a site; its verified mark no longer holds. */
export function editCredential(site: WpSite, field: CredentialField, value: string): void {
  if (site[field] === value) return
  site[field] = value
  site.verified = false
}

/** Puts the form's site into the list (in place of the one with its id, else at the end). */
export function saveWpSite(settings: AppSettings = appSettings): void {
  const form = wordpressSection.form
  if (form === null) return
  const site: WpSite = { ...form, siteUrl: storedSiteUrl(form.siteUrl) }
  const index = settings.wpSites.findIndex((s) => s.id === site.id)
  if (index >= 0) settings.wpSites.splice(index, 1, site)
  else settings.wpSites.push(site)
  if (settings.wpSites.length === 1) settings.wpActiveSiteId = settings.wpSites[0].id
  wordpressSection.form = null
  saveSettings()
}

export function selectWpSite(id: string, settings: AppSettings = appSettings): void {
  settings.wpActiveSiteId = id
  saveSettings()
}

/** Removes a site after the user agreed; the first remaining site becomes active if it was. */
export async function deleteWpSite(
  id: string,
  confirm: (question: string) => boolean | Promise<boolean> = (q) => window.confirm(q),
  settings: AppSettings = appSettings,
): Promise<void> {
  if (!(await confirm(translate('settings.deleteConfirm')))) return
  const index = settings.wpSites.findIndex((s) => s.id === id)
  if (index < 0) return
  settings.wpSites.splice(index, 1)
  if (settings.wpActiveSiteId === id) settings.wpActiveSiteId = settings.wpSites[0]?.id ?? ''
  delete wordpressSection.status[id]
  delete wordpressSection.message[id]
  saveSettings()
}

/**
 * Tests a site's connection with its values as they stand. A success marks the site verified
 * (and saves) only while its address, user and password are still the ones tested.
 */
export async function testWpSite(site: WpSite): Promise<void> {
  const id = site.id
  const tested = { siteUrl: site.siteUrl, username: site.username, appPassword: site.appPassword }
  wordpressSection.status[id] = 'testing'
  wordpressSection.message[id] = translate('settings.testingWp')
  try {
    const answer = await wpVerifySite(tested.siteUrl, tested.username, tested.appPassword)
    wordpressSection.status[id] = answer.success ? 'ok' : 'error'
    wordpressSection.message[id] = maskSecrets(answer.message, [tested.appPassword])
    const unchanged = CREDENTIAL_FIELDS.every((field) => site[field] === tested[field])
    if (answer.success && unchanged) {
      site.verified = true
      saveSettings()
    }
  } catch (error) {
    wordpressSection.status[id] = 'error'
    wordpressSection.message[id] = maskSecrets(errorText(error), [tested.appPassword])
  }
}

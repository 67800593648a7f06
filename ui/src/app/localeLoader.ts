// The interface language: the stored choice, the one vue-i18n instance, loading the language files
// that are served beside the page, and switching at run time.
import { computed, type ComputedRef, type WritableComputedRef } from 'vue'
import { createI18n } from 'vue-i18n'

export type LocaleCode = 'zh-CN' | 'en-US'

export const DEFAULT_LOCALE: LocaleCode = 'en-US'
export const LOCALE_STORAGE_KEY = 'app-locale'

export const availableLocales: ReadonlyArray<{ code: LocaleCode; label: string }> = [
  { code: 'zh-CN', label: '中文' },
  { code: 'en-US', label: 'English' },
]

type Messages = Record<string, unknown>

/** The stored language; anything but the two exact codes (letter case included) is English. */
export function readStoredLocale(): LocaleCode {
  try {
    const stored = window.localStorage.getItem(LOCALE_STORAGE_KEY)
    return stored === 'zh-CN' || stored === 'en-US' ? stored : DEFAULT_LOCALE
  } catch {
    return DEFAULT_LOCALE
  }
}

function storeLocale(code: string): void {
  try {
    window.localStorage.setItem(LOCALE_STORAGE_KEY, code)
  } catch {
    // The language still switches; it is only not remembered for the next start.
  }
}

function setDocumentLang(code: string): void {
  document.documentElement.setAttribute('lang', code)
}

const storedLocale = readStoredLocale()

export const i18n = createI18n({
  legacy: false,
  locale: storedLocale,
  fallbackLocale: DEFAULT_LOCALE,
  messages: { [storedLocale]: {} } as Record<string, Record<string, never>>,
  missingWarn: false,
  fallbackWarn: false,
})

export type Translate = (key: string, values?: Record<string, unknown>) => string

/** The instance's translate function, for modules that are not components. */
export const translate: Translate = (key, values) =>
  values === undefined ? i18n.global.t(key) : i18n.global.t(key, values)

async function fetchLocaleFile(code: string): Promise<Response> {
  return fetch(new URL(`locales/${code}.json`, document.baseURI).href)
}

/** The parsed language file of `code`; the English file stands in when that one is missing. */
export async function loadLocaleMessages(code: string): Promise<Messages> {
  const response = await fetchLocaleFile(code)
  if (response.ok) return (await response.json()) as Messages
  if (code === DEFAULT_LOCALE) throw new Error(`Failed to load locale: ${code}`)
  const fallback = await fetchLocaleFile(DEFAULT_LOCALE)
  if (!fallback.ok) throw new Error(`Failed to load locale: ${DEFAULT_LOCALE}`)
  return (await fallback.json()) as Messages
}

let initialLoad: Promise<void> | null = null

/** Loads the stored language once per page; later calls share the first call's outcome. */
export function loadInitialLocale(): Promise<void> {
  if (!initialLoad) {
    initialLoad = loadLocaleMessages(storedLocale).then((messages) => {
      i18n.global.setLocaleMessage(storedLocale, messages as never)
      setDocumentLang(storedLocale)
    })
  }
  return initialLoad
}

/**
 * Loads the file of `code` (again, even when it was loaded before) and makes it the current
 * language. The code is stored before this resolves, so the next command carries it. A failure
 * changes nothing and is passed on.
 */
export async function switchLocale(code: LocaleCode): Promise<void> {
  const messages = await loadLocaleMessages(code)
  i18n.global.setLocaleMessage(code, messages as never)
  ;(i18n.global.locale as unknown as WritableComputedRef<string>).value = code
  storeLocale(code)
  setDocumentLang(code)
}

const currentCode: ComputedRef<LocaleCode> = computed(
  () => (i18n.global.locale as unknown as WritableComputedRef<LocaleCode>).value,
)

/** What components use: translate, the current code, the two languages and the switch. */
export function useAppLocale() {
  return { t: translate, locale: currentCode, availableLocales, switchLocale }
}

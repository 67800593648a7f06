// The choices of the research forms (instant query and competitive analysis): engines, the regions
// and languages of the search page, and how an engine is named.

export type Engine = 'google' | 'bing'
export type CaptureMode = 'auto' | 'manual'

export const ENGINES: readonly Engine[] = ['google', 'bing']

/** Region codes of the search page, with the key suffix of their labels. */
export const REGIONS = [
  { code: 'US', label: 'regionUS' },
  { code: 'DE', label: 'regionDE' },
  { code: 'GB', label: 'regionGB' },
  { code: 'FR', label: 'regionFR' },
  { code: 'CN', label: 'regionCN' },
] as const

export const LANGUAGES = [
  { code: 'en', label: 'langEn' },
  { code: 'de', label: 'langDe' },
  { code: 'fr', label: 'langFr' },
  { code: 'zh-CN', label: 'langZhCN' },
] as const

export function engineDisplayName(engine: string): string {
  return engine === 'bing' ? 'Bing' : 'Google'
}

/** An address the interface may hand to a link: http and https only. */
export function isWebAddress(url: string): boolean {
  return /^https?:\/\//i.test(url.trim())
}

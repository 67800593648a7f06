// The choices of the research forms (instant query and competitive analysis): engines, the regions
// and languages of the search page, and how an engine is named.
import { copyText } from '../../app/clipboard'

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

/**
 * Puts text on the clipboard; when the clipboard refuses, a selected hidden text area and the
 * document's copy command are tried. Rejects only when both fail.
 */
export async function copyWithFallback(text: string): Promise<void> {
  try {
    await copyText(text)
    return
  } catch {
    // falls through to the document's copy command
  }
  const area = document.createElement('textarea')
  area.value = text
  area.setAttribute('readonly', '')
  area.style.position = 'fixed'
  area.style.opacity = '0'
  document.body.appendChild(area)
  try {
    area.select()
    if (!document.execCommand('copy')) throw new Error('copy command refused')
  } finally {
    area.remove()
  }
}

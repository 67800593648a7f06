// hreflang link tags for the language versions of one page.
import { escapeAttribute } from './socialMetaTags'

/** The versions offered: code, name in Chinese, name in English. */
export const HREFLANG_LANGUAGES: ReadonlyArray<readonly [string, string, string]> = [
  ['zh-CN', '简体中文', 'Simplified Chinese'],
  ['zh-TW', '繁体中文（台湾）', 'Traditional Chinese (Taiwan)'],
  ['zh-HK', '繁体中文（香港）', 'Traditional Chinese (Hong Kong)'],
  ['en', '英语', 'English'],
  ['en-US', '英语（美国）', 'English (US)'],
  ['en-GB', '英语（英国）', 'English (UK)'],
  ['ja', '日语', 'Japanese'],
  ['ko', '韩语', 'Korean'],
  ['de', '德语', 'German'],
  ['fr', '法语', 'French'],
  ['es', '西班牙语', 'Spanish'],
  ['pt', '葡萄牙语', 'Portuguese'],
  ['pt-BR', '葡萄牙语（巴西）', 'Portuguese (Brazil)'],
  ['ru', '俄语', 'Russian'],
  ['ar', '阿拉伯语', 'Arabic'],
  ['hi', '印地语', 'Hindi'],
  ['id', '印尼语', 'Indonesian'],
  ['vi', '越南语', 'Vietnamese'],
  ['th', '泰语', 'Thai'],
  ['it', '意大利语', 'Italian'],
]

export interface HreflangRow {
  lang: string
  url: string
}

export interface HreflangForm {
  rows: HreflangRow[]
  includeXDefault: boolean
  /** The chosen x-default address, kept as text even when its row changes later. */
  xDefaultTarget: string
}

export function newHreflangForm(): HreflangForm {
  return {
    rows: [
      { lang: 'zh-CN', url: '' },
      { lang: 'en', url: '' },
    ],
    includeXDefault: true,
    xDefaultTarget: '',
  }
}

/** Rows with a language and a non-blank address, in order. */
export function validHreflangRows(rows: HreflangRow[]): HreflangRow[] {
  return rows.filter((row) => row.lang !== '' && row.url.trim() !== '')
}

const tag = (lang: string, href: string) =>
  `<link rel="alternate" hreflang="${escapeAttribute(lang)}" href="${escapeAttribute(href)}" />`

/** One tag per valid row (and x-default); empty with fewer than two valid rows. */
export function hreflangMarkup(form: HreflangForm): string {
  const rows = validHreflangRows(form.rows)
  if (rows.length < 2) return ''
  const lines = rows.map((row) => tag(row.lang, row.url.trim()))
  if (form.includeXDefault) lines.push(tag('x-default', form.xDefaultTarget || rows[0].url.trim()))
  return lines.join('\n')
}

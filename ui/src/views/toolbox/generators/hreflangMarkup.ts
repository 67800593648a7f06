// hreflang link tags for the language versions of one page.

/** The versions offered, each with its name in Chinese as the tool shows it. */
export const HREFLANG_LANGUAGES: ReadonlyArray<readonly [string, string]> = [
  ['zh-CN', '简体中文'],
  ['zh-TW', '繁体中文（台湾）'],
  ['zh-HK', '繁体中文（香港）'],
  ['en', '英语'],
  ['en-US', '英语（美国）'],
  ['en-GB', '英语（英国）'],
  ['ja', '日语'],
  ['ko', '韩语'],
  ['de', '德语'],
  ['fr', '法语'],
  ['es', '西班牙语'],
  ['pt', '葡萄牙语'],
  ['pt-BR', '葡萄牙语（巴西）'],
  ['ru', '俄语'],
  ['ar', '阿拉伯语'],
  ['hi', '印地语'],
  ['id', '印尼语'],
  ['vi', '越南语'],
  ['th', '泰语'],
  ['it', '意大利语'],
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

const tag = (lang: string, href: string) => `<link rel="alternate" hreflang="${lang}" href="${href}" />`

/** One tag per valid row (and x-default); empty with fewer than two valid rows. */
export function hreflangMarkup(form: HreflangForm): string {
  const rows = validHreflangRows(form.rows)
  if (rows.length < 2) return ''
  const lines = rows.map((row) => tag(row.lang, row.url.trim()))
  if (form.includeXDefault) lines.push(tag('x-default', form.xDefaultTarget || rows[0].url.trim()))
  return lines.join('\n')
}

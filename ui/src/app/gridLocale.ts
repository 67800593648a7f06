// The data grids' own texts (overlays, pagination, filter menus) in the interface language. The
// grid asks for a text each time it draws one, so what it draws after a language switch is in the
// new language; a grid whose texts stay on screen (pagination) is drawn again by its view.
import { AG_GRID_LOCALE_CN } from '@ag-grid-community/locale'
import type { GetLocaleText, GetLocaleTextParams } from 'ag-grid-community'
import type { WritableComputedRef } from 'vue'
import { i18n } from './localeLoader'

// The pager joins its words as "Page 3 of 9" and "21 to 40 of 180": word for word in Chinese that
// reads "页 3 的 9", so the counts are written "页码 3 / 9" and "21 至 40 / 180".
const chinese: Record<string, string> = { ...AG_GRID_LOCALE_CN, page: '页码', of: '/' }

/** `text` with each "${variable}" replaced, in turn, by the next of `values`. */
function withVariables(text: string, values: string[] | undefined): string {
  let out = text
  for (const value of values ?? []) {
    if (!out.includes('${variable}')) break
    out = out.replace('${variable}', () => value)
  }
  return out
}

/**
 * The grid's text lookup. `own` names the texts a view words itself (already in the interface
 * language); every other text is the grid's Chinese one when the interface is Chinese, else the
 * grid's own English.
 */
export function gridLocaleText(own: (key: string) => string | undefined = () => undefined): GetLocaleText {
  return (params: GetLocaleTextParams) => {
    const mine = own(params.key)
    if (mine !== undefined) return mine
    const locale = (i18n.global.locale as unknown as WritableComputedRef<string>).value
    const text = locale === 'zh-CN' ? chinese[params.key] : undefined
    return text === undefined ? params.defaultValue : withVariables(text, params.variableValues)
  }
}

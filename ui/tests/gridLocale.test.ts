import { afterEach, describe, expect, it } from 'vitest'
import type { GetLocaleTextParams } from 'ag-grid-community'
import type { WritableComputedRef } from 'vue'
import { gridLocaleText } from '../src/app/gridLocale'
import { i18n } from '../src/app/localeLoader'

const setLocale = (code: string) => ((i18n.global.locale as unknown as WritableComputedRef<string>).value = code)
const ask = (lookup: ReturnType<typeof gridLocaleText>, key: string, defaultValue: string, variableValues?: string[]) =>
  lookup({ key, defaultValue, variableValues } as GetLocaleTextParams)

afterEach(() => setLocale('en-US'))

describe('the grids’ own texts', () => {
  it('follow the interface language at each lookup, with the view’s own texts first', () => {
    const lookup = gridLocaleText((key) => (key === 'noRowsToShow' ? 'Nothing measured' : undefined))
    expect(ask(lookup, 'loadingOoo', 'Loading...')).toBe('Loading...')
    expect(ask(lookup, 'noRowsToShow', 'No Rows To Show')).toBe('Nothing measured')
    setLocale('zh-CN')
    expect(ask(lookup, 'loadingOoo', 'Loading...')).toBe('加载中...')
    expect(ask(lookup, 'nextPage', 'Next Page')).toBe('下一页')
    expect([ask(lookup, 'page', 'Page'), ask(lookup, 'of', 'of'), ask(lookup, 'to', 'to')]).toEqual(['页码', '/', '至'])
    expect(ask(lookup, 'noRowsToShow', 'No Rows To Show')).toBe('Nothing measured')
    // Values go into the Chinese text in turn; "$&" in a value is kept as typed.
    expect(ask(lookup, 'filterSummaryInRangeValues', '(1, 2)', ['1', '$&2'])).toBe('(1, $&2)')
    // A text the Chinese table lacks stays the grid's own.
    expect(ask(lookup, 'no-such-key', 'As given')).toBe('As given')
    setLocale('en-US')
    expect(ask(lookup, 'loadingOoo', 'Loading...')).toBe('Loading...')
  })
})

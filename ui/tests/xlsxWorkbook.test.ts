import { describe, expect, it } from 'vitest'
import { CELL_TEXT_LIMIT, fitCellText } from '../src/app/xlsxWorkbook'

describe('cell text', () => {
  it('keeps texts that fit and cuts longer ones to the limit, marker included', () => {
    const fits = 'a'.repeat(CELL_TEXT_LIMIT)
    expect(fitCellText(fits, '[cut]')).toBe(fits)
    const cut = fitCellText('a'.repeat(CELL_TEXT_LIMIT + 1), '[cut]')
    expect(cut).toHaveLength(CELL_TEXT_LIMIT)
    expect(cut.endsWith('a[cut]')).toBe(true)
  })

  it('never cuts a character in half', () => {
    // An emoji (two UTF-16 units) straddles the cut: it goes whole, the cell is one unit shorter.
    const text = 'a'.repeat(CELL_TEXT_LIMIT - 6) + '😀' + 'b'.repeat(10)
    const cut = fitCellText(text, '[cut]')
    expect(cut).toBe('a'.repeat(CELL_TEXT_LIMIT - 6) + '[cut]')
    expect(cut.length).toBe(CELL_TEXT_LIMIT - 1)
  })
})

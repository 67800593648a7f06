// The program's one xlsx writer. SheetJS loads on first use and is only ever used to write.
//
// A spreadsheet cell holds at most 32,767 characters, and SheetJS refuses the whole workbook when
// one cell is longer (a scraped title or description can be). Longer texts are cut to fit and end
// with a visible marker, so the export succeeds and the reader sees what was shortened.

export type SheetRow = Record<string, string | number>

export interface Sheet {
  name: string
  /** Data rows keyed by column name; the header row comes from the first data row. */
  rows: readonly SheetRow[]
}

/** The most characters (UTF-16 code units, as spreadsheets count them) one cell may hold. */
export const CELL_TEXT_LIMIT = 32767

/** `text` cut to the cell limit, ending with `marker` when it had to be cut. */
export function fitCellText(text: string, marker: string): string {
  if (text.length <= CELL_TEXT_LIMIT) return text
  let end = CELL_TEXT_LIMIT - marker.length
  // Never split a surrogate pair: half a character would be written as garbage.
  const last = text.charCodeAt(end - 1)
  if (last >= 0xd800 && last <= 0xdbff) end -= 1
  return text.slice(0, end) + marker
}

function fitRow(row: SheetRow, marker: string): SheetRow {
  let fitted: SheetRow | null = null
  for (const [key, value] of Object.entries(row)) {
    if (typeof value !== 'string' || value.length <= CELL_TEXT_LIMIT) continue
    fitted ??= { ...row }
    fitted[key] = fitCellText(value, marker)
  }
  return fitted ?? row
}

/** The sheets as an xlsx workbook in Base64; over-long cells end with `truncatedMarker`. */
export async function workbookBase64(sheets: readonly Sheet[], truncatedMarker: string): Promise<string> {
  const XLSX = await import('xlsx')
  const book = XLSX.utils.book_new()
  for (const sheet of sheets) {
    const rows = sheet.rows.map((row) => fitRow(row, truncatedMarker))
    XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(rows), sheet.name)
  }
  return XLSX.write(book, { type: 'base64', bookType: 'xlsx' }) as string
}

// The researched results as a one-sheet workbook, written where the user chooses.
import { errorText, saveExport, showMessage } from '../../app/commandWrappers'
import type { RankResult } from '../../app/rankWrappers'
import { workbookBase64, type SheetRow } from '../../app/xlsxWorkbook'

type Translate = (key: string, values?: Record<string, unknown>) => string

const COLUMNS: ReadonlyArray<[string, (r: RankResult) => string | number]> = [
  ['rankResearch.colRank', (r) => r.rank ?? ''],
  ['rankResearch.colTitle', (r) => r.title ?? ''],
  ['rankResearch.colDesc', (r) => r.description ?? ''],
  ['rankResearch.colKeyword', (r) => r.keywords ?? ''],
  ['rankResearch.colH1', (r) => r.h1 ?? ''],
  ['rankResearch.colUrl', (r) => r.url ?? ''],
]

/** One row per result, keyed by the column headers of the current language. */
export function rankSheetRows(results: readonly RankResult[], t: Translate): SheetRow[] {
  const headers = COLUMNS.map(([key]) => t(key))
  return results.map((result) => Object.fromEntries(COLUMNS.map(([, cell], i) => [headers[i], cell(result)])))
}

/** Today in UTC as YYYY-MM-DD. */
export function utcDate(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10)
}

/** Asks where to save and writes the workbook; a failure is reported and never thrown. */
export async function exportRankResults(results: readonly RankResult[], t: Translate): Promise<void> {
  try {
    const sheet = t('rankResearch.sheetName')
    const content = await workbookBase64([{ name: sheet, rows: rankSheetRows(results, t) }], t('common.cellTruncated'))
    await saveExport(content, {
      defaultPath: `${sheet}_${utcDate()}.xlsx`,
      filter: { name: 'Excel', extensions: ['xlsx'] },
      encoding: 'base64',
    })
  } catch (err) {
    console.error(t('rankResearch.exportFailed'), err)
    await showMessage(`${t('rankResearch.exportFailed')}: ${errorText(err)}`, { kind: 'error' }).catch(() => {})
  }
}

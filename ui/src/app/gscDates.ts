// The date ranges of the Search Console queries: the named presets, the period before a range,
// and the "YYYY-MM-DD" form the service reads. Calendar dates are the user's local ones.

export const GSC_DATE_PRESETS = [
  'Today',
  'Yesterday',
  'Last 7 days',
  'Last 30 days',
  'Last 90 days',
  'Last month',
  'This month',
  'Last 3 months',
  'This year',
  'Last year',
] as const

export type DatePreset = (typeof GSC_DATE_PRESETS)[number]

const PRESET_KEYS: Readonly<Record<DatePreset, string>> = {
  Today: 'today',
  Yesterday: 'yesterday',
  'Last 7 days': 'last7Days',
  'Last 30 days': 'last30Days',
  'Last 90 days': 'last90Days',
  'Last month': 'lastMonth',
  'This month': 'thisMonth',
  'Last 3 months': 'last3Months',
  'This year': 'thisYear',
  'Last year': 'lastYear',
}

/** The locale key of a preset's label, in the group "searchConsole.preset". */
export function presetLabelKey(preset: string): string {
  return `searchConsole.preset.${PRESET_KEYS[preset as DatePreset] ?? 'last30Days'}`
}

export interface DateRange {
  startDate: string
  endDate: string
}

export function gsc_date_presets(): DatePreset[] {
  return [...GSC_DATE_PRESETS]
}

const pad = (n: number) => String(n).padStart(2, '0')

/** A local calendar date as "YYYY-MM-DD". */
export function formatDate(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`
}

/** The local date `days` before `date` (negative: after). */
export function daysBefore(date: Date, days: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() - days)
}

/** The start and end date of a preset; an unknown name counts as "Last 30 days". */
export function gsc_preset_range(preset: string, now: Date = new Date()): DateRange {
  const y = now.getFullYear()
  const m = now.getMonth()
  const today = new Date(y, m, now.getDate())
  const range = (start: Date, end: Date = today) => ({ startDate: formatDate(start), endDate: formatDate(end) })
  switch (preset) {
    case 'Today':
      return range(today)
    case 'Yesterday':
      return range(daysBefore(today, 1), daysBefore(today, 1))
    case 'Last 7 days':
      return range(daysBefore(today, 7))
    case 'Last 90 days':
      return range(daysBefore(today, 90))
    case 'Last month':
      return range(new Date(y, m - 1, 1), new Date(y, m, 0))
    case 'This month':
      return range(new Date(y, m, 1))
    case 'Last 3 months':
      return range(new Date(y, m - 3, 1))
    case 'This year':
      return range(new Date(y, 0, 1))
    case 'Last year':
      return range(new Date(y - 1, 0, 1), new Date(y - 1, 11, 31))
    default:
      return range(daysBefore(today, 30))
  }
}

const DAY_MS = 86400000

// Calendar arithmetic on the dates themselves (UTC midnight), so no clock change gets in the way.
function toDay(text: string): number {
  const [y, m, d] = text.split('-').map(Number)
  return Date.UTC(y, m - 1, d) / DAY_MS
}

function fromDay(day: number): string {
  const date = new Date(day * DAY_MS)
  return `${date.getUTCFullYear()}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`
}

/** The period of equal length that ends the day before `startDate`. */
export function gsc_previous_period(startDate: string, endDate: string): DateRange {
  const start = toDay(startDate)
  const length = toDay(endDate) - start + 1
  return { startDate: fromDay(start - length), endDate: fromDay(start - 1) }
}

// Numbers as the Search Console views show them, in the interface language's number format. A
// figure that does not exist (null: a row missing from one period) shows as "—".
import { i18n } from '../../app/localeLoader'

function absent(value: unknown): string {
  return value === null || value === undefined ? '—' : String(value)
}

function locale(): string {
  return String(i18n.global.locale.value)
}

/** A whole number with grouping ("12,345"). */
export function count(value: unknown): string {
  return typeof value === 'number' && Number.isFinite(value) ? value.toLocaleString(locale()) : absent(value)
}

/** A number with `digits` decimals, without grouping. */
export function plainNumber(value: unknown, digits: number): string {
  return typeof value === 'number' && Number.isFinite(value) ? value.toFixed(digits) : absent(value)
}

/** A fraction as a percentage with two decimals ("12.34%"). */
export function percent(value: unknown): string {
  return typeof value === 'number' && Number.isFinite(value) ? `${(value * 100).toFixed(2)}%` : absent(value)
}

// The fields of the sitemap dialog and the options they give the crawl view's sitemap export.
import type { SitemapOptions } from './exportHooks'

export const CHANGE_FREQUENCIES = ['daily', 'weekly', 'monthly'] as const
export type ChangeFrequency = (typeof CHANGE_FREQUENCIES)[number]

export type PageClass = 'home' | 'article' | 'cat' | 'pager'

export const DEFAULT_PRIORITIES: Readonly<Record<PageClass, number>> = { home: 1.0, article: 0.8, cat: 0.6, pager: 0.4 }

/** Through the last row of the table. */
export const LAST_ROW = 999999

export interface SitemapFields {
  /** Row numbers as the number fields hold them ('' when a field was emptied). */
  start: number | ''
  end: number | ''
  /** A local date-time field's value: "YYYY-MM-DDTHH:mm:ss" (seconds may be missing). */
  lastmod: string
  changefreq: ChangeFrequency
  priorities: Record<PageClass, string>
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0')

/** A moment as a local date-time field writes it, to the second. */
export function toLocalDateTimeField(date: Date): string {
  return (
    `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` +
    `T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`
  )
}

/** What every opening of the dialog shows. */
export function defaultSitemapFields(now: Date = new Date()): SitemapFields {
  return {
    start: 1,
    end: LAST_ROW,
    lastmod: toLocalDateTimeField(now),
    changefreq: 'daily',
    priorities: {
      home: DEFAULT_PRIORITIES.home.toFixed(1),
      article: DEFAULT_PRIORITIES.article.toFixed(1),
      cat: DEFAULT_PRIORITIES.cat.toFixed(1),
      pager: DEFAULT_PRIORITIES.pager.toFixed(1),
    },
  }
}

/**
 * A priority field's text as a number from 0 to 1 with one decimal, halves upward. The text is
 * read as a decimal number, so an empty or blank field is 0; text that is no number gives the
 * page class's default.
 */
export function parsePriority(text: string, fallback: number): number {
  const value = Number(text)
  if (Number.isNaN(value)) return fallback
  const clamped = Math.min(1, Math.max(0, value))
  // The epsilon keeps binary fractions such as 0.85 (stored as 0.8499…) rounding upward.
  return Math.round(clamped * 10 + 1e-9) / 10
}

const LOCAL_DATE_TIME = /^(\d{4,})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$/

/** A moment in UTC as the sitemap writes it: "YYYY-MM-DDTHH:mm:ss+00:00". */
export function toUtcLastmod(date: Date): string {
  return `${date.toISOString().slice(0, 19)}+00:00`
}

/**
 * The lastmod of the sitemap: the field's local date-time (fractional seconds dropped) in UTC;
 * an empty field gives the current moment.
 */
export function lastmodFromField(field: string, now: Date = new Date()): string {
  const match = LOCAL_DATE_TIME.exec(field.trim())
  if (!match) return toUtcLastmod(now)
  const [, y, mo, d, h, mi, s] = match
  const local = new Date(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s ?? 0))
  return Number.isNaN(local.getTime()) ? toUtcLastmod(now) : toUtcLastmod(local)
}

/** An emptied row field takes its default: the first row, or through the last row. */
function rowNumber(value: number | '', fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback
}

export function buildSitemapOptions(fields: SitemapFields, now: Date = new Date()): SitemapOptions {
  return {
    start: rowNumber(fields.start, 1),
    end: rowNumber(fields.end, LAST_ROW),
    lastmod: lastmodFromField(fields.lastmod, now),
    changefreq: fields.changefreq,
    priorities: {
      home: parsePriority(fields.priorities.home, DEFAULT_PRIORITIES.home),
      article: parsePriority(fields.priorities.article, DEFAULT_PRIORITIES.article),
      cat: parsePriority(fields.priorities.cat, DEFAULT_PRIORITIES.cat),
      pager: parsePriority(fields.priorities.pager, DEFAULT_PRIORITIES.pager),
    },
  }
}

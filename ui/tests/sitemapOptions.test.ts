import { afterAll, describe, expect, it } from 'vitest'
import {
  buildSitemapOptions,
  defaultSitemapFields,
  lastmodFromField,
  parsePriority,
} from '../src/app/sitemapOptions'

// Shanghai has no daylight saving time, so every local time below is exactly UTC+8.
const originalZone = process.env.TZ
process.env.TZ = 'Asia/Shanghai'
afterAll(() => {
  if (originalZone === undefined) delete process.env.TZ
  else process.env.TZ = originalZone
})

describe('sitemap priorities', () => {
  it.each([
    ['0.85', 0.8, 0.9],
    ['0.84', 0.8, 0.8],
    ['0.15', 0.8, 0.2],
    ['7', 0.8, 1.0],
    ['-3', 0.8, 0.0],
    ['', 0.8, 0.0],
    ['   ', 0.6, 0.0],
    [' 0.5 ', 0.6, 0.5],
    ['abc', 0.6, 0.6],
    ['1,5', 0.4, 0.4],
    ['1.0', 0.4, 1.0],
  ])('%j (default %d) gives %d', (text, fallback, expected) => {
    expect(parsePriority(text, fallback)).toBe(expected)
  })
})

describe('sitemap lastmod', () => {
  const now = new Date(Date.UTC(2026, 4, 6, 1, 2, 3))

  it.each([
    ['2026-03-01T08:30:15', '2026-03-01T00:30:15+00:00'],
    ['2026-03-01T08:30:15.789', '2026-03-01T00:30:15+00:00'],
    ['2026-03-01T08:30', '2026-03-01T00:30:00+00:00'],
    ['2026-01-01T03:00:00', '2025-12-31T19:00:00+00:00'],
    ['', '2026-05-06T01:02:03+00:00'],
  ])('local %j is %s in UTC', (field, expected) => {
    expect(lastmodFromField(field, now)).toBe(expected)
  })
})

describe('sitemap options', () => {
  it('start from the defaults of the dialog, lastmod the local moment of opening', () => {
    const fields = defaultSitemapFields(new Date(2026, 0, 2, 3, 4, 5))
    expect(fields).toEqual({
      start: 1,
      end: 999999,
      lastmod: '2026-01-02T03:04:05',
      changefreq: 'daily',
      priorities: { home: '1.0', article: '0.8', cat: '0.6', pager: '0.4' },
    })
    expect(buildSitemapOptions(fields)).toEqual({
      start: 1,
      end: 999999,
      lastmod: '2026-01-01T19:04:05+00:00',
      changefreq: 'daily',
      priorities: { home: 1, article: 0.8, cat: 0.6, pager: 0.4 },
    })
  })

  it('take the rows and frequency as entered; an emptied row field falls back to its default', () => {
    const fields = defaultSitemapFields()
    Object.assign(fields, { start: 3, end: '', changefreq: 'monthly' })
    fields.priorities.cat = ''
    const options = buildSitemapOptions(fields)
    expect(options).toMatchObject({ start: 3, end: 999999, changefreq: 'monthly' })
    expect(options.priorities.cat).toBe(0)
  })
})

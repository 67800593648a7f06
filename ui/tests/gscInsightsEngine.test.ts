// The insights engine's three diagnoses on small tables of rows.
import { beforeEach, describe, expect, it } from 'vitest'
import {
  gsc_cannibalization,
  gsc_drop_diagnosis,
  gsc_expected_ctr,
  gsc_quick_wins,
  gsc_short_path,
  setInsightsTranslator,
  wholeShares,
} from '../src/views/search-console/gscInsightsEngine'
import type { ComparedRow, GscRow } from '../src/app/gscClient'

beforeEach(() => setInsightsTranslator((key, values) => (values ? `${key} ${JSON.stringify(values)}` : key)))

const row = (query: string, page: string, clicks: number, impressions: number, position: number, ctr = 0): GscRow => ({
  query,
  page,
  clicks,
  impressions,
  position,
  ctr,
})

describe('cannibalisation', () => {
  it('rates competing pages of one query by click share and rank distance', () => {
    const cases: Array<{ rows: GscRow[]; severity: string; reason: string; shares: number[] }> = [
      {
        rows: [row('shoes', '/a', 6, 30, 3), row('shoes', '/b', 4, 25, 9.5)],
        severity: 'medium',
        reason: 'insights.cann.reasonCompeting {"pages":2}',
        shares: [60, 40],
      },
      {
        rows: [row('shoes', '/a', 5, 30, 3), row('shoes', '/b', 4, 25, 4)],
        severity: 'medium',
        reason: 'insights.cann.reasonClickShare {"share":56,"pages":2}',
        shares: [56, 44],
      },
      {
        rows: [row('shoes', '/b', 5, 30, 4), row('shoes', '/a', 6, 25, 3)],
        severity: 'high',
        reason: 'insights.cann.reasonClickShare {"share":55,"pages":2}',
        shares: [55, 45],
      },
      {
        rows: [row('shoes', '/a', 80, 300, 2), row('shoes', '/b', 5, 40, 3.25)],
        severity: 'medium',
        reason: 'insights.cann.reasonRankEat {"diff":"1.3"}',
        shares: [94, 6],
      },
      {
        rows: [row('shoes', '/a', 80, 300, 2), row('shoes', '/b', 5, 40, 30)],
        severity: 'low',
        reason: 'insights.cann.reasonCompeting {"pages":2}',
        shares: [94, 6],
      },
    ]
    for (const c of cases) {
      const [only, ...rest] = gsc_cannibalization(c.rows, 20)
      expect(only.pages.reduce((sum, p) => sum + p.clickShare, 0)).toBe(100)
      expect(rest).toEqual([])
      expect(only.severity).toBe(c.severity)
      expect(only.reason).toBe(c.reason)
      expect(only.pages.map((p) => p.clickShare)).toEqual(c.shares)
      expect(only.totalImpressions).toBe(c.rows.reduce((s, r) => s + r.impressions, 0))
    }
    const high = gsc_cannibalization(cases[2].rows, 20)[0]
    expect(high.pages[0].page).toBe('/a')
    expect(high.suggestion).toBe('insights.cann.suggHigh {"url":"/a"}')
  })

  it('keeps only pages with enough impressions and sorts the cases', () => {
    // The second page has 5 of 100 impressions (5 %) and fewer than the minimum: no case.
    expect(gsc_cannibalization([row('q', '/a', 1, 95, 1), row('q', '/b', 1, 5, 2)], 20)).toEqual([])
    // 10 % of the query's impressions is enough even below the minimum.
    expect(gsc_cannibalization([row('q', '/a', 1, 90, 1), row('q', '/b', 1, 10, 2)], 20)).toHaveLength(1)
    const cases = gsc_cannibalization([
      row('low', '/a', 80, 300, 2), row('low', '/b', 5, 40, 30),
      row('', '/x', 1, 100, 1), row('', '/y', 1, 100, 1),
      row('med', '/a', 6, 30, 3), row('med', '/b', 4, 25, 9.5),
      row('high', '/a', 6, 25, 3), row('high', '/b', 5, 30, 4),
      row('med2', '/a', 60, 300, 3), row('med2', '/b', 40, 250, 9.5),
    ])
    expect(cases.map((c) => c.query)).toEqual(['high', 'med2', 'med', 'low'])
  })
})

describe('quick wins', () => {
  it('finds queries just off the top or with a weak click-through rate', () => {
    const wins = gsc_quick_wins(
      [
        row('edge', '/a', 10, 500, 5, 0.02),
        row('second', '/b', 1, 1000, 12, 0.001),
        row('weak', '/c', 70, 1000, 2, 0.07),
        row('between', '/d', 1, 1000, 3.5, 0),
        row('deep', '/e', 0, 1000, 25, 0),
        row('small', '/f', 3, 60, 14, 0.05),
        row('few', '/g', 0, 49, 5, 0),
        row('', '/h', 0, 900, 5, 0),
        row('fine', '/i', 300, 1000, 1, 0.3),
      ],
      50,
    )
    expect(wins.map((w) => [w.query, w.type, w.potentialClicks])).toEqual([
      ['second', 'page2', 98],
      ['edge', 'page1-edge', 40],
      ['weak', 'low-ctr', 29],
    ])
    expect(wins[2]).toMatchObject({ expectedCtr: 0.099, typeText: 'insights.qw.lowCtr', suggestion: 'insights.qw.suggLowCtr' })
  })

  it('rates positions on the expected click-through curve', () => {
    const cases: Array<[number, number]> = [[1, 0.284], [2.4, 0.152], [2.5, 0.099], [10, 0.016], [0, 0.01], [20.4, 0.01], [21, 0.005]]
    for (const [position, ctr] of cases) expect(gsc_expected_ctr(position), String(position)).toBe(ctr)
  })
})

describe('click shares', () => {
  it('shows whole shares that add up to 100', () => {
    expect(wholeShares([7, 7, 7])).toEqual([34, 33, 33])
    expect(wholeShares([1, 1, 1, 1, 1, 1])).toEqual([17, 17, 17, 17, 16, 16])
    expect(wholeShares([0, 0])).toEqual([0, 0])
    const [only] = gsc_cannibalization([row('q', '/a', 7, 50, 3), row('q', '/b', 7, 50, 4), row('q', '/c', 7, 50, 5)], 20)
    expect(only.pages.map((p) => p.clickShare)).toEqual([34, 33, 33])
  })
})

describe('click drops', () => {
  const compared = (name: string, clicks: number, a: number, s: number, i: number, e = 0): ComparedRow => ({
    query: name,
    clicks,
    impressions: 100,
    ctr: 0.1,
    position: 5,
    clicksDiff: a,
    impressionsDiff: s,
    ctrDiff: e,
    positionDiff: i,
    presence: 'both',
  })
  // A query of the previous period that has no row in the current one.
  const vanished = (name: string, clicksBefore: number, impressionsBefore: number): ComparedRow => ({
    query: name,
    clicks: 0,
    impressions: 0,
    ctr: null,
    position: null,
    clicksDiff: -clicksBefore,
    impressionsDiff: -impressionsBefore,
    ctrDiff: null,
    positionDiff: null,
    presence: 'gone',
  })

  it('names the first cause that fits', () => {
    const cases: Array<[ComparedRow, string]> = [
      [compared('gone', 0, -10, -50, 6), 'gone'],
      [compared('demand', 5, -10, -100, 0.5), 'demand'],
      [compared('mixed', 5, -10, -60, 2), 'mixed'],
      [compared('position', 5, -10, -40, 2), 'position'],
      [compared('ctr', 5, -10, 0, 0.5, -0.02), 'ctr'],
    ]
    const result = gsc_drop_diagnosis(cases.map(([r]) => r), 'query')
    for (const [r, cause] of cases) expect(result.drops.find((d) => d.name === r.query)?.cause, r.query as string).toBe(cause)
    expect(result.drops.find((d) => d.cause === 'position')?.causeText).toBe('insights.drop.rankDrop {"diff":"2.0"}')
  })

  it('lists drops and gains, sums all changes and names the commonest cause', () => {
    const result = gsc_drop_diagnosis(
      [
        compared('a', 5, -3, -100, 0),
        compared('b', 5, -9, -40, 2),
        compared('c', 5, -1, -40, 2),
        compared('d', 5, -2, -100, 0),
        compared('up', 9, 7, 10, -1),
        compared('', 0, -50, 0, 0),
      ],
      'query',
      3,
    )
    expect(result.drops.map((d) => d.name)).toEqual(['b', 'a', 'd'])
    expect(result.gains.map((d) => d.name)).toEqual(['up'])
    expect(result.summary).toEqual({
      totalClicksDiff: -8,
      dropCount: 3,
      gainCount: 1,
      mainCauseId: 'demand',
      mainCause: 'insights.drop.demand',
    })
    const tie = gsc_drop_diagnosis([compared('x', 5, -9, -40, 2), compared('y', 5, -3, -100, 0)], 'query')
    expect(tie.summary.mainCause).toBe('insights.drop.rankDropped')
    expect(gsc_drop_diagnosis([], 'query').summary).toMatchObject({ mainCauseId: null, mainCause: 'insights.drop.noDrop' })
  })

  it('lists the queries that vanished, counts them in the total and groups rank drops by cause', () => {
    const result = gsc_drop_diagnosis(
      [
        compared('running shoes', 120, -40, 300, 2.4),
        compared('trail shoes', 30, -12, 80, 3.1),
        compared('shoe sizes', 8, -5, 10, 1.6),
        compared('insoles', 50, -9, -200, 0.2),
        compared('laces', 20, -4, -90, 0.4),
        compared('socks', 60, 25, 100, -0.5),
        vanished('winter boots', 350, 4200),
        vanished('boot wax', 15, 300),
      ],
      'query',
    )
    expect(result.drops.map((d) => [d.name, d.clicksDiff, d.cause])).toEqual([
      ['winter boots', -350, 'gone'],
      ['running shoes', -40, 'position'],
      ['boot wax', -15, 'gone'],
      ['trail shoes', -12, 'position'],
      ['insoles', -9, 'demand'],
      ['shoe sizes', -5, 'position'],
      ['laces', -4, 'demand'],
    ])
    expect(result.drops[0]).toMatchObject({ clicks: 0, position: null, positionDiff: null, causeText: 'insights.drop.gone' })
    // Three rank drops, each with its own number in its text, outnumber two gone and two demand.
    expect(result.summary).toMatchObject({
      totalClicksDiff: -40 - 12 - 5 - 9 - 4 + 25 - 350 - 15,
      dropCount: 7,
      gainCount: 1,
      mainCauseId: 'position',
      mainCause: 'insights.drop.rankDropped',
    })
  })
})

describe('short paths', () => {
  it('shows path and query, cut to the maximum', () => {
    expect(gsc_short_path('https://example.com')).toBe('/')
    expect(gsc_short_path('https://example.com/a/b?x=1#f')).toBe('/a/b?x=1')
    expect(gsc_short_path('https://example.com/' + 'a'.repeat(70), 10)).toBe('/aaaaaaaaa…')
    expect(gsc_short_path('not a url at all', 5)).toBe('not a…')
  })
})

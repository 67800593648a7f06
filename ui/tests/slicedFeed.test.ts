import { describe, expect, it } from 'vitest'
import { createSlicedFeed, FILLING_SLICE, SLICE_ROWS, type NextFrame } from '../src/views/crawl/slicedFeed'

/** A table that keeps what it is given, and frames run by hand. */
function table() {
  let frames: Array<() => void> = []
  const nextFrame: NextFrame = (run) => {
    frames.push(run)
    return () => (frames = frames.filter((f) => f !== run))
  }
  const rows: number[] = []
  const slices: number[] = []
  const apply = (slice: number[]) => {
    slices.push(slice.length)
    rows.push(...slice)
  }
  const runFrames = (limit = 1000) => {
    for (let i = 0; i < limit && frames.length > 0; i++) {
      const due = frames
      frames = []
      for (const run of due) run()
    }
  }
  // The table's view shows 12 rows.
  return { rows, slices, apply, nextFrame, runFrames, filling: () => rows.length < 12, pendingFrames: () => frames.length }
}

const range = (from: number, n: number) => Array.from({ length: n }, (_, i) => from + i)

describe('rows fed to the table in slices', () => {
  it('gives every row in order and once, one bounded slice per frame, small ones while the table fills its view', () => {
    const t = table()
    const feed = createSlicedFeed<number>(t.apply, t.filling, t.nextFrame)
    feed.push(range(0, 900))
    feed.push(range(900, 100))
    expect(t.slices).toEqual([])
    expect(feed.waiting()).toBe(1000)
    t.runFrames(3)
    expect(t.slices).toEqual([FILLING_SLICE, FILLING_SLICE, FILLING_SLICE])
    // Rows pushed while others wait go behind them.
    feed.push(range(1000, 30))
    t.runFrames()
    expect(t.rows).toEqual(range(0, 1030))
    expect(t.slices).toEqual([5, 5, 5, SLICE_ROWS, SLICE_ROWS, 215])
    expect(feed.waiting()).toBe(0)
    expect(t.pendingFrames()).toBe(0)
  })

  it('clears a backlog in a few frames when rows pile up faster than frames come', () => {
    const t = table()
    const feed = createSlicedFeed<number>(t.apply, t.filling, t.nextFrame)
    feed.push(range(0, 15))
    t.runFrames()
    feed.push(range(15, 20000))
    t.runFrames()
    expect(t.rows).toEqual(range(0, 20015))
    expect(t.slices.length).toBeLessThanOrEqual(16)
  })

  it('drops waiting rows on clear; rows pushed later still all arrive, small slices again until the view is full', () => {
    const t = table()
    const feed = createSlicedFeed<number>(t.apply, t.filling, t.nextFrame)
    feed.push(range(0, 1000))
    t.runFrames(2)
    feed.clear()
    t.rows.length = 0
    expect(feed.waiting()).toBe(0)
    expect(t.pendingFrames()).toBe(0)
    feed.push(range(5000, 50))
    t.runFrames()
    expect(t.rows).toEqual(range(5000, 50))
    expect(t.slices.slice(-4)).toEqual([5, 5, 5, 35])
  })

  it('goes on after a slice the table failed to take', () => {
    const t = table()
    let failOnce = true
    const feed = createSlicedFeed<number>((slice) => {
      if (failOnce) {
        failOnce = false
        throw new Error('table gone')
      }
      t.apply(slice)
    }, () => false, t.nextFrame)
    feed.push(range(0, 1000))
    expect(() => t.runFrames(1)).toThrow('table gone')
    t.runFrames()
    expect(t.rows).toEqual(range(SLICE_ROWS, 1000 - SLICE_ROWS))
  })
})

import { describe, expect, it } from 'vitest'
import { createSlicedFeed, FILLING_SLICE, REST_FACTOR, SLICE_ROWS, type NextFrame } from '../src/views/crawl/slicedFeed'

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

  it('rests after a costly slice in proportion to its cost, and the rows pushed meanwhile go in together', () => {
    // A table whose every slice costs 1 ms per 1,000 rows it already holds, on a clock run by hand.
    let clock = 0
    const held: number[] = []
    const slices: number[] = []
    const spans: Array<{ start: number; cost: number }> = []
    const apply = (slice: number[]) => {
      const cost = held.length / 1000
      spans.push({ start: clock, cost })
      clock += cost
      held.push(...slice)
      slices.push(slice.length)
    }
    // A frame comes 16 ms after the rest asked for.
    let pending: { run: () => void; dueAt: number } | null = null
    const nextFrame: NextFrame = (run, afterMs = 0) => {
      pending = { run, dueAt: clock + afterMs + 16 }
      return () => (pending = null)
    }
    const runDue = (drain: boolean) => {
      while (pending && (drain || clock >= pending.dueAt)) {
        const due = pending
        pending = null
        clock = Math.max(clock, due.dueAt)
        due.run()
      }
    }
    const feed = createSlicedFeed<number>(apply, () => held.length < 12, nextFrame, () => clock)
    feed.push(range(0, 200_000))
    runDue(true)
    expect(held.length).toBe(200_000)
    // A crawl's rows keep coming, 30 a delivery, one delivery each 25 ms.
    let next = 200_000
    slices.length = 0
    spans.length = 0
    for (let tick = 0; tick < 400; tick++) {
      feed.push(range(next, 30))
      next += 30
      clock += 25
      runDue(false)
    }
    runDue(true)
    expect(held).toEqual(range(0, next))
    // Each slice now costs about 200 ms and the next begins no sooner than three times that after
    // it, so the 400 deliveries go in a few large slices rather than one slice each.
    for (let i = 1; i < spans.length; i++)
      expect(spans[i].start - spans[i - 1].start).toBeGreaterThanOrEqual((1 + REST_FACTOR) * spans[i - 1].cost)
    expect(slices.length).toBeLessThan(25)
  })
})


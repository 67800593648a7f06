// Rows for a table that draws what it is given at once: the rows wait in a queue and go in one
// slice per frame. While the table is still filling its view every row it takes is drawn, cell
// by cell, so those slices are a few rows; rows past the view cost little, and later slices are
// bounded, growing only when rows pile up faster than the frames take them, so the table never
// falls more than a few frames behind. A table holding many rows pays for each slice in
// proportion to all it holds (a grid of 200,000 rows spends about a tenth of a second on any
// slice, whatever its size), so after a costly slice the feed rests in proportion to its cost:
// the table never takes more than a quarter of the page's time, and the rows of the rest go in
// together instead of a few at a time.

/** Rows of a slice while the table is filling its view. */
export const FILLING_SLICE = 5
/** Rows of a later slice, unless more than BACKLOG_FRAMES of them wait. */
export const SLICE_ROWS = 400
/** A backlog is cleared in about this many frames. */
export const BACKLOG_FRAMES = 4
/** The frame callback a hidden or throttled window may not run: a timer stands in after this. */
export const FRAME_FALLBACK_MS = 50
/** After a slice that took `d` ms the next one waits `REST_FACTOR × d` ms. */
export const REST_FACTOR = 3

export interface SlicedFeed<T> {
  /** Queues rows behind those still waiting. */
  push(rows: readonly T[]): void
  /** Drops every waiting row: the table is about to be given a whole new set. */
  clear(): void
  /** Rows queued and not yet given to the table. */
  waiting(): number
  /** Stops the frames; waiting rows stay queued. */
  dispose(): void
}

/** Runs `run` at the first frame after `afterMs` ms (0: the next frame); returns what cancels it. */
export type NextFrame = (run: () => void, afterMs?: number) => () => void

export const nextBrowserFrame: NextFrame = (run, afterMs = 0) => {
  let done = false
  let frame = 0
  let timer: ReturnType<typeof setTimeout> | undefined
  const once = () => {
    if (done) return
    done = true
    cancelAnimationFrame(frame)
    clearTimeout(timer)
    run()
  }
  const arm = () => {
    frame = requestAnimationFrame(once)
    timer = setTimeout(once, FRAME_FALLBACK_MS)
  }
  const rest = afterMs > 0 ? setTimeout(arm, afterMs) : undefined
  if (rest === undefined) arm()
  return () => {
    done = true
    clearTimeout(rest)
    cancelAnimationFrame(frame)
    clearTimeout(timer)
  }
}

/** Feeds `apply` the pushed rows in order, one slice per frame; `filling` says the table draws
 * every row it holds (its view is not full yet). */
export function createSlicedFeed<T>(
  apply: (slice: T[]) => void,
  filling: () => boolean,
  nextFrame: NextFrame = nextBrowserFrame,
  now: () => number = () => performance.now(),
): SlicedFeed<T> {
  let queue: T[] = []
  let head = 0
  let cancelFrame: (() => void) | null = null
  // No slice before this time (the clock of `now`).
  let restUntil = 0

  const waiting = () => queue.length - head
  const schedule = () => {
    cancelFrame = nextFrame(step, Math.max(0, restUntil - now()))
  }

  function step(): void {
    cancelFrame = null
    const size = filling() ? FILLING_SLICE : Math.max(SLICE_ROWS, Math.ceil(waiting() / BACKLOG_FRAMES))
    const end = Math.min(queue.length, head + size)
    const slice = queue.slice(head, end)
    head = end
    // The rows given away leave the queue once they are many, or all of it at its end.
    if (head === queue.length || head > 4096) {
      queue = queue.slice(head)
      head = 0
    }
    const started = now()
    try {
      apply(slice)
    } finally {
      const took = now() - started
      restUntil = filling() ? 0 : started + took * (1 + REST_FACTOR)
      if (waiting() > 0) schedule()
    }
  }

  return {
    push(rows) {
      if (rows.length === 0) return
      for (const row of rows) queue.push(row)
      if (!cancelFrame) schedule()
    },
    clear() {
      cancelFrame?.()
      cancelFrame = null
      queue = []
      head = 0
      restUntil = 0
    },
    waiting,
    dispose() {
      cancelFrame?.()
      cancelFrame = null
    },
  }
}

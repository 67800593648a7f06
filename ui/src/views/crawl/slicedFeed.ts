// Rows for a table that draws what it is given at once: the rows wait in a queue and go in one
// slice per frame. While the table is still filling its view every row it takes is drawn, cell
// by cell, so those slices are a few rows; rows past the view cost little, and later slices are
// bounded, growing only when rows pile up faster than the frames take them, so the table never
// falls more than a few frames behind.

/** Rows of a slice while the table is filling its view. */
export const FILLING_SLICE = 5
/** Rows of a later slice, unless more than BACKLOG_FRAMES of them wait. */
export const SLICE_ROWS = 400
/** A backlog is cleared in about this many frames. */
export const BACKLOG_FRAMES = 4
/** The frame callback a hidden or throttled window may not run: a timer stands in after this. */
export const FRAME_FALLBACK_MS = 50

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

/** Runs `run` at the next frame; returns what cancels it. */
export type NextFrame = (run: () => void) => () => void

export const nextBrowserFrame: NextFrame = (run) => {
  let done = false
  const once = () => {
    if (done) return
    done = true
    cancelAnimationFrame(frame)
    clearTimeout(timer)
    run()
  }
  const frame = requestAnimationFrame(once)
  const timer = setTimeout(once, FRAME_FALLBACK_MS)
  return () => {
    done = true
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
): SlicedFeed<T> {
  let queue: T[] = []
  let head = 0
  let cancelFrame: (() => void) | null = null

  const waiting = () => queue.length - head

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
    try {
      apply(slice)
    } finally {
      if (waiting() > 0) cancelFrame = nextFrame(step)
    }
  }

  return {
    push(rows) {
      if (rows.length === 0) return
      for (const row of rows) queue.push(row)
      if (!cancelFrame) cancelFrame = nextFrame(step)
    },
    clear() {
      cancelFrame?.()
      cancelFrame = null
      queue = []
      head = 0
    },
    waiting,
    dispose() {
      cancelFrame?.()
      cancelFrame = null
    },
  }
}

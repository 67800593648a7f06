// One manual capture session: the visible browser window on a keyword's results, the pages taken
// from it so far, and the last failure. Each step answers whether it went through; what failed
// stays in `error` until the next step starts, so a view can show it in its own words.
import { ref, shallowRef } from 'vue'
import { errorText } from '../app/commandWrappers'
import {
  captureManualHtml,
  closeManualCapture,
  finishManualCapture,
  listenManualCaptured,
  listenManualCaptureError,
  manualNextPage,
  startManualCapture,
  type RankResult,
} from '../app/rankWrappers'
import { useEventSubscriptions } from './useEventSubscriptions'

export type CaptureStep = 'open' | 'capture' | 'nextPage' | 'finish'

/** A step that failed, or (`window`) a failure the capture window reported by itself. */
export interface CaptureFailure {
  step: CaptureStep | 'window'
  message: string
}

export interface CaptureSearch {
  keyword: string
  engine: string
  region: string
  language: string
}

/** Call in setup; `onCaptured` hears of every page the window has taken. */
export function useManualCapture(onCaptured?: (page: number, count: number) => void) {
  const busy = ref(false)
  const windowOpen = ref(false)
  const capturedPages = ref(0)
  const parsedCount = ref(0)
  const error = shallowRef<CaptureFailure | null>(null)

  function resetCounters(): void {
    capturedPages.value = 0
    parsedCount.value = 0
  }

  function fail(step: CaptureStep, err: unknown): void {
    error.value = { step, message: errorText(err) }
  }

  /**
   * Runs one step: the last failure cleared, `busy` held while it runs (a page turn does not hold
   * it), and on failure the step's error kept and `failed` answered.
   */
  async function step<T>(name: CaptureStep, work: () => Promise<T>, failed: T, holdsBusy = true): Promise<T> {
    if (holdsBusy) busy.value = true
    error.value = null
    try {
      return await work()
    } catch (err) {
      if (name === 'open') windowOpen.value = false
      fail(name, err)
      return failed
    } finally {
      if (holdsBusy) busy.value = false
    }
  }

  /** Opens (or reopens) the window on a search, with the counts at zero. */
  async function open(search: CaptureSearch): Promise<boolean> {
    if (busy.value) return false
    resetCounters()
    return step('open', async () => {
      await startManualCapture(search.keyword, search.engine, search.region, search.language)
      windowOpen.value = true
      return true
    }, false)
  }

  /** Asks the window for the page it shows; the page arrives as an event. */
  async function capture(): Promise<boolean> {
    if (!windowOpen.value || busy.value) return false
    return step('capture', async () => {
      await captureManualHtml()
      return true
    }, false)
  }

  async function nextPage(): Promise<boolean> {
    if (!windowOpen.value || busy.value) return false
    return step('nextPage', async () => {
      await manualNextPage()
      return true
    }, false, false)
  }

  /** The captured pages as ranked results, the window closed; null when nothing was finished. */
  async function finish(skipSeo: boolean): Promise<RankResult[] | null> {
    if (!windowOpen.value || busy.value || capturedPages.value < 1) return null
    return step('finish', async () => {
      const answer = await finishManualCapture(skipSeo)
      windowOpen.value = false // finishing closes the window
      resetCounters()
      return answer
    }, null)
  }

  async function close(): Promise<void> {
    if (!windowOpen.value) return
    try {
      await closeManualCapture()
    } catch {
      // The window may already be gone; either way it is no longer ours to use.
    }
    windowOpen.value = false
    resetCounters()
  }

  /** Forgets the session (the view starts over); the window itself is left as it is. */
  function reset(): void {
    windowOpen.value = false
    error.value = null
    resetCounters()
  }

  const subscribe = useEventSubscriptions()
  subscribe(
    listenManualCaptured(({ page, count }) => {
      capturedPages.value = page
      parsedCount.value = count
      onCaptured?.(page, count)
    }),
  )
  subscribe(
    listenManualCaptureError(({ message, detail }) => {
      error.value = { step: 'window', message: detail ? `${message}（${detail}）` : message }
    }),
  )

  return { busy, windowOpen, capturedPages, parsedCount, error, open, capture, nextPage, finish, close, reset }
}

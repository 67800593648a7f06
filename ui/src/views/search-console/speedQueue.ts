// The speed view's work list: pages are analysed three at a time, each start at least a second
// after the one before, and a new start retries the pages that failed.
import { markRaw, reactive } from 'vue'
import type { PsiReports } from './psiClient'

export type PageStatus = 'pending' | 'processing' | 'success' | 'failed'

export interface PageItem {
  url: string
  status: PageStatus
  /** The service's replies, kept out of reactivity (they are large and never change). */
  reports: PsiReports
  error: string
}

export const MAX_PARALLEL = 3
export const START_GAP_MS = 1000

/** The field's addresses: one per line, trimmed, blank lines dropped, "https://" added when no scheme is written. */
export function parseUrls(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '')
    .map((line) => (/^https?:\/\//i.test(line) ? line : `https://${line}`))
}

export interface SpeedQueueDeps {
  /** Both strategies' reports of one page. */
  analyse: (url: string, apiKey: string) => Promise<PsiReports>
  /** The API key as the settings hold it now. */
  apiKey: () => string
  translate: (key: string) => string
  wait?: (ms: number) => Promise<void>
  /** A page was analysed. */
  onSuccess?: (page: PageItem) => void
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export function createSpeedQueue(deps: SpeedQueueDeps) {
  const wait = deps.wait ?? sleep
  const state = reactive({ pages: [] as PageItem[], running: false, stop: false, error: '' })

  async function analysePage(page: PageItem): Promise<void> {
    page.status = 'processing'
    try {
      page.reports = markRaw(await deps.analyse(page.url, deps.apiKey()))
      page.status = 'success'
      deps.onSuccess?.(page)
    } catch (error) {
      page.status = 'failed'
      page.error = error instanceof Error && error.message ? error.message : deps.translate('speedTool.analysisFailed')
    }
  }

  async function start(text: string): Promise<void> {
    if (state.running) return
    const urls = parseUrls(text)
    if (urls.length === 0) {
      state.error = deps.translate('speedTool.emptyUrl')
      return
    }
    if (deps.apiKey().trim() === '') {
      state.error = deps.translate('speedTool.errNoKey')
      return
    }
    const known = new Set(state.pages.map((p) => p.url))
    for (const url of urls)
      if (!known.has(url)) state.pages.push({ url, status: 'pending', reports: markRaw({} as PsiReports), error: '' })
    state.running = true
    state.stop = false
    state.error = ''
    const work = state.pages.filter((p) => p.status === 'pending' || p.status === 'failed')
    const running = new Set<Promise<void>>()
    for (let i = 0; i < work.length; i++) {
      if (state.stop) break
      const page = work[i]
      if (page.status === 'failed') {
        page.error = ''
        page.status = 'pending'
      }
      const job: Promise<void> = analysePage(page).finally(() => running.delete(job))
      running.add(job)
      if (running.size >= MAX_PARALLEL) await Promise.race(running)
      if (i < work.length - 1) await wait(START_GAP_MS)
    }
    await Promise.all(running)
    state.running = false
    state.stop = false
  }

  function requestStop(): void {
    state.stop = true
  }

  function clearAll(): void {
    state.pages.splice(0)
    state.error = ''
  }

  function remove(page: PageItem): void {
    const at = state.pages.indexOf(page)
    if (at >= 0) state.pages.splice(at, 1)
  }

  return { state, start, requestStop, clearAll, remove }
}

export type SpeedQueue = ReturnType<typeof createSpeedQueue>

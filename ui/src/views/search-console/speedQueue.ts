// The speed view's work list: pages are analysed three at a time, each start at least a second
// after the one before, and a new start retries the pages that failed. A page is analysed by
// PageSpeed Insights (with an API key) and, inside the desktop window, measured in this
// computer's own browser; the local measurements run one at a time so that they do not slow
// each other down. A page succeeds when either answered.
import { markRaw, reactive } from 'vue'
import type { PagePerf } from '../../app/analysisWrappers'
import type { PsiReports } from '../../app/psiClient'

export type PageStatus = 'pending' | 'processing' | 'success' | 'failed'

export interface PageItem {
  url: string
  status: PageStatus
  /** The service's replies, kept out of reactivity (they are large and never change). */
  reports: PsiReports
  /** Why PageSpeed Insights gave no report ("" when it did or was not asked). */
  psiError: string
  /** The measurement on this computer, when there was one. */
  local: PagePerf | null
  localError: string
  /** Every failure of the page's last analysis, for its row in the list. */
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
  /** The page measured on this computer; absent outside the desktop window. */
  measure?: (url: string) => Promise<PagePerf>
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
  const state = reactive({ pages: [] as PageItem[], running: false, stop: false, error: '', notice: '' })
  let measuring: Promise<unknown> = Promise.resolve()

  const message = (error: unknown) =>
    error instanceof Error && error.message ? error.message : typeof error === 'string' && error !== '' ? error : deps.translate('speedTool.analysisFailed')

  function measureInTurn(url: string): Promise<PagePerf> {
    const turn = measuring.then(() => deps.measure!(url))
    measuring = turn.catch(() => undefined)
    return turn
  }

  async function analysePage(page: PageItem): Promise<void> {
    page.status = 'processing'
    const key = deps.apiKey().trim()
    const [psi, local] = await Promise.allSettled([
      key !== '' ? deps.analyse(page.url, key) : Promise.resolve(null),
      deps.measure ? measureInTurn(page.url) : Promise.resolve(null),
    ])
    page.reports = markRaw(psi.status === 'fulfilled' && psi.value ? psi.value : ({} as PsiReports))
    page.psiError = psi.status === 'rejected' ? message(psi.reason) : ''
    page.local = local.status === 'fulfilled' ? local.value : null
    page.localError = local.status === 'rejected' ? message(local.reason) : ''
    page.error = [page.psiError, page.localError].filter((e) => e !== '').join(' · ')
    const answered = (psi.status === 'fulfilled' && psi.value !== null) || page.local !== null
    page.status = answered ? 'success' : 'failed'
    if (answered) deps.onSuccess?.(page)
  }

  async function start(text: string): Promise<void> {
    if (state.running) return
    const urls = parseUrls(text)
    if (urls.length === 0) {
      state.error = deps.translate('speedTool.emptyUrl')
      return
    }
    // Without a key only the local measurement can run; without it (a plain browser) nothing can.
    const withoutKey = deps.apiKey().trim() === ''
    if (withoutKey && !deps.measure) {
      state.error = deps.translate('speedTool.errNoKey')
      return
    }
    const known = new Set(state.pages.map((p) => p.url))
    for (const url of urls)
      if (!known.has(url))
        state.pages.push({
          url,
          status: 'pending',
          reports: markRaw({} as PsiReports),
          psiError: '',
          local: null,
          localError: '',
          error: '',
        })
    state.running = true
    state.stop = false
    state.error = ''
    state.notice = withoutKey ? deps.translate('speedTool.localOnly') : ''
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
    state.notice = ''
  }

  function remove(page: PageItem): void {
    const at = state.pages.indexOf(page)
    if (at >= 0) state.pages.splice(at, 1)
  }

  return { state, start, requestStop, clearAll, remove }
}

export type SpeedQueue = ReturnType<typeof createSpeedQueue>

// The crawl workbench's state and what its controls do: starting, pausing and resuming crawls,
// taking in pages as they arrive, reopening stored crawls in slices, and clearing. The view only
// draws this state; the grid is reached through a small port so that rows stream into it in
// batches instead of replacing its whole row set.
import { reactive, shallowRef, triggerRef } from 'vue'
import { askConfirm, errorText, showMessage } from '../../app/commandWrappers'
import {
  clearCrawlHistory,
  crawlUrl,
  deleteCrawlTask,
  setCrawlPaused,
  type CrawlProgress,
  type CrawlUrlArgs,
  type StoredCrawlAnswer,
} from '../../app/crawlWrappers'
import {
  getCrawlHistory,
  getCrawlPageDetail,
  getCrawlTaskLinkCount,
  getCrawlTaskPagesPaged,
  getCrawlTaskSummary,
  type CrawlPageDetail,
  type CrawlTask,
  type SeoCheck,
} from '../../app/crawlHistoryWrappers'
import { appSettings } from '../../stores/settingsStore'
import { beginSeoLoad, endSeoLoad, seoRowStore, setSeoLoadDone, setSeoLoadTotal } from '../../stores/seoPanel'
import {
  AggregateSets,
  countRows,
  emptyLists,
  isSuccessStatus,
  leanRow,
  normalizeRecord,
  sameBaseUrl,
  type CrawlRow,
  type ListField,
} from './crawlRows'

type Translate = (key: string, values?: Record<string, unknown>) => string

/** What the workbench needs of its grid. */
export interface GridPort {
  /** Adds rows behind those still waiting to be shown. */
  add(rows: CrawlRow[]): void
  /** Replaces every row with a copy of the list; rows still waiting are dropped. */
  reload(rows: readonly CrawlRow[]): void
  /** The grid's row count; -1 while it is not ready. */
  rowCount(): number
  /** Rows added and not yet shown. */
  waiting(): number
}

export type ResourceTab = ListField | 'pixel'

export const GRID_FLUSH_MS = 150
export const SEO_STORE_DELAY_MS = 200
export const RESOURCE_REFRESH_MS = 800
export const HISTORY_SLICE = 2000
/** How often, and how many times, the audit and lists of a page not yet stored are asked for again. */
export const AUDIT_RETRY_MS = 300
export const AUDIT_TRIES = 40

/** The tree dialog's state; the workbench clears the focus and the expanded keys. */
export interface TreeState {
  open: boolean
  expanded: Set<string>
  focusedUrl: string
  search: string
  /** Rises with every arriving page; the open dialog follows it at most twice a second. */
  refreshRequests: number
}

const yieldToInterface = () => new Promise<void>((resolve) => setTimeout(resolve, 0))
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

const taskIdOf = (payload: unknown): number | undefined => {
  const id = payload && typeof payload === 'object' ? (payload as { task_id?: unknown }).task_id : undefined
  return typeof id === 'number' ? id : undefined
}

export function createCrawlWorkbench(t: Translate) {
  const state = reactive({
    input: '',
    loadedTaskId: -1,
    loadedBaseUrl: '',
    crawling: false,
    paused: false,
    selectedUrl: '',
    selected: null as CrawlRow | null,
    audit: [] as SeoCheck[],
    resources: emptyLists(),
    resourceTab: 'external_links' as ResourceTab,
    pages: 0,
    links: 0,
    success: 0,
    fail: 0,
    statusText: '',
    errorText: '',
    history: [] as CrawlTask[],
    historyOpen: false,
    historyLoading: false,
    historyError: '',
    /** Why the last delete of a stored crawl was refused, shown in the history panel. */
    historyActionError: '',
    /** Whether the crawl shown ran to its end: false when it stopped short (cancelled, the
     * program closed or killed), null when nobody knows (a crawl stored by an older version). */
    finished: null as boolean | null,
  })
  const tree = reactive<TreeState>({ open: false, expanded: new Set(), focusedUrl: '', search: '', refreshRequests: 0 })

  // The row list is large and grows in place: one shallow reference, triggered after each change.
  const rows = shallowRef<CrawlRow[]>([])
  let urls = new Set<string>()
  const aggregates = new AggregateSets()
  let pending: CrawlRow[] = []
  let grid: GridPort | null = null
  let loadGeneration = 0
  let crawlRun = 0
  // Off once New has abandoned the running crawl: its late pages and progress stay out of the
  // emptied view until the next crawl starts.
  let acceptingEvents = true
  // Events name their crawl's task. The view takes those of the crawl it started: a continued
  // task by its id; a new crawl by the first task id above every one known when it started
  // (task ids only grow), so the late pages of a crawl cancelled before it stay out.
  let liveTaskId: number | null = null
  let taskFloor = 0
  let knownTaskMax = 0
  // Rises with every audit shown; an audit read for an older request is dropped.
  let auditTicket = 0
  /** The row whose audit the panel shows (or is reading). */
  let auditRow: CrawlRow | null = null
  // The lists of the page whose audit is shown, read from storage with it.
  let shownLists: { url: string; lists: CrawlPageDetail['lists'] } | null = null
  let flushTimer: ReturnType<typeof setTimeout> | null = null
  let storeTimer: ReturnType<typeof setTimeout> | null = null
  let resourceTimer: ReturnType<typeof setTimeout> | null = null

  const rowsChanged = () => triggerRef(rows)

  // ---- the shared row store and the grid ----

  function passToSeoStoreLater(): void {
    if (storeTimer) clearTimeout(storeTimer)
    storeTimer = setTimeout(() => {
      storeTimer = null
      seoRowStore.rows = rows.value
    }, SEO_STORE_DELAY_MS)
  }

  function flushPending(): void {
    if (flushTimer) clearTimeout(flushTimer)
    flushTimer = null
    if (pending.length === 0) return
    const batch = pending
    pending = []
    grid?.add(batch)
    passToSeoStoreLater()
  }

  function queueForGrid(added: CrawlRow[]): void {
    if (added.length === 0) return
    pending.push(...added)
    if (!flushTimer) flushTimer = setTimeout(flushPending, GRID_FLUSH_MS)
  }

  function dropPending(): void {
    if (flushTimer) clearTimeout(flushTimer)
    flushTimer = null
    pending = []
  }

  function reloadGrid(): void {
    dropPending()
    grid?.reload(rows.value)
  }

  /** A new row list for the view; the grid and the SEO store follow. */
  function assignRows(list: CrawlRow[]): void {
    rows.value = list
    urls = new Set(list.map((r) => r.url))
    rowsChanged()
    passToSeoStoreLater()
  }

  function attachGrid(port: GridPort | null): void {
    grid = port
    if (!port) return
    // The grid starts with every row so far, those still waiting for the next flush included:
    // flushed afterwards, they would stand in it twice.
    const waited = pending.length > 0
    dropPending()
    port.reload(rows.value)
    if (waited) passToSeoStoreLater()
  }

  // ---- resource lists ----

  function refreshResources(): void {
    if (resourceTimer) clearTimeout(resourceTimer)
    resourceTimer = null
    if (rows.value.length === 0) {
      aggregates.clear()
      state.resources = emptyLists()
      return
    }
    const sel = state.selected
    if (sel && urls.has(sel.url)) {
      state.resources = listsOf(sel)
      return
    }
    state.resources = aggregates.lists()
  }

  /** A row's own lists when it keeps them, else those read with its audit (empty until then). */
  function listsOf(row: CrawlRow): Record<ListField, string[]> {
    if (Array.isArray(row.external_links)) {
      return {
        external_links: row.external_links,
        internal_links: row.internal_links ?? [],
        js_files: row.js_files ?? [],
        css_files: row.css_files ?? [],
      }
    }
    return shownLists?.url === row.url ? { ...shownLists.lists } : emptyLists()
  }

  function refreshResourcesLater(): void {
    if (!resourceTimer) resourceTimer = setTimeout(refreshResources, RESOURCE_REFRESH_MS)
  }

  function clearResources(): void {
    if (resourceTimer) clearTimeout(resourceTimer)
    resourceTimer = null
    aggregates.clear()
    state.resources = emptyLists()
  }

  function clearTreeState(): void {
    tree.focusedUrl = ''
    tree.expanded = new Set()
  }

  function clearSelection(): void {
    state.selected = null
    state.selectedUrl = ''
  }

  function noteTaskId(id: number): void {
    if (id > knownTaskMax) knownTaskMax = id
  }

  /** Whether an event of the crawl of `taskId` (absent: unnamed) belongs in the view. */
  function takesEventOf(taskId: number | undefined): boolean {
    if (!acceptingEvents) return false
    if (taskId === undefined) return true
    noteTaskId(taskId)
    if (liveTaskId === null && taskId > taskFloor) liveTaskId = taskId
    return taskId === liveTaskId
  }

  /** The stored task of the crawl running now, once its first event has named it. */
  function runningTaskId(): number | null {
    return state.crawling ? liveTaskId : null
  }

  /** The task a row of the view is stored in. */
  function taskOfRow(row: CrawlRow): number {
    if (typeof row.task_id === 'number') return row.task_id
    return liveTaskId ?? state.loadedTaskId
  }

  /**
   * Takes a row's lists into the counters and the lists of all pages; answers the row the view
   * keeps, without its lists and audit when storage holds them (the shown page reads them back
   * from there).
   */
  function takeInLists(row: CrawlRow, aggregate: boolean): CrawlRow {
    state.links += row.external_links?.length ?? 0
    if (aggregate) aggregates.add(row)
    return keepLean(row)
  }

  function keepLean(row: CrawlRow): CrawlRow {
    const taskId = taskOfRow(row)
    return taskId > 0 ? leanRow(row, taskId) : row
  }

  /** Shows the task's stored number of external links, unless the view has moved on meanwhile. */
  function readLinkCount(taskId: number, stillShown: () => boolean): void {
    getCrawlTaskLinkCount(taskId)
      .then((count) => {
        if (stillShown()) state.links = count
      })
      .catch((error) => console.warn('[UrlCrawl] link count failed:', error))
  }

  /**
   * Shows the audit of a row, and its lists when it is the selected one. Rows of a stored crawl
   * keep neither (a crawl holds thousands of them): they are read from storage, asked for again
   * while the page is on its way there.
   */
  async function showAuditOf(row: CrawlRow): Promise<void> {
    const ticket = ++auditTicket
    auditRow = row
    shownLists = null
    if (Array.isArray(row.seo_audit)) {
      state.audit = row.seo_audit
      return
    }
    state.audit = []
    const taskId = taskOfRow(row)
    if (taskId <= 0) return
    for (let attempt = 0; attempt < AUDIT_TRIES; attempt++) {
      let detail: CrawlPageDetail | null
      try {
        detail = await getCrawlPageDetail(taskId, row.url)
      } catch (error) {
        console.warn('[UrlCrawl] reading the audit failed:', error)
        return
      }
      if (ticket !== auditTicket) return
      if (detail) {
        state.audit = detail.audit
        shownLists = { url: row.url, lists: detail.lists }
        if (state.selected?.url === row.url) refreshResources()
        return
      }
      await sleep(AUDIT_RETRY_MS)
      if (ticket !== auditTicket) return
    }
  }

  function clearAudit(): void {
    auditTicket += 1
    auditRow = null
    shownLists = null
    state.audit = []
  }

  /** After a language switch: storage makes the shown audit's texts in the new language. */
  function rereadAudit(): void {
    if (auditRow) void showAuditOf(auditRow)
  }

  // ---- pages arriving ----

  /** Takes in a batch of live page records (a crawl-page event carries one). */
  function ingest(batch: unknown[]): void {
    if (!acceptingEvents) return
    const added: CrawlRow[] = []
    for (const raw of batch) {
      if (!takesEventOf(taskIdOf(raw))) continue
      const full = raw && typeof raw === 'object' ? normalizeRecord(raw as Record<string, unknown>) : null
      if (!full || typeof full.url !== 'string' || full.url === '') {
        console.warn('[UrlCrawl] crawl-page 收到无效载荷，跳过:', raw)
        continue
      }
      // A page the view shows already: fetched again by a Continue because storing it failed.
      if (urls.has(full.url)) continue
      const record = takeInLists(full, !state.selected)
      rows.value.push(record)
      urls.add(record.url)
      added.push(record)
      if (isSuccessStatus(record.status_code)) state.success += 1
      else state.fail += 1
      if (rows.value.length === 1 && !state.selected) void showAuditOf(record)
      if (!state.selected) refreshResourcesLater()
      tree.refreshRequests += 1
    }
    if (added.length > 0) {
      rowsChanged()
      queueForGrid(added)
    }
    state.pages = rows.value.length
    console.log('[UrlCrawl] ingestPages: batch =', batch.length, 'total =', rows.value.length)
  }

  function onProgress(progress: CrawlProgress): void {
    if (!takesEventOf(taskIdOf(progress))) return
    state.statusText = t('crawl.crawlProgress', {
      crawled: progress?.crawled ?? 0,
      queue: progress?.queue ?? 0,
      current: progress?.current ?? '',
    })
  }

  // ---- starting, pausing, resuming ----

  function crawlArgs(url: string, resumeTaskId: number | undefined): CrawlUrlArgs {
    const args: CrawlUrlArgs = { url, maxDepth: 0, maxPages: 0, renderMode: appSettings.renderMode || 'static' }
    if (typeof appSettings.concurrency === 'number') args.concurrency = appSettings.concurrency
    if (resumeTaskId !== undefined) args.resumeTaskId = resumeTaskId
    const keywords = appSettings.targetKeywords
    if (Array.isArray(keywords) && keywords.length > 0) args.keywords = [...keywords]
    return args
  }

  async function readSummary(taskId: number): Promise<boolean> {
    readLinkCount(taskId, () => state.loadedTaskId === taskId)
    try {
      const summary = await getCrawlTaskSummary(taskId)
      state.pages = summary.total
      state.success = summary.success
      state.fail = summary.fail
      return true
    } catch (error) {
      console.error('加载任务失败:', error)
      return false
    }
  }

  /** The main button (and Enter in the input). */
  async function pressMain(): Promise<void> {
    if (state.crawling) {
      state.paused = !state.paused
      try {
        await setCrawlPaused(state.paused)
      } catch (error) {
        state.paused = !state.paused
        state.errorText = t('crawl.pauseFailed') + errorText(error)
      }
      return
    }
    const url = state.input.trim()
    if (url === '') return

    // Only Continue of a stored crawl resumes it; Fetch crawls the site afresh in a new task,
    // even when an older crawl of it is stored, so a re-audit never shows stale pages.
    const resume = state.loadedTaskId !== -1 && sameBaseUrl(url, state.loadedBaseUrl)
    // Marked at once, so that a second press while the summary loads only pauses.
    state.crawling = true
    state.paused = false
    state.errorText = ''
    state.statusText = t('crawl.preparing')
    acceptingEvents = true
    const run = ++crawlRun
    liveTaskId = resume ? state.loadedTaskId : null
    taskFloor = knownTaskMax

    if (resume) {
      const taskId = state.loadedTaskId
      const wasEmpty = rows.value.length === 0
      if (wasEmpty) {
        clearResources()
        reloadGrid()
      }
      clearTreeState()
      await readSummary(taskId)
      if (wasEmpty) {
        const generation = ++loadGeneration
        void loadRowsInBackground(taskId, generation)
      }
    } else {
      state.loadedTaskId = -1
      state.loadedBaseUrl = ''
      loadGeneration += 1
      clearView()
    }

    // The task of a crawl that stopped short, whose stored pages the view shows once it ended.
    let stoppedTask: number | null = null
    try {
      const answer = await crawlUrl(
        crawlArgs(url, resume && state.loadedTaskId > 0 ? state.loadedTaskId : undefined),
      )
      // The answer of a crawl that a later Fetch has replaced no longer belongs in the view.
      if (run !== crawlRun) return
      refreshResources()
      if (!Array.isArray(answer)) {
        await takeStoredAnswer(answer, run)
        if (run !== crawlRun) return
      } else if (resume) {
        const fresh = answer
          .map((r) => normalizeRecord(r as unknown as Record<string, unknown>))
          .filter((r) => !urls.has(r.url))
          .map(keepLean)
        if (fresh.length > 0) {
          for (const r of fresh) urls.add(r.url)
          rows.value.push(...fresh)
          rowsChanged()
          state.pages = rows.value.length
          refreshResources()
          queueForGrid(fresh)
        }
      } else if (answer.length !== rows.value.length) {
        const list = answer.map((r) => normalizeRecord(r as unknown as Record<string, unknown>))
        Object.assign(state, countRows(list))
        aggregates.clear()
        for (const r of list) aggregates.add(r)
        assignRows(list.map(keepLean))
        if (rows.value[0]) void showAuditOf(rows.value[0])
        else clearAudit()
        refreshResources()
        reloadGrid()
      }
      // The answer comes when nothing is left to crawl; a crawl that New cancelled never gets here.
      state.finished = true
      if (rows.value.length === 0 && state.pages === 0) state.errorText = t('crawl.errorNoPages')
    } catch (error) {
      if (run !== crawlRun) return
      state.errorText = t('crawl.errorFetchFailed') + errorText(error)
      // A crawl that began and then stopped short (pages it could not store, a start page that did
      // not answer) says why; its task is the one to continue, so the main button offers Continue.
      const task = liveTaskId ?? (resume ? state.loadedTaskId : null)
      if (task !== null && task > 0) {
        state.loadedTaskId = task
        state.loadedBaseUrl = url
        state.finished = false
        stoppedTask = task
      }
      if (rows.value.length === 0) {
        clearAudit()
        state.fail = 1
      }
    }
    state.crawling = false
    state.paused = false
    state.statusText = ''
    if (stoppedTask !== null) await showStoredPages(stoppedTask, run)
  }

  /**
   * After a crawl that stopped short the view shows what storage holds of its task, rows and
   * counts alike: pages that arrived but could not be stored (a full disk) are not kept, and the
   * Continue that fetches them again counts each of them once.
   */
  async function showStoredPages(taskId: number, run: number): Promise<void> {
    const generation = ++loadGeneration
    clearResources()
    assignRows([])
    reloadGrid()
    await loadRowsInBackground(taskId, generation)
    const stillShown = () => run === crawlRun && generation === loadGeneration
    if (!stillShown()) return
    const { pages, success, fail } = countRows(rows.value)
    Object.assign(state, { pages, success, fail })
    readLinkCount(taskId, stillShown)
  }

  /**
   * The answer of a crawl too large to carry its pages. The view has them from the page events
   * of its run; when it missed any it reads the task's pages from storage instead.
   */
  async function takeStoredAnswer(answer: StoredCrawlAnswer, run: number): Promise<void> {
    noteTaskId(answer.task_id)
    const fromThisRun = rows.value.filter((r) => r.task_id === answer.task_id).length
    if (fromThisRun === answer.total) return
    console.log('[UrlCrawl] the crawl answered', answer.total, 'pages, the view has', fromThisRun, ': reading them from storage')
    const generation = ++loadGeneration
    clearResources()
    assignRows([])
    reloadGrid()
    await loadRowsInBackground(answer.task_id, generation)
    const stillShown = () => run === crawlRun && generation === loadGeneration
    if (!stillShown()) return
    const { pages, success, fail } = countRows(rows.value)
    Object.assign(state, { pages, success, fail })
    readLinkCount(answer.task_id, stillShown)
  }

  // ---- stored crawls ----

  /**
   * Appends a task's stored pages slice by slice, for the grid and the SEO panel alike; stops when
   * another task is loaded. The audits stay in storage; the lists are read only while the lists
   * of all pages are shown, and are not kept.
   */
  async function loadRowsInBackground(taskId: number, generation: number): Promise<void> {
    const current = () => generation === loadGeneration
    beginSeoLoad(0)
    try {
      let offset = 0
      for (;;) {
        if (!current()) return
        const aggregate = !state.selected
        const slice = await getCrawlTaskPagesPaged(taskId, offset, HISTORY_SLICE, { audit: false, lists: aggregate })
        if (!current()) return
        if (slice.rows.length === 0) break
        setSeoLoadTotal(slice.total)
        const added: CrawlRow[] = []
        for (const page of slice.rows as unknown as CrawlRow[]) {
          if (aggregate) aggregates.add(page)
          const r = leanRow(page, taskId)
          added.push(r)
          rows.value.push(r)
          urls.add(r.url)
        }
        rowsChanged()
        queueForGrid(added)
        passToSeoStoreLater()
        state.pages = rows.value.length
        if (aggregate) refreshResources()
        offset += HISTORY_SLICE
        setSeoLoadDone(offset)
        if (offset >= slice.total) break
        await yieldToInterface()
      }
      flushPending()
      seoRowStore.rows = rows.value
      const gridCount = grid ? grid.rowCount() + grid.waiting() : -1
      console.log('[loadHistoryInBackground] 加载完成，数据行数 =', rows.value.length, 'grid =', gridCount)
      if (gridCount !== rows.value.length) reloadGrid()
    } catch (error) {
      console.error('[loadHistoryInBackground] 后台加载历史数据失败:', error)
    } finally {
      // A load that another task replaced must not end the progress of the one that replaced it.
      if (current()) endSeoLoad()
    }
  }

  /** A click on a history entry. */
  async function loadTask(task: CrawlTask): Promise<void> {
    const generation = ++loadGeneration
    noteTaskId(task.id)
    state.loadedTaskId = task.id
    state.loadedBaseUrl = task.base_url
    state.input = task.base_url
    state.finished = typeof task.finished === 'boolean' ? task.finished : null
    assignRows([])
    seoRowStore.rows = rows.value
    clearSelection()
    clearResources()
    clearTreeState()
    reloadGrid()
    state.resourceTab = 'external_links'
    clearAudit()
    state.errorText = ''
    state.historyOpen = false
    try {
      const summary = await getCrawlTaskSummary(task.id)
      state.pages = summary.total
      state.success = summary.success
      state.fail = summary.fail
    } catch (error) {
      console.error('加载任务失败:', error)
      return
    }
    readLinkCount(task.id, () => generation === loadGeneration)
    if (generation !== loadGeneration) return
    void loadRowsInBackground(task.id, generation)
  }

  async function reloadHistory(): Promise<void> {
    state.historyLoading = true
    state.historyError = ''
    try {
      state.history = await getCrawlHistory()
      for (const task of state.history) noteTaskId(task.id)
    } catch (error) {
      state.history = []
      state.historyError = errorText(error)
    } finally {
      state.historyLoading = false
    }
  }

  function toggleHistory(): void {
    state.historyOpen = !state.historyOpen
    state.historyActionError = ''
    if (state.historyOpen) void reloadHistory()
  }

  /** The × of a history entry; a refusal (a read-only database) is shown in the panel. */
  async function deleteTask(taskId: number): Promise<void> {
    state.historyActionError = ''
    try {
      await deleteCrawlTask(taskId)
    } catch (error) {
      console.error('[UrlCrawl] delete_crawl_task failed:', error)
      state.historyActionError = t('crawl.deleteFailed') + errorText(error)
    }
    await reloadHistory()
  }

  /** Deletes every stored crawl, once the user has confirmed how many crawls and pages go. */
  async function clearCache(): Promise<void> {
    let stored
    try {
      stored = await getCrawlHistory()
    } catch (error) {
      await showMessage(errorText(error), { title: t('crawl.clearCache'), kind: 'error' })
      return
    }
    if (stored.length === 0) {
      await showMessage(t('crawl.clearCacheNothing'), { title: t('crawl.clearCache'), kind: 'info' })
      return
    }
    const pages = stored.reduce((sum, task) => sum + (Number(task.page_count) || 0), 0)
    const question = t('crawl.clearCacheConfirm', { tasks: stored.length, pages })
    const ok = await askConfirm(question, {
      title: t('crawl.clearCache'),
      kind: 'warning',
      okLabel: t('crawl.clearCacheOk'),
      cancelLabel: t('crawl.clearCacheKeep'),
    })
    if (!ok) return
    try {
      await clearCrawlHistory()
      state.history = []
    } catch (error) {
      console.error('[UrlCrawl] clear_crawl_history failed:', error)
      // The user confirmed in a dialog: the refusal comes the same way.
      await showMessage(t('crawl.clearCacheFailed') + errorText(error), { title: t('crawl.clearCache'), kind: 'error' })
    }
  }

  // ---- exports ----

  /**
   * The rows with the lists the workbook writes (external links, scripts, style sheets). The rows
   * of a stored crawl no longer keep them: they are read from storage, each task's pages once,
   * without their audits. A page storage does not hold has none.
   */
  async function rowsForWorkbook(): Promise<CrawlRow[]> {
    const list = rows.value.slice()
    const tasks = new Set<number>()
    for (const row of list) if (!Array.isArray(row.external_links)) tasks.add(taskOfRow(row))
    if (tasks.size === 0) return list
    type Lists = Pick<CrawlRow, 'external_links' | 'js_files' | 'css_files'>
    const stored = new Map<string, Lists>()
    const key = (taskId: number, url: string) => `${taskId} ${url}`
    for (const taskId of tasks) {
      for (let offset = 0; ; offset += HISTORY_SLICE) {
        const slice = await getCrawlTaskPagesPaged(taskId, offset, HISTORY_SLICE, { audit: false })
        for (const page of slice.rows) {
          stored.set(key(taskId, page.url), { external_links: page.external_links, js_files: page.js_files, css_files: page.css_files })
        }
        if (slice.rows.length === 0 || offset + HISTORY_SLICE >= slice.total) break
        await yieldToInterface()
      }
    }
    const none: Lists = { external_links: [], js_files: [], css_files: [] }
    return list.map((row) => (Array.isArray(row.external_links) ? row : { ...row, ...(stored.get(key(taskOfRow(row), row.url)) ?? none) }))
  }

  // ---- selection and clearing ----

  function selectRow(row: CrawlRow): void {
    void showAuditOf(row)
    state.selected = row
    state.selectedUrl = row.url
    refreshResources()
  }

  /** Empties the rows, the selection, the panel, the lists, the counters and the grid. */
  function clearView(): void {
    assignRows([])
    seoRowStore.rows = rows.value
    clearSelection()
    clearAudit()
    clearTreeState()
    clearResources()
    state.pages = 0
    state.links = 0
    state.success = 0
    state.fail = 0
    reloadGrid()
  }

  /** Clear: the view only; a running crawl goes on and keeps filling it. */
  function reset(): void {
    loadGeneration += 1
    state.input = ''
    state.loadedTaskId = -1
    state.loadedBaseUrl = ''
    state.crawling = false
    state.paused = false
    state.resourceTab = 'external_links'
    state.finished = null
    clearView()
  }

  /** The header menu's New, after it cancelled the crawl: the view is emptied and nothing of the
   * cancelled crawl (its answer, late pages, progress) reaches it any more. */
  function startOver(): void {
    crawlRun += 1
    acceptingEvents = false
    state.statusText = ''
    reset()
  }

  function dispose(): void {
    for (const timer of [flushTimer, storeTimer, resourceTimer]) if (timer) clearTimeout(timer)
    flushTimer = storeTimer = resourceTimer = null
  }

  return {
    state,
    tree,
    rows,
    attachGrid,
    ingest,
    onProgress,
    pressMain,
    loadTask,
    rowsForWorkbook,
    toggleHistory,
    reloadHistory,
    runningTaskId,
    deleteTask,
    clearCache,
    selectRow,
    rereadAudit,
    reset,
    startOver,
    dispose,
  }
}

export type CrawlWorkbench = ReturnType<typeof createCrawlWorkbench>

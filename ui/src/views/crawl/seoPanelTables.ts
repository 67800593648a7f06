// The SEO length panel's tables: one per checked field, built from the crawl rows in slices so
// that tens of thousands of rows never hold up the window, cached per tab, and rebuilt only
// after the workbench has assigned its rows again.
import { onBeforeUnmount, ref, shallowRef, watch, type Ref, type ShallowRef } from 'vue'
import type { SeoPanelTab, SeoRow } from '../../stores/seoPanel'

export interface SeoTabSpec {
  id: SeoPanelTab
  labelKey: string
  field: 'title' | 'meta_description' | 'h1' | 'status_code'
  /** Suggested length, ends included; none for the status tab. */
  range: readonly [number, number] | null
  rangeText: string
}

// The title and description ranges are those of the on-page audit's title and description checks.
export const SEO_TABS: readonly SeoTabSpec[] = [
  { id: 'title', labelKey: 'crawl.seoTabTitle', field: 'title', range: [45, 60], rangeText: '45～60' },
  { id: 'description', labelKey: 'crawl.seoTabDesc', field: 'meta_description', range: [80, 160], rangeText: '80～160' },
  { id: 'h1', labelKey: 'crawl.seoTabH1', field: 'h1', range: [20, 70], rangeText: '20～70' },
  { id: 'status_code', labelKey: 'crawl.seoTabStatus', field: 'status_code', range: null, rangeText: '200' },
]

export interface SeoPanelRow {
  _id: string
  index: number
  url: string
  content: string
  charLength: number
  seoSuggestion: string
}

export type SeoTables = Record<SeoPanelTab, SeoPanelRow[]>

/** What a row needs of the interface's texts: the length tip of a tab, a status code's description. */
export interface SeoRowTexts {
  lengthTip(rangeText: string): string
  /** The description of a status code, or undefined when the table has none for it. */
  statusDescription(code: string): string | undefined
}

export const SLICE_ROWS = 5000
export const SETTLE_MS = 200
export const BUSY_TAIL_MS = 500

function fieldText(value: unknown): string {
  if (value === undefined || value === null) return ''
  return String(value)
}

export function buildPanelRow(tab: SeoTabSpec, row: SeoRow, position: number, texts: SeoRowTexts): SeoPanelRow {
  const url = fieldText(row.url)
  if (tab.id === 'status_code') {
    const content = fieldText(row.status_code)
    const number = Number(row.status_code)
    const description = content === '' ? undefined : texts.statusDescription(content)
    return {
      _id: url,
      index: position + 1,
      url,
      content,
      charLength: content !== '' && Number.isFinite(number) ? number : 0,
      seoSuggestion: description === undefined ? content : `${content} ${description}`,
    }
  }
  const content = fieldText(row[tab.field])
  return {
    _id: url,
    index: position + 1,
    url,
    content,
    // UTF-16 code units, the web view's own string length.
    charLength: content.length,
    seoSuggestion: texts.lengthTip(tab.rangeText),
  }
}

export type LengthMark = 'good' | 'notice' | 'bad' | null

/** How the length (or, on the status tab, the status code) of a panel row is marked. */
export function lengthMark(tab: SeoTabSpec, value: number): LengthMark {
  if (tab.range === null) {
    if (value >= 200 && value <= 299) return 'good'
    if (value >= 300 && value <= 399) return 'notice'
    if (value >= 400) return 'bad'
    return null
  }
  if (value <= 0) return null
  return value >= tab.range[0] && value <= tab.range[1] ? 'good' : 'bad'
}

function emptyTables(): SeoTables {
  return { title: [], description: [], h1: [], status_code: [] }
}

const yieldToInterface = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

/** The texts of one build, each asked for once: a tab's tip and a code's description repeat on every row. */
function rememberedTexts(texts: SeoRowTexts): SeoRowTexts {
  const tips = new Map<string, string>()
  const descriptions = new Map<string, string | undefined>()
  return {
    lengthTip(rangeText) {
      let tip = tips.get(rangeText)
      if (tip === undefined) tips.set(rangeText, (tip = texts.lengthTip(rangeText)))
      return tip
    },
    statusDescription(code) {
      if (!descriptions.has(code)) descriptions.set(code, texts.statusDescription(code))
      return descriptions.get(code)
    },
  }
}

export interface SeoRowSource {
  readonly rows: readonly SeoRow[]
  readonly assignments: number
}

export interface SeoPanelTables {
  /** The cached rows of every tab, from the list the last rebuild took. */
  tables: ShallowRef<SeoTables>
  /** The panel's own progress, 0 to 100. */
  progress: Ref<number>
  /** From the start of a rebuild until shortly after its end. */
  rebuilding: Ref<boolean>
  /** Asks for a rebuild now; one that is asked for while one runs runs once more afterwards. */
  requestRebuild(): void
  /**
   * The texts changed (another language): the cached tables hold the old ones, so the next
   * rebuild makes every row again, at once when the tables are shown, else when they are.
   */
  textsChanged(): void
  /** Resolves when no rebuild runs and none is waiting to run again. */
  idle(): Promise<void>
}

/**
 * Keeps the four tables of `source`: a change of its rows schedules a rebuild once they have
 * settled for a moment, and a rebuild with nothing newly assigned keeps the cached tables.
 * While `shown` says the tables are out of sight, changes only wait: a streaming crawl assigns
 * its rows several times a second, and the rebuild asked for on showing catches up at once.
 */
export function useSeoPanelTables(
  source: SeoRowSource,
  texts: () => SeoRowTexts,
  shown: () => boolean = () => true,
): SeoPanelTables {
  const tables = shallowRef<SeoTables>(emptyTables())
  const progress = ref(0)
  const rebuilding = ref(false)

  let builtFrom = 0
  let running: Promise<void> | null = null
  let again = false
  let settleTimer: ReturnType<typeof setTimeout> | undefined
  let tailTimer: ReturnType<typeof setTimeout> | undefined
  let disposed = false

  async function rebuild(): Promise<void> {
    clearTimeout(tailTimer)
    rebuilding.value = true
    progress.value = 0
    try {
      if (builtFrom === source.assignments) return
      builtFrom = source.assignments
      const list = source.rows
      tables.value = emptyTables()
      if (list.length === 0) return
      const rowTexts = rememberedTexts(texts())
      const total = SEO_TABS.length * list.length
      let processed = 0
      for (const tab of SEO_TABS) {
        const rows: SeoPanelRow[] = new Array(list.length)
        for (let start = 0; start < list.length; start += SLICE_ROWS) {
          const end = Math.min(start + SLICE_ROWS, list.length)
          for (let i = start; i < end; i++) rows[i] = buildPanelRow(tab, list[i], i, rowTexts)
          processed += end - start
          progress.value = Math.min(100, Math.round((processed / total) * 100))
          await yieldToInterface()
          if (disposed) return
        }
        tables.value = { ...tables.value, [tab.id]: rows }
      }
    } finally {
      progress.value = 100
      tailTimer = setTimeout(() => (rebuilding.value = false), BUSY_TAIL_MS)
    }
  }

  function requestRebuild(): void {
    if (running) {
      again = true
      return
    }
    running = (async () => {
      do {
        again = false
        await rebuild()
      } while (again && !disposed)
      running = null
    })()
  }

  function textsChanged(): void {
    builtFrom = -1
    if (shown()) requestRebuild()
  }

  async function idle(): Promise<void> {
    while (running) await running
  }

  watch(
    () => source.assignments,
    () => {
      clearTimeout(settleTimer)
      if (shown()) settleTimer = setTimeout(requestRebuild, SETTLE_MS)
    },
  )

  onBeforeUnmount(() => {
    disposed = true
    clearTimeout(settleTimer)
    clearTimeout(tailTimer)
  })

  return { tables, progress, rebuilding, requestRebuild, textsChanged, idle }
}

// What the crawl workbench shares with the SEO length panel: the rows it shows and the progress of
// loading a stored crawl into them. The workbench writes both; the panel only reads.
import { reactive, readonly, ref, shallowRef, triggerRef } from 'vue'

// The SEO panel's checks, one panel tab each.
export type SeoPanelTab = 'title' | 'description' | 'h1' | 'status_code'

/** A crawl row as the workbench holds it (a live page record or a stored page); the panel reads these keys. */
export interface SeoRow {
  url?: string
  title?: string | null
  meta_description?: string | null
  h1?: string | null
  status_code?: number | string | null
  [key: string]: unknown
}

const rows = shallowRef<readonly SeoRow[]>([])
const assignments = ref(0)

/**
 * The workbench's row list. Every assignment notifies the readers, also when the same list object
 * is assigned again after rows were added to it in place: the panel cannot see such changes
 * otherwise, so an assignment always counts as new rows.
 */
export const seoRowStore = {
  get rows(): readonly SeoRow[] {
    return rows.value
  },
  set rows(list: readonly SeoRow[]) {
    rows.value = list
    triggerRef(rows)
    assignments.value += 1
  },
  /** Rises by one with every assignment; readers watch it. */
  get assignments(): number {
    return assignments.value
  },
}

const progress = reactive({ total: 0, done: 0, loading: false })

/** How far the workbench has got loading a stored crawl into its rows. */
export const seoLoadProgress = readonly(progress)

export function beginSeoLoad(total?: number): void {
  progress.total = total ?? 0
  progress.done = 0
  progress.loading = true
}

export function setSeoLoadDone(done: number): void {
  progress.done = done
}

export function setSeoLoadTotal(total?: number): void {
  progress.total = total ?? 0
}

export function endSeoLoad(): void {
  progress.loading = false
}

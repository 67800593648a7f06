// The Search Console view's shared state: the chosen site, period and dimension, the site list, one
// busy flag for every pane, and each pane's own result and error line. The panes receive it from
// the view through provide/inject.
import { reactive, type InjectionKey } from 'vue'
import { appSettings } from '../../stores/settingsStore'
import { errorText } from '../../app/commandWrappers'
import { daysBefore, formatDate } from '../../app/gscDates'
import type { AnalyticsOptions, ComparedRow, Dimension, GscRow, SiteEntry, WinnersLosers } from '../../app/gscClient'
import { refreshExpiredToken } from './gscTokens'

export const PANES = ['sites', 'insights', 'inspect', 'compare', 'performance', 'winlose', 'sitemap'] as const
export type PaneId = (typeof PANES)[number]

export const PANE_LABELS: Record<PaneId, string> = {
  sites: 'searchConsole.sitesTab',
  insights: 'searchConsole.insightsTab',
  inspect: 'searchConsole.inspectTab',
  compare: 'searchConsole.compareTab',
  performance: 'searchConsole.performanceTab',
  winlose: 'searchConsole.winLoseTab',
  sitemap: 'searchConsole.sitemapTab',
}

/** The dimensions a user can query by; search appearance has a label but is not offered. */
export const QUERY_DIMENSIONS: Dimension[] = ['query', 'page', 'country', 'device', 'date']

export const DIMENSION_LABELS: Record<Dimension, string> = {
  page: 'searchConsole.dimPage',
  query: 'searchConsole.dimQuery',
  country: 'searchConsole.dimCountry',
  device: 'searchConsole.dimDevice',
  date: 'searchConsole.dimDate',
  searchAppearance: 'searchConsole.dimSearchAppearance',
}

/** The service's row limit of the queries this view sends (the client pages by its own size). */
const ROW_LIMIT = 25000

export function createConsoleState(now: Date = new Date()) {
  return reactive({
    pane: 'sites' as PaneId,
    busy: false,
    site: '',
    preset: 'Last 30 days',
    dimension: 'query' as Dimension,
    filter: '',
    sites: [] as SiteEntry[],
    sitesLoaded: false,
    errors: { sites: '', insights: '', inspect: '', compare: '', performance: '', winlose: '', sitemap: '' } as Record<
      PaneId,
      string
    >,
    insights: null as { dimension: Dimension; rows: GscRow[] } | null,
    inspectionUrl: '',
    inspection: null as unknown,
    compare: null as { dimension: Dimension; rows: ComparedRow[] } | null,
    performance: null as GscRow[] | null,
    dateA: formatDate(daysBefore(now, 33)),
    dateB: formatDate(daysBefore(now, 3)),
    winloseDimension: 'query' as 'query' | 'page',
    winlose: null as { dimension: 'query' | 'page'; result: WinnersLosers } | null,
    sitemapUrl: '',
    sitemaps: null as Array<Record<string, unknown>> | null,
    sitemapNotice: '',
  })
}

export type ConsoleState = ReturnType<typeof createConsoleState>

export const CONSOLE_STATE: InjectionKey<ConsoleState> = Symbol('search-console-state')

/** The access token of the settings, after the view's token step. */
export function accessToken(): string {
  return appSettings.gsc.accessToken
}

/**
 * Runs one pane's action: the view is busy meanwhile, the pane's error line is cleared first and
 * holds the failure's text afterwards; the pane's previous result stays on failure.
 */
export async function runPane(state: ConsoleState, pane: PaneId, action: () => Promise<void>): Promise<void> {
  if (state.busy) return
  state.busy = true
  state.errors[pane] = ''
  try {
    await refreshExpiredToken()
    await action()
  } catch (error) {
    state.errors[pane] = errorText(error)
  } finally {
    state.busy = false
  }
}

/** The query of the insights and comparison panes, filtered when the filter is not blank. */
export function queryOptions(state: ConsoleState): AnalyticsOptions {
  const options: AnalyticsOptions = {
    siteUrl: state.site,
    preset: state.preset,
    searchType: 'web',
    dimensions: [state.dimension],
    rowLimit: ROW_LIMIT,
    aggregationType: 'auto',
  }
  const filter = state.filter.trim()
  if (filter !== '')
    options.dimensionFilterGroups = [
      { groupType: 'and', filters: [{ dimension: state.dimension, operator: 'contains', expression: filter }] },
    ]
  return options
}

/** The daily query of the performance pane: by date, unfiltered. */
export function performanceOptions(state: ConsoleState): AnalyticsOptions {
  return { siteUrl: state.site, preset: state.preset, searchType: 'web', dimensions: ['date'], rowLimit: ROW_LIMIT, aggregationType: 'auto' }
}

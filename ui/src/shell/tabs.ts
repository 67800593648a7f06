// The nine tabs: their order, label keys and icons, and the view behind each. The crawl view comes
// with the interface; every other view is its own file, loaded the first time its tab is shown.
import { defineAsyncComponent, markRaw, type Component } from 'vue'
import { ChartColumn, ChartNoAxesColumn, CopyX, Database, Globe, Search, Share2, TrendingUp, Wrench } from '@lucide/vue'
import UrlCrawl from '../views/crawl/UrlCrawl.vue'

export type TabId =
  | 'url-crawl'
  | 'keyword-extract'
  | 'page-analysis'
  | 'rank-research'
  | 'link-graph'
  | 'duplicate-content'
  | 'statistical-analysis'
  | 'google-analysis'
  | 'toolbox'

export interface TabDefinition {
  id: TabId
  labelKey: string
  icon: Component
}

export const tabs: readonly TabDefinition[] = [
  { id: 'url-crawl', labelKey: 'nav.crawl', icon: Globe },
  { id: 'keyword-extract', labelKey: 'keywordExtract.title', icon: Search },
  { id: 'page-analysis', labelKey: 'nav.pageKeyword', icon: ChartColumn },
  { id: 'rank-research', labelKey: 'nav.rankResearch', icon: TrendingUp },
  { id: 'link-graph', labelKey: 'nav.linkGraph', icon: Share2 },
  { id: 'duplicate-content', labelKey: 'duplicateContent.title', icon: CopyX },
  { id: 'statistical-analysis', labelKey: 'nav.analysis', icon: Database },
  { id: 'google-analysis', labelKey: 'nav.googleAnalysis', icon: ChartNoAxesColumn },
  { id: 'toolbox', labelKey: 'nav.toolbox', icon: Wrench },
].map((tab) => ({ ...tab, icon: markRaw(tab.icon) })) as TabDefinition[]

export const FIRST_TAB: TabId = 'url-crawl'

// A view whose file fails to load reports to the application error handler and leaves its tab
// empty; it is not retried.
const lazy = (load: () => Promise<{ default: Component }>) => markRaw(defineAsyncComponent({ loader: load }))

export const views: Record<TabId, Component> = {
  'url-crawl': markRaw(UrlCrawl),
  'keyword-extract': lazy(() => import('../views/keyword-extract/KeywordExtract.vue')),
  'page-analysis': lazy(() => import('../views/page-analysis/PageKeywordAnalysis.vue')),
  'rank-research': lazy(() => import('../views/rank-research/RankResearch.vue')),
  'link-graph': lazy(() => import('../views/link-graph/LinkGraph.vue')),
  'duplicate-content': lazy(() => import('../views/duplicate-content/DuplicateContent.vue')),
  'statistical-analysis': lazy(() => import('../views/publishing/StatisticalAnalysis.vue')),
  'google-analysis': lazy(() => import('../views/search-console/GoogleAnalysis.vue')),
  toolbox: lazy(() => import('../views/toolbox/Toolbox.vue')),
}

// The user guide's tabs: their ids, labels and paragraph keys, in order.

export interface HelpTab {
  id: string
  labelKey: string
  paragraphKeys: readonly string[]
}

const keys = (prefix: string, count: number) => Array.from({ length: count }, (_, i) => `help.${prefix}P${i + 1}`)

export const helpTabs: readonly HelpTab[] = [
  { id: 'url-crawl', labelKey: 'help.tabCrawl', paragraphKeys: keys('crawl', 4) },
  { id: 'keyword-extract', labelKey: 'help.tabKeywordExtract', paragraphKeys: keys('kw', 3) },
  { id: 'page-analysis', labelKey: 'help.tabPageKeyword', paragraphKeys: [...keys('pa', 3), ...keys('ka', 3)] },
  { id: 'rank-research', labelKey: 'help.tabRankResearch', paragraphKeys: keys('rr', 3) },
  { id: 'local-llm', labelKey: 'help.tabLlm', paragraphKeys: keys('llm', 6) },
]

/** The tab shown on opening: the requested one; none keeps the last; an unknown id the first. */
export function helpTabOnOpen(requested: string | undefined, current: string): string {
  const wanted = requested ?? current
  return helpTabs.some((tab) => tab.id === wanted) ? wanted : helpTabs[0].id
}

// The competitive analysis report, built in the interface from the search results of the user's
// keywords: where the user's own site stands per keyword, which other sites share the keywords
// and how they rank, their best pages, and how the user's result pages compare with the
// strongest competitor's in a few on-page measures.
import type { RankResult } from '../../app/rankWrappers'

export type KeywordStatus = 'leading' | 'trailing' | 'contested' | 'absent'

export interface KeywordResult {
  keyword: string
  engine: string
  serpResults: RankResult[]
  myResults: RankResult[]
  competitorResults: RankResult[]
  myBestRank: number | null
  /** Host → its results among the competitor results; hosts in order of first appearance. */
  competitorsByDomain: Map<string, RankResult[]>
  status: KeywordStatus
}

export interface CompetitorPage {
  url: string
  keywords: string[]
  avgRank: number
}

export interface CompetitorDomain {
  domain: string
  sharedKeywords: string[]
  avgRank: number
  wins: number
  losses: number
  avgDelta: number
  topPages: CompetitorPage[]
}

export interface PageMetrics {
  avgTitleLen: number
  avgDescLen: number
  avgH1Len: number
  hasH1Rate: number
  okStatusRate: number
  keywordInTitleRate: number
  sample: RankResult | null
}

export type Advantage = 'mine' | 'theirs' | 'equal'

export interface MetricRow {
  metricKey: string
  myValue: string
  competitorValue: string
  competitorDomain: string
  advantage: Advantage
}

export interface Report {
  myDomain: string
  keywords: string[]
  engine: string
  keywordResults: KeywordResult[]
  competitorDomains: CompetitorDomain[]
  keywordsWithPresence: number
  keywordsLeading: number
  leadingKeywords: string[]
  missingKeywords: string[]
  impressionShare: number
  analyzedAt: string
  contentComparison: MetricRow[]
}

/** At most this many pages of a competitor are listed. */
const TOP_PAGES = 5

const stripWww = (host: string) => host.replace(/^(www\.)+/, '')

/**
 * A domain in its IDNA ASCII form, as result pages give it: "bücher.example" becomes
 * "xn--bcher-kva.example". A name the URL parser refuses stays as it is.
 */
export function asciiHost(host: string): string {
  if (!/[^\x00-\x7f]/.test(host)) return host
  try {
    return new URL(`http://${host}/`).hostname
  } catch {
    return host
  }
}

/**
 * The site a URL or a typed domain names: its host in lower case, without scheme, user info,
 * port, path or leading "www.", so "https://www.BeanJournal.example/a" and "BeanJournal.example"
 * are the same site. International names are compared in their ASCII form.
 */
export function hostOf(text: string): string {
  const trimmed = text.trim()
  if (trimmed.includes('://')) {
    try {
      return stripWww(new URL(trimmed).hostname.toLowerCase())
    } catch {
      // not a URL after all: read it as typed below
    }
  }
  let rest = trimmed.toLowerCase()
  const scheme = rest.indexOf('://')
  if (scheme >= 0) rest = rest.slice(scheme + 3)
  rest = rest.split(/[/?#]/, 1)[0]
  rest = rest.slice(rest.lastIndexOf('@') + 1).replace(/:\d*$/, '')
  return stripWww(asciiHost(rest))
}

/** Same site: equal hosts, or one a subdomain of the other. */
export function sameSite(a: string, b: string): boolean {
  const x = hostOf(a)
  const y = hostOf(b)
  if (x === '' || y === '') return false
  return x === y || x.endsWith(`.${y}`) || y.endsWith(`.${x}`)
}

const minRank = (results: readonly RankResult[]) => Math.min(...results.map((r) => r.rank))
const mean = (values: readonly number[]) => (values.length === 0 ? 0 : values.reduce((a, b) => a + b, 0) / values.length)

export function analyzeKeyword(keyword: string, myDomain: string, results: readonly RankResult[]): KeywordResult {
  const myResults: RankResult[] = []
  const competitorResults: RankResult[] = []
  for (const result of results) (sameSite(result.url, myDomain) ? myResults : competitorResults).push(result)
  const competitorsByDomain = new Map<string, RankResult[]>()
  for (const result of competitorResults) {
    const host = hostOf(result.url)
    const list = competitorsByDomain.get(host)
    if (list) list.push(result)
    else competitorsByDomain.set(host, [result])
  }
  const myBestRank = myResults.length > 0 ? minRank(myResults) : null
  let status: KeywordStatus
  if (myBestRank === null) status = 'absent'
  else if (competitorResults.length === 0) status = 'leading'
  else status = myBestRank < minRank(competitorResults) || myBestRank === 1 ? 'leading' : 'contested'
  if (myBestRank !== null && myBestRank > 3 && competitorResults.some((r) => r.rank <= 3)) status = 'trailing'
  return {
    keyword,
    engine: results[0]?.engine ?? 'google',
    serpResults: [...results],
    myResults,
    competitorResults,
    myBestRank,
    competitorsByDomain,
    status,
  }
}

interface DomainTally {
  keywords: string[]
  ranks: number[]
  deltas: number[]
  wins: number
  losses: number
  pages: Map<string, { keywords: string[]; ranks: number[] }>
}

const addOnce = (list: string[], value: string) => {
  if (!list.includes(value)) list.push(value)
}

export function aggregateCompetitors(keywordResults: readonly KeywordResult[], myDomain: string): CompetitorDomain[] {
  const tallies = new Map<string, DomainTally>()
  for (const kr of keywordResults) {
    for (const [host, results] of kr.competitorsByDomain) {
      if (sameSite(host, myDomain)) continue
      let tally = tallies.get(host)
      if (!tally) {
        tally = { keywords: [], ranks: [], deltas: [], wins: 0, losses: 0, pages: new Map() }
        tallies.set(host, tally)
      }
      addOnce(tally.keywords, kr.keyword)
      for (const result of results) {
        tally.ranks.push(result.rank)
        let page = tally.pages.get(result.url)
        if (!page) {
          page = { keywords: [], ranks: [] }
          tally.pages.set(result.url, page)
        }
        addOnce(page.keywords, kr.keyword)
        page.ranks.push(result.rank)
        if (kr.myBestRank !== null) {
          const delta = kr.myBestRank - result.rank
          tally.deltas.push(delta)
          if (delta > 0) tally.losses++
          else tally.wins++
        }
      }
    }
  }
  const domains = [...tallies].map(([domain, tally]) => ({
    domain,
    sharedKeywords: tally.keywords,
    avgRank: mean(tally.ranks),
    wins: tally.wins,
    losses: tally.losses,
    avgDelta: mean(tally.deltas),
    topPages: [...tally.pages]
      .map(([url, page]) => ({ url, keywords: page.keywords, avgRank: mean(page.ranks) }))
      .sort((a, b) => a.avgRank - b.avgRank)
      .slice(0, TOP_PAGES),
  }))
  // Array sort is stable: equals keep their order of first appearance.
  return domains.sort((a, b) => b.sharedKeywords.length - a.sharedKeywords.length)
}

const charLength = (text: string | undefined | null) => (text ? Array.from(text).length : 0)

export function pageMetrics(results: readonly RankResult[]): PageMetrics {
  const n = results.length
  if (n === 0) return { avgTitleLen: 0, avgDescLen: 0, avgH1Len: 0, hasH1Rate: 0, okStatusRate: 0, keywordInTitleRate: 0, sample: null }
  return {
    avgTitleLen: mean(results.map((r) => charLength(r.title))),
    avgDescLen: mean(results.map((r) => charLength(r.description))),
    avgH1Len: mean(results.map((r) => charLength(r.h1))),
    hasH1Rate: results.filter((r) => (r.h1 ?? '').trim() !== '').length / n,
    okStatusRate: results.filter((r) => r.status_code >= 200 && r.status_code <= 299).length / n,
    keywordInTitleRate: 0,
    sample: results[0],
  }
}

const within = (value: number, low: number, high: number) => value >= low && value <= high
const percent = (rate: number) => `${Math.round(rate * 100)}%`

function inRangeAdvantage(mine: number, theirs: number, low: number, high: number): Advantage {
  if (within(mine, low, high)) return 'mine'
  if (within(theirs, low, high)) return 'theirs'
  return 'equal'
}

function largerAdvantage(mine: number, theirs: number): Advantage {
  if (mine > theirs) return 'mine'
  if (theirs > mine) return 'theirs'
  return 'equal'
}

/** The user's result pages against those of the site with the most results. */
export function contentComparison(keywordResults: readonly KeywordResult[]): MetricRow[] {
  const mine = keywordResults.flatMap((kr) => kr.myResults)
  const counts = new Map<string, number>()
  for (const kr of keywordResults)
    for (const [host, results] of kr.competitorsByDomain) counts.set(host, (counts.get(host) ?? 0) + results.length)
  const top = [...counts].sort((a, b) => b[1] - a[1]).slice(0, 3)[0]?.[0]
  const theirs = top === undefined ? [] : keywordResults.flatMap((kr) => kr.competitorsByDomain.get(top) ?? [])
  const m = pageMetrics(mine)
  const c = pageMetrics(theirs)
  const competitorDomain = top ?? '—'
  const row = (metricKey: string, myValue: string, competitorValue: string, advantage: Advantage): MetricRow => ({
    metricKey,
    myValue,
    competitorValue,
    competitorDomain,
    advantage,
  })
  return [
    row('metricLabels.avgTitle', String(Math.round(m.avgTitleLen)), String(Math.round(c.avgTitleLen)), inRangeAdvantage(m.avgTitleLen, c.avgTitleLen, 30, 60)),
    row('metricLabels.avgDesc', String(Math.round(m.avgDescLen)), String(Math.round(c.avgDescLen)), inRangeAdvantage(m.avgDescLen, c.avgDescLen, 120, 160)),
    row('metricLabels.h1Rate', percent(m.hasH1Rate), percent(c.hasH1Rate), largerAdvantage(m.hasH1Rate, c.hasH1Rate)),
    row('metricLabels.okStatus', percent(m.okStatusRate), percent(c.okStatusRate), largerAdvantage(m.okStatusRate, c.okStatusRate)),
    row('metricLabels.avgH1', String(Math.round(m.avgH1Len)), String(Math.round(c.avgH1Len)), 'equal'),
    row('metricLabels.serpPages', String(mine.length), String(theirs.length), mine.length > theirs.length ? 'mine' : 'theirs'),
  ]
}

export function buildReport(
  myDomain: string,
  keywords: readonly string[],
  engine: string,
  keywordResults: KeywordResult[],
  now: Date = new Date(),
): Report {
  const leading = keywordResults.filter((kr) => kr.status === 'leading')
  const mineTotal = keywordResults.reduce((sum, kr) => sum + kr.myResults.length, 0)
  const serpTotal = keywordResults.reduce((sum, kr) => sum + kr.serpResults.length, 0)
  return {
    myDomain,
    keywords: [...keywords],
    engine,
    keywordResults,
    competitorDomains: aggregateCompetitors(keywordResults, myDomain),
    keywordsWithPresence: keywordResults.filter((kr) => kr.myBestRank !== null).length,
    keywordsLeading: leading.length,
    leadingKeywords: leading.map((kr) => kr.keyword),
    missingKeywords: keywordResults
      .filter((kr) => kr.myBestRank === null && kr.competitorResults.length > 0)
      .map((kr) => kr.keyword),
    impressionShare: serpTotal === 0 ? 0 : mineTotal / serpTotal,
    analyzedAt: now.toISOString(),
    contentComparison: contentComparison(keywordResults),
  }
}

/** Host and path, the path cut after 30 characters; text that is no URL cut after 50. */
export function shortUrl(url: string): string {
  if (!url) return '—'
  try {
    const parsed = new URL(url)
    const path = parsed.pathname.length > 30 ? `${parsed.pathname.slice(0, 30)}…` : parsed.pathname
    return parsed.hostname + path
  } catch {
    return url.length > 50 ? `${url.slice(0, 50)}…` : url
  }
}

/** The keyword list: one per line, trimmed, blank lines dropped. */
export function keywordLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '')
}

/** The first keyword after `current` that is neither captured nor skipped; the list's length when none is left. */
export function nextOpenIndex(keywords: readonly string[], current: number, isDone: (keyword: string) => boolean): number {
  for (let i = current + 1; i < keywords.length; i++) if (!isDone(keywords[i])) return i
  return keywords.length
}

/** CSS class of one of my ranks in the keyword table. */
export function rankClass(rank: number): 'top' | 'good' | 'mid' | 'low' {
  if (rank <= 3) return 'top'
  if (rank <= 10) return 'good'
  if (rank <= 30) return 'mid'
  return 'low'
}

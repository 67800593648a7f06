// How much room a keyword's results leave: every result on a dominant site (a big platform of the
// dominant-URL list) costs points by its position, and what is left rates the opportunity.
import type { RankResult } from '../../app/rankWrappers'
import { asciiHost } from './competitiveModel'

export type OpportunityLevel = 'high' | 'medium' | 'low'

export interface DominantFinding {
  url: string
  rank: number
  penalty: number
}

export interface Opportunity {
  score: number
  level: OpportunityLevel
  found: DominantFinding[]
  /** found / results; 0 without results. */
  ratio: number
}

/**
 * A host as the dominant list compares it: lower case, no scheme, no leading "www.", no path, an
 * international name in its ASCII form.
 */
export function normalizeHost(text: string): string {
  let host = text.trim().toLowerCase()
  host = host.replace(/^https?:\/\//, '')
  if (host.startsWith('www.')) host = host.slice(4)
  const slash = host.indexOf('/')
  if (slash >= 0) host = host.slice(0, slash)
  return asciiHost(host.replace(/\/+$/, ''))
}

/**
 * Whether the URL lies on a dominant site. The suffix test runs both ways, so a dominant subdomain
 * also marks its parent domain's results. `dominant` holds normalised hosts.
 */
export function isDominantUrl(url: string, dominant: readonly string[]): boolean {
  const host = normalizeHost(url)
  return dominant.some((entry) => host === entry || host.endsWith(`.${entry}`) || entry.endsWith(`.${host}`))
}

/** A dominant result in the top three costs 18 points, in the top ten 10, further down 5. */
function penaltyOf(rank: number): number {
  if (rank <= 3) return 18
  if (rank <= 10) return 10
  return 5
}

export function opportunityScore(results: readonly RankResult[], dominant: readonly string[]): Opportunity {
  let score = 100
  const found: DominantFinding[] = []
  if (results.length > 0 && dominant.length > 0) {
    for (const result of results) {
      if (!result.url || !isDominantUrl(result.url, dominant)) continue
      const penalty = penaltyOf(result.rank)
      score -= penalty
      found.push({ url: result.url, rank: result.rank, penalty })
    }
  }
  score = Math.min(100, Math.max(0, score))
  const level: OpportunityLevel = score >= 70 ? 'high' : score >= 40 ? 'medium' : 'low'
  return { score, level, found, ratio: results.length > 0 ? found.length / results.length : 0 }
}

/** The narrowest a results column may become, in percent of the table. */
export const MIN_COLUMN_PERCENT = 4

/**
 * Column widths after dragging the handle between column `index` and the next one by
 * `deltaPercent` points (positive widens `index`), starting from `start`. The pair keeps its sum
 * and neither column falls below the minimum.
 */
export function resizeColumns(start: readonly number[], index: number, deltaPercent: number): number[] {
  const widths = [...start]
  if (index < 0 || index + 1 >= widths.length) return widths
  const sum = widths[index] + widths[index + 1]
  let left = widths[index] + deltaPercent
  let right = widths[index + 1] - deltaPercent
  if (left < MIN_COLUMN_PERCENT) {
    left = MIN_COLUMN_PERCENT
    right = sum - left
  } else if (right < MIN_COLUMN_PERCENT) {
    right = MIN_COLUMN_PERCENT
    left = sum - right
  }
  widths[index] = left
  widths[index + 1] = right
  return widths
}

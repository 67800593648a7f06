// A crawl's internal link graph, built in the interface from its stored pages: one node per
// distinct page address, one edge per distinct link between two stored pages, with PageRank,
// click depth from the start page, degrees, orphans and the insights drawn from them.

type Translate = (key: string, values?: Record<string, unknown>) => string

/** What the graph reads of a stored page. */
export interface GraphPage {
  url: string
  title?: string | null
  status_code?: number | null
  internal_links?: readonly string[] | null
  /** The page whose link led the crawl here; a link that redirected reached this address. */
  parent_url?: string | null
}

export interface GraphNode {
  id: number
  url: string
  path: string
  title: string
  statusCode: number
  inDegree: number
  outDegree: number
  /** 0 to 100 in steps of 0.1; the best page has 100. */
  pagerank: number
  isOrphan: boolean
  /** Clicks from the start page; -1 when it cannot be reached. */
  depth: number
}

export interface GraphEdge {
  from: number
  to: number
}

export interface LinkGraphModel {
  nodes: GraphNode[]
  edges: GraphEdge[]
  orphanCount: number
  avgOutDegree: number
  maxDepth: number
  deepPageCount: number
}

export type InsightType = 'orphan' | 'deep' | 'low-links' | 'authority'

export interface GraphInsight {
  type: InsightType
  title: string
  detail: string
  urls: string[]
}

const DAMPING = 0.85
const MAX_PASSES = 50
const CONVERGED = 1e-8
export const DEEP_DEPTH = 3
const INSIGHT_URLS = 20
const AUTHORITY_PAGES = 10
const FEW_LINKS = 3

/** The key that identifies a node: origin in lower case, path and query, no fragment, no final "/". */
export function normalizeGraphUrl(text: string): string {
  let url: URL
  try {
    url = new URL(text)
  } catch {
    return text.split('#')[0].replace(/\/+$/, '')
  }
  const key = url.origin.toLowerCase() + url.pathname + url.search
  return key.endsWith('/') && url.pathname !== '/' ? key.slice(0, -1) : key
}

export function graphPath(text: string): string {
  try {
    const url = new URL(text)
    return url.pathname + url.search || '/'
  } catch {
    return text
  }
}

function pageRank(count: number, targets: number[][]): Float64Array {
  let scores = new Float64Array(count).fill(1 / count)
  for (let pass = 0; pass < MAX_PASSES; pass++) {
    let danglingSum = 0
    for (let i = 0; i < count; i++) if (targets[i].length === 0) danglingSum += scores[i]
    const next = new Float64Array(count).fill((1 - DAMPING) / count + (DAMPING * danglingSum) / count)
    for (let i = 0; i < count; i++) {
      const out = targets[i]
      if (out.length === 0) continue
      const share = (DAMPING * scores[i]) / out.length
      for (const target of out) next[target] += share
    }
    let change = 0
    for (let i = 0; i < count; i++) change += Math.abs(next[i] - scores[i])
    scores = next
    if (change < CONVERGED) break
  }
  return scores
}

function depthsFrom(start: number, count: number, targets: number[][]): Int32Array {
  const depth = new Int32Array(count).fill(-1)
  if (count === 0) return depth
  depth[start] = 0
  const queue = [start]
  for (let head = 0; head < queue.length; head++) {
    const node = queue[head]
    for (const target of targets[node]) {
      if (depth[target] !== -1) continue
      depth[target] = depth[node] + 1
      queue.push(target)
    }
  }
  return depth
}

/** The graph of `pages`, with click depths counted from the page of `startUrl` (else the first page). */
export function buildLinkGraph(pages: readonly GraphPage[], startUrl: string): LinkGraphModel {
  const nodes: GraphNode[] = []
  const idByKey = new Map<string, number>()
  const nodeOfPage: number[] = []
  for (const page of pages) {
    const key = normalizeGraphUrl(String(page.url ?? ''))
    let id = idByKey.get(key)
    if (id === undefined) {
      id = nodes.length
      idByKey.set(key, id)
      nodes.push({
        id,
        url: page.url,
        path: graphPath(page.url),
        title: page.title ?? '',
        statusCode: page.status_code ?? 0,
        inDegree: 0,
        outDegree: 0,
        pagerank: 0,
        isOrphan: false,
        depth: -1,
      })
    }
    nodeOfPage.push(id)
  }

  const edges: GraphEdge[] = []
  const targets: number[][] = nodes.map(() => [])
  const sources: number[][] = nodes.map(() => [])
  const count = nodes.length
  // A site repeats its navigation on every page: each link text is resolved to its node once.
  const nodeOfLink = new Map<string, number>()
  const nodeOf = (link: string): number => {
    let id = nodeOfLink.get(link)
    if (id === undefined) {
      id = idByKey.get(normalizeGraphUrl(link)) ?? -1
      nodeOfLink.set(link, id)
    }
    return id
  }
  // Repeated links are found by stamping their targets with the page; only a node that several
  // pages share needs to look at the edges its earlier pages gave it.
  const stamp = new Int32Array(count)
  const pagesSeen = new Uint8Array(count)
  pages.forEach((page, index) => {
    const from = nodeOfPage[index]
    const earlier = pagesSeen[from] ? new Set(targets[from]) : null
    pagesSeen[from] = 1
    for (const link of page.internal_links ?? []) {
      const to = nodeOf(String(link))
      if (to < 0 || to === from || stamp[to] === index + 1 || earlier?.has(to)) continue
      stamp[to] = index + 1
      edges.push({ from, to })
      targets[from].push(to)
      sources[to].push(from)
    }
  })

  // A page a link reached through redirects is stored at the address it ended on, which no link
  // names: the page it was found on links to it all the same.
  pages.forEach((page, index) => {
    const to = nodeOfPage[index]
    const from = page.parent_url ? nodeOf(String(page.parent_url)) : -1
    if (from < 0 || from === to || targets[from].includes(to)) return
    edges.push({ from, to })
    targets[from].push(to)
    sources[to].push(from)
  })

  if (count > 0) {
    const scores = pageRank(count, targets)
    let best = 1e-12
    for (const score of scores) if (score > best) best = score
    const start = idByKey.get(normalizeGraphUrl(startUrl || pages[0].url)) ?? 0
    const depth = depthsFrom(start, count, targets)
    for (const node of nodes) {
      node.outDegree = targets[node.id].length
      node.inDegree = sources[node.id].length
      node.pagerank = Math.round((scores[node.id] / best) * 1000) / 10
      node.depth = depth[node.id]
      node.isOrphan = node.inDegree === 0 && node.id !== start
    }
  }

  const reached = nodes.filter((node) => node.depth >= 0)
  return {
    nodes,
    edges,
    orphanCount: nodes.filter((node) => node.isOrphan).length,
    avgOutDegree: count === 0 ? 0 : Math.round((edges.length / count) * 10) / 10,
    maxDepth: reached.reduce((max, node) => Math.max(max, node.depth), 0),
    deepPageCount: nodes.filter((node) => node.depth > DEEP_DEPTH).length,
  }
}

/** Nodes by PageRank, highest first; equal ranks keep node order. */
export function byPagerank(nodes: readonly GraphNode[]): GraphNode[] {
  return [...nodes].sort((a, b) => b.pagerank - a.pagerank || a.id - b.id)
}

/** Up to four findings: orphans, deep pages, pages with few links, and the strongest pages. */
export function buildGraphInsights(model: LinkGraphModel, t: Translate): GraphInsight[] {
  const insights: GraphInsight[] = []
  const add = (type: InsightType, key: string, matching: GraphNode[]) => {
    if (matching.length === 0) return
    insights.push({
      type,
      title: t(`linkGraphInner.insight.${key}Title`, { n: matching.length }),
      detail: t(`linkGraphInner.insight.${key}Detail`),
      urls: matching.slice(0, INSIGHT_URLS).map((node) => node.url),
    })
  }
  add('orphan', 'orphan', model.nodes.filter((node) => node.isOrphan))
  add('deep', 'deep', model.nodes.filter((node) => node.depth > DEEP_DEPTH))
  add(
    'low-links',
    'lowLinks',
    model.nodes.filter((node) => node.statusCode === 200 && node.outDegree < FEW_LINKS && !node.isOrphan),
  )
  insights.push({
    type: 'authority',
    title: t('linkGraphInner.insight.authorityTitle'),
    detail: t('linkGraphInner.insight.authorityDetail'),
    urls: byPagerank(model.nodes)
      .slice(0, AUTHORITY_PAGES)
      .map((node) => node.url + t('linkGraphInner.insight.prSuffix', { pr: node.pagerank })),
  })
  return insights
}

/** The table's "problems only" choice: orphans, deep or unreachable pages and dead ends. */
export function isProblemNode(node: GraphNode): boolean {
  return node.isOrphan || node.depth > DEEP_DEPTH || node.depth === -1 || node.outDegree === 0
}

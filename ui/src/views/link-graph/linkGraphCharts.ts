// The link graph drawn two ways: a force-directed graph of the strongest pages and a breadth-first
// tree by click depth. These build the chart options; the component only draws them.
import { byPagerank, DEEP_DEPTH, type GraphNode, type LinkGraphModel } from './linkGraphModel'

type Translate = (key: string, values?: Record<string, unknown>) => string

/** Legend order: normal, orphan, deep, error status. */
export const CLASS_COLOURS = ['#4a7fd6', '#f56c6c', '#e6a23c', '#909399'] as const
const CLASS_KEYS = ['categoryNormal', 'categoryOrphan', 'categoryDeep', 'categoryError'] as const
const EDGE_COLOUR = '#c3cbd6'
const EMPHASIS_COLOUR = '#1F4AA8'
const GROUP_COLOUR = '#f56c6c'

export const LARGE_GRAPH = 800
export const ANIMATED_LAYOUT_LIMIT = 1500
export const ALL_NODES = 99999
const UNREACHED_LEAVES = 300

/** A failed page first, then orphans, then pages deep or out of reach, else normal. */
export function nodeClass(node: GraphNode): 0 | 1 | 2 | 3 {
  if (node.statusCode === 0 || node.statusCode >= 400) return 3
  if (node.isOrphan) return 1
  if (node.depth > DEEP_DEPTH || node.depth === -1) return 2
  return 0
}

export function cut(text: string, length: number): string {
  return text.length > length ? `${text.slice(0, length)}…` : text
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
}

/** The tooltip of a page; crawled texts are escaped, since the chart shows it as HTML. */
export function nodeTooltip(node: GraphNode, t: Translate): string {
  const depth = node.depth === -1 ? t('linkGraphInner.unavailable') : String(node.depth)
  const lines = [
    `<b>${escapeHtml(node.title || t('linkGraphInner.noTitle'))}</b>`,
    escapeHtml(node.url),
    `${escapeHtml(t('linkGraphInner.tooltipPr'))} <b>${node.pagerank}</b> · ${escapeHtml(t('linkGraphInner.tooltipStatus'))} ${node.statusCode}`,
    `${escapeHtml(t('linkGraphInner.tooltipIn'))} ${node.inDegree} · ${escapeHtml(t('linkGraphInner.tooltipOut'))} ${node.outDegree} · ${escapeHtml(t('linkGraphInner.tooltipDepth'))} ${escapeHtml(depth)}`,
  ]
  if (node.isOrphan) lines.push(`<span style="color:${GROUP_COLOUR}">⚠ ${escapeHtml(t('linkGraphInner.tooltipOrphan'))}</span>`)
  return `<div style="max-width:360px;white-space:normal;word-break:break-all;font-size:${12 / 14}rem;line-height:1.7">${lines.join('<br>')}</div>`
}

/**
 * The nodes the force graph draws: those within the depth limit (all for -1); beyond the node
 * limit, the strongest by PageRank plus every orphan within the depth limit, in node order.
 */
export function visibleForceNodes(model: LinkGraphModel, limit: number, maxDepth: number): GraphNode[] {
  const passing = maxDepth < 0 ? model.nodes : model.nodes.filter((node) => node.depth >= 0 && node.depth <= maxDepth)
  if (passing.length <= limit) return passing
  const kept = new Set(byPagerank(passing).slice(0, limit).map((node) => node.id))
  return passing.filter((node) => kept.has(node.id) || node.isOrphan)
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value))

export interface ForceChart {
  option: Record<string, unknown>
  /** The drawn nodes, in series order. */
  nodes: GraphNode[]
  edgeCount: number
}

function legend(t: Translate) {
  return {
    top: 6,
    left: 8,
    itemWidth: 14,
    textStyle: { fontSize: 12 },
    data: CLASS_KEYS.map((key) => t(`linkGraphInner.${key}`)),
  }
}

export function forceChart(model: LinkGraphModel, limit: number, maxDepth: number, t: Translate): ForceChart {
  const nodes = visibleForceNodes(model, limit, maxDepth)
  const index = new Map(nodes.map((node, i) => [node.id, i]))
  const large = nodes.length > LARGE_GRAPH
  const links = model.edges
    .filter((edge) => index.has(edge.from) && index.has(edge.to))
    .map((edge) => ({ source: index.get(edge.from)!, target: index.get(edge.to)!, tooltip: { show: false } }))
  const option = {
    animation: nodes.length <= ANIMATED_LAYOUT_LIMIT,
    legend: legend(t),
    tooltip: {
      trigger: 'item',
      confine: true,
      formatter: (params: { dataType?: string; dataIndex: number }) =>
        params.dataType === 'node' ? nodeTooltip(nodes[params.dataIndex], t) : '',
    },
    series: [
      {
        type: 'graph',
        layout: 'force',
        roam: true,
        draggable: true,
        categories: CLASS_KEYS.map((key, i) => ({ name: t(`linkGraphInner.${key}`), itemStyle: { color: CLASS_COLOURS[i] } })),
        data: nodes.map((node) => ({
          name: node.path,
          value: node.pagerank,
          category: nodeClass(node),
          symbolSize: clamp(6 + 0.36 * node.pagerank, 6, 42),
          label: { show: !large && node.pagerank >= 30 },
        })),
        links,
        edgeSymbol: ['none', 'arrow'],
        edgeSymbolSize: 5,
        label: { position: 'right', fontSize: 10, formatter: (params: { name: string }) => cut(params.name, 22) },
        lineStyle: { color: EDGE_COLOUR, opacity: large ? 0.25 : 0.45, width: 1, curveness: 0.08 },
        emphasis: { focus: 'adjacency', lineStyle: { width: 2, color: EMPHASIS_COLOUR, opacity: 0.9 } },
        force: {
          repulsion: large ? 28 : 68,
          edgeLength: large ? [16, 60] : [36, 130],
          gravity: 0.12,
          friction: 0.25,
          layoutAnimation: nodes.length <= ANIMATED_LAYOUT_LIMIT,
        },
      },
    ],
  }
  return { option, nodes, edgeCount: links.length }
}

/** The first drawn node whose address or title holds the search text (any letter case); -1 for none. */
export function locateNode(nodes: readonly GraphNode[], search: string): number {
  const needle = search.trim().toLowerCase()
  if (needle === '') return -1
  return nodes.findIndex((node) => node.url.toLowerCase().includes(needle) || node.title.toLowerCase().includes(needle))
}

interface TreeItem {
  name: string
  value: number
  nodeId?: number
  itemStyle: { color: string }
  collapsed?: boolean
  children?: TreeItem[]
}

/** The breadth-first tree from the start page; pages it never reaches hang in one folded group. */
export function treeData(model: LinkGraphModel, t: Translate): TreeItem {
  const { nodes, edges } = model
  const rootId = nodes.find((node) => node.depth === 0)?.id ?? 0
  const targets: number[][] = nodes.map(() => [])
  for (const edge of edges) targets[edge.from].push(edge.to)

  const items = new Map<number, TreeItem>()
  const itemOf = (node: GraphNode): TreeItem => ({
    name: cut(node.path, 40),
    value: node.pagerank,
    nodeId: node.id,
    itemStyle: { color: CLASS_COLOURS[nodeClass(node)] },
  })
  const root = itemOf(nodes[rootId])
  items.set(rootId, root)
  const queue = [rootId]
  for (let head = 0; head < queue.length; head++) {
    const parent = items.get(queue[head])!
    for (const target of targets[queue[head]]) {
      if (items.has(target)) continue
      const child = itemOf(nodes[target])
      items.set(target, child)
      ;(parent.children ??= []).push(child)
      queue.push(target)
    }
  }
  for (const item of items.values()) item.children?.sort((a, b) => b.value - a.value)

  const unreached = nodes.filter((node) => !items.has(node.id))
  if (unreached.length > 0) {
    ;(root.children ??= []).push({
      name: `⚠ ${t('linkGraphInner.isolatedGroup', { count: unreached.length })}`,
      value: 0,
      itemStyle: { color: GROUP_COLOUR },
      collapsed: true,
      children: unreached.slice(0, UNREACHED_LEAVES).map((node) => ({
        name: cut(node.path, 40),
        value: node.pagerank,
        nodeId: node.id,
        itemStyle: { color: CLASS_COLOURS[1] },
      })),
    })
  }
  return root
}

/** Vertical room one row of the tree needs for its label to stay readable. */
const TREE_ROW_PX = 16
/** The deepest level opened at first; fewer when that would show too many rows at once. */
const TREE_OPEN_LEVELS = 3
const TREE_OPEN_ROWS = 60

/** The rows the tree shows with `levels` levels open: the nodes on the last open level and the
 *  childless ones above it. Folded groups count as one row. */
function rowsOpen(root: TreeItem, levels: number): number {
  const walk = (item: TreeItem, depth: number): number =>
    depth === levels || !item.children?.length || item.collapsed
      ? 1
      : item.children.reduce((sum, child) => sum + walk(child, depth + 1), 0)
  return walk(root, 0)
}

/** How the tree starts: as many levels open as fit without a wall of labels, and a series tall
 *  enough to give each shown row its own line (the chart pans, so a tall tree is scrolled through). */
export function treeLayout(root: TreeItem): { levels: number; rows: number } {
  let levels = 1
  while (levels < TREE_OPEN_LEVELS && rowsOpen(root, levels + 1) <= TREE_OPEN_ROWS) levels++
  return { levels, rows: rowsOpen(root, levels) }
}

export function treeOption(model: LinkGraphModel, t: Translate): Record<string, unknown> {
  const root = treeData(model, t)
  const { levels, rows } = treeLayout(root)
  const tall = rows > TREE_OPEN_ROWS ? { top: 16, height: rows * TREE_ROW_PX } : {}
  return {
    tooltip: {
      trigger: 'item',
      confine: true,
      formatter: (params: { data: TreeItem }) =>
        params.data.nodeId === undefined ? escapeHtml(params.data.name) : nodeTooltip(model.nodes[params.data.nodeId], t),
    },
    series: [
      {
        type: 'tree',
        data: [root],
        ...tall,
        orient: 'LR',
        layout: 'orthogonal',
        roam: true,
        initialTreeDepth: levels,
        symbol: 'circle',
        symbolSize: (value: number) => clamp(6 + 0.18 * value, 6, 24),
        label: {
          position: 'left',
          verticalAlign: 'middle',
          align: 'right',
          fontSize: 11,
          color: '#444',
          formatter: (params: { name: string }) => cut(params.name, 28),
        },
        leaves: { label: { position: 'right', verticalAlign: 'middle', align: 'left' } },
        lineStyle: { color: EDGE_COLOUR, width: 1 },
        expandAndCollapse: true,
        emphasis: { focus: 'descendant' },
        animationDuration: 300,
        animationDurationUpdate: 300,
      },
    ],
  }
}

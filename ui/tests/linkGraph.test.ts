import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { formatCreatedAt } from '../src/views/crawl/crawlRows'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import { createI18n } from 'vue-i18n'
import en from '../src/locales/en-US.json'
import { englishText as t } from './helpers/englishText'
import { installShell, type CommandTable } from './helpers/shell'
import { buildGraphInsights, buildLinkGraph, normalizeGraphUrl, type GraphPage } from '../src/views/link-graph/linkGraphModel'
import { forceChart, locateNode, nodeClass, nodeTooltip, treeData, treeOption, visibleForceNodes } from '../src/views/link-graph/linkGraphCharts'

const page = (url: string, links: string[] = [], extra: Partial<GraphPage> = {}): GraphPage => ({
  url,
  title: `T ${url}`,
  status_code: 200,
  internal_links: links,
  ...extra,
})
const A = 'https://a.test'

describe('graph addresses', () => {
  it.each([
    ['https://A.Test/x/', 'https://a.test/x'],
    ['https://a.test/x#part', 'https://a.test/x'],
    ['https://a.test/', 'https://a.test/'],
    ['https://a.test', 'https://a.test/'],
    ['https://a.test/x?q=1', 'https://a.test/x?q=1'],
    ['not a url/#frag', 'not a url'],
    ['relative/path///', 'relative/path'],
  ])('%s is %s', (url, key) => expect(normalizeGraphUrl(url)).toBe(key))
})

describe('graph model', () => {
  it('merges addresses that differ in host case, fragment or final slash; a query makes another page', () => {
    const model = buildLinkGraph(
      [page(`${A}/x`), page('https://A.TEST/x/'), page(`${A}/x#top`), page(`${A}/x?page=2`)],
      `${A}/x`,
    )
    expect(model.nodes.map((n) => n.url)).toEqual([`${A}/x`, `${A}/x?page=2`])
    expect(model.nodes.map((n) => n.path)).toEqual(['/x', '/x?page=2'])
  })

  it('follows a link that redirected: the page it ended on is linked from the page that named it', () => {
    // As a crawl stores it: /old-page answered 301 to /new-page, which is stored under its own
    // address with the home page, where /old-page was linked, as its parent.
    const model = buildLinkGraph(
      [
        page(`${A}/`, [`${A}/old-page`, `${A}/about`]),
        page(`${A}/about`, [`${A}/`], { parent_url: `${A}/` }),
        page(`${A}/new-page`, [`${A}/about`], { parent_url: `${A}/` }),
        page(`${A}/lost`, [], { parent_url: '' }),
      ],
      `${A}/`,
    )
    expect(model.edges).toContainEqual({ from: 0, to: 2 })
    expect(model.edges.filter((e) => e.from === 0 && e.to === 1)).toHaveLength(1)
    expect(model.nodes.map((n) => [n.path, n.isOrphan, n.depth])).toEqual([
      ['/', false, 0],
      ['/about', false, 1],
      ['/new-page', false, 1],
      ['/lost', true, -1],
    ])
    expect(model.orphanCount).toBe(1)
  })

  it('adds one edge per distinct link between stored pages, never to itself or to pages not stored', () => {
    const model = buildLinkGraph(
      [page(`${A}/`, [`${A}/a`, `${A}/a/`, `${A}/`, `${A}/missing`]), page(`${A}/a`, [`${A}/`]), page(`${A}/a#dup`, [`${A}/b`]), page(`${A}/b`)],
      A,
    )
    expect(model.edges).toEqual([
      { from: 0, to: 1 },
      { from: 1, to: 0 },
      { from: 1, to: 2 },
    ])
    expect(model.nodes.map((n) => [n.inDegree, n.outDegree, n.depth])).toEqual([
      [1, 1, 0],
      [1, 2, 1],
      [1, 0, 2],
    ])
    expect(model.avgOutDegree).toBe(1)
  })

  it('gives a single page rank 100 and depth 0, and two pages linking each other both 100', () => {
    const single = buildLinkGraph([page(`${A}/`, [], { title: '' })], A)
    expect(single.nodes[0]).toMatchObject({ pagerank: 100, depth: 0, isOrphan: false, title: '' })
    expect([single.avgOutDegree, single.maxDepth, single.orphanCount]).toEqual([0, 0, 0])
    expect(buildGraphInsights(single, t).map((i) => i.type)).toEqual(['low-links', 'authority'])

    const pair = buildLinkGraph([page(`${A}/`, [`${A}/b`]), page(`${A}/b`, [`${A}/`])], A)
    expect(pair.nodes.map((n) => n.pagerank)).toEqual([100, 100])
  })

  it('ranks a hub above the pages it links, and counts orphans, depth and deep pages from the start page', () => {
    // The start page links a chain 1 → 2 → 3 → 4 → 5; "lost" links to the start but nothing links to it.
    const chain = [1, 2, 3, 4, 5].map((i) => `${A}/p${i}`)
    const pages = [
      page(`${A}/`, [chain[0]]),
      ...chain.map((url, i) => page(url, i + 1 < chain.length ? [chain[i + 1], `${A}/`] : [`${A}/`])),
      page(`${A}/lost`, [`${A}/`], { status_code: 404 }),
    ]
    const model = buildLinkGraph(pages, `${A}/`)
    expect(model.nodes.map((n) => n.depth)).toEqual([0, 1, 2, 3, 4, 5, -1])
    expect(model.nodes[0].pagerank).toBe(100)
    expect(model.nodes[6]).toMatchObject({ isOrphan: true, inDegree: 0 })
    expect([model.orphanCount, model.maxDepth, model.deepPageCount]).toEqual([1, 5, 2])
    // A failed page is drawn as an error even when it is also an orphan.
    expect(model.nodes.map(nodeClass)).toEqual([0, 0, 0, 0, 2, 2, 3])

    const insights = buildGraphInsights(model, t)
    expect(insights.map((i) => [i.type, i.title])).toEqual([
      ['orphan', 'Found 1 orphan pages'],
      ['deep', '2 pages are more than 3 clicks from the home page'],
      ['low-links', '6 pages have too few outbound links (<3 internal links)'],
      ['authority', 'Top 10 highest-weight pages on the site (PageRank)'],
    ])
    expect(insights[3].urls[0]).toBe(`${A}/ (PR 100)`)
  })

  it('takes node 0 as the start page when the base address matches no stored page', () => {
    const model = buildLinkGraph([page(`${A}/a`, [`${A}/b`]), page(`${A}/b`)], 'https://elsewhere.test/')
    expect(model.nodes.map((n) => [n.depth, n.isOrphan])).toEqual([
      [0, false],
      [1, false],
    ])
  })
})

describe('graph charts', () => {
  // Ten pages linked from the start page, and two orphans that nothing links to.
  const star = buildLinkGraph(
    [
      page(`${A}/`, Array.from({ length: 10 }, (_, i) => `${A}/c${i}`)),
      ...Array.from({ length: 10 }, (_, i) => page(`${A}/c${i}`, i === 0 ? [`${A}/c0/deep`] : [])),
      page(`${A}/c0/deep`),
      page(`${A}/orphan1`),
      page(`${A}/orphan2`),
    ],
    `${A}/`,
  )

  it('draws the strongest pages within the depth limit plus every orphan that passes it', () => {
    const strongest = visibleForceNodes(star, 3, -1)
    expect(strongest.filter((n) => !n.isOrphan)).toHaveLength(3)
    expect(strongest.filter((n) => n.isOrphan).map((n) => n.path)).toEqual(['/orphan1', '/orphan2'])
    expect(visibleForceNodes(star, 500, 1).map((n) => n.depth).every((d) => d === 0 || d === 1)).toBe(true)
    expect(visibleForceNodes(star, 500, 1)).toHaveLength(11)

    const drawn = forceChart(star, 500, -1, t)
    expect(drawn.nodes).toHaveLength(14)
    expect(drawn.edgeCount).toBe(11)
    const series = (drawn.option.series as Array<Record<string, unknown>>)[0]
    expect((series.force as { repulsion: number }).repulsion).toBe(68)
    const sizes = (series.data as Array<{ symbolSize: number }>).map((d) => d.symbolSize)
    expect(sizes[drawn.nodes.findIndex((n) => n.pagerank === 100)]).toBe(42)
    expect(Math.min(...sizes)).toBeGreaterThanOrEqual(6)
    expect(locateNode(drawn.nodes, '  ORPHAN2 ')).toBe(13)
    expect(locateNode(drawn.nodes, 'nowhere')).toBe(-1)
  })

  it('hangs pages under their first discoverer and gathers unreached pages in one folded group', () => {
    const root = treeData(star, t)
    expect(root.name).toBe('/')
    const group = root.children![root.children!.length - 1]
    expect(group).toMatchObject({ name: '⚠ Orphan / unreachable pages (2)', collapsed: true })
    expect(group.children!.map((c) => c.name)).toEqual(['/orphan1', '/orphan2'])
    const c0 = root.children!.find((c) => c.name === '/c0')!
    expect(c0.children!.map((c) => c.name)).toEqual(['/c0/deep'])
  })

  it('opens only as many tree levels as stay readable and gives a wide level a row each', () => {
    const small = (treeOption(star, t).series as Array<Record<string, unknown>>)[0]
    expect(small).toMatchObject({ initialTreeDepth: 3 })
    expect(small.height).toBeUndefined()

    // A home page linking 300 sections, each with two pages: three levels would show 600 rows.
    const sections = Array.from({ length: 300 }, (_, i) => `${A}/s${i}/`)
    const pages = [
      page(`${A}/`, sections),
      ...sections.map((s) => page(s, [`${s}a`, `${s}b`])),
      ...sections.flatMap((s) => [page(`${s}a`, []), page(`${s}b`, [])]),
    ]
    const wide = (treeOption(buildLinkGraph(pages, A), t).series as Array<Record<string, unknown>>)[0]
    expect(wide.initialTreeDepth).toBe(1)
    expect(wide.height).toBe(300 * 16)
  })

  it('escapes crawled text in the tooltip', () => {
    const model = buildLinkGraph([page(`${A}/`, [], { title: '<img src=x onerror=alert(1)>' })], A)
    const html = nodeTooltip(model.nodes[0], t)
    expect(html).not.toContain('<img')
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;')
  })
})

describe('link graph view', () => {
  const ChartStub = defineComponent({ props: ['graph', 'mode'], setup: () => () => h('div', { class: 'chart-stub' }) })
  const tasks = [
    { id: 7, base_url: `${A}/`, created_at: '1700000000', page_count: 250 },
    { id: 3, base_url: 'https://old.test/', created_at: '1600000000', page_count: 0 },
  ]
  const storedPages = (taskId: number) =>
    taskId !== 7
      ? []
      : Array.from({ length: 250 }, (_, i) => ({
          id: i + 1,
          url: i === 0 ? `${A}/` : `${A}/p${i}`,
          status_code: 200,
          title: `P${i}`,
          internal_links: JSON.stringify(i === 0 ? [] : [`${A}/`]),
        }))

  async function mountView(commands: CommandTable) {
    installShell(commands)
    const { default: LinkGraph } = await import('../src/views/link-graph/LinkGraph.vue')
    const i18n = createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': en } })
    const wrapper = mount(LinkGraph, { global: { plugins: [i18n], stubs: { LinkGraphChart: ChartStub } } })
    await vi.waitFor(() => expect(wrapper.findAll('[data-field="graph-task"] option')).toHaveLength(tasks.length + 1))
    return wrapper
  }

  beforeEach(() => vi.resetModules())
  afterEach(() => delete window.__QUORVANE__)

  it('chooses the newest task, builds its graph and pages the table by 200', async () => {
    const wrapper = await mountView({ get_crawl_history: () => tasks, get_crawl_task_pages: ({ taskId, graph }) => (graph === true ? storedPages(taskId as number) : Promise.reject('whole pages read')) })
    const select = wrapper.find('[data-field="graph-task"]').element as HTMLSelectElement
    expect(select.value).toBe('7')
    expect(select.options[1].text).toBe(`#7 ${A}/ (250 pages · ${formatCreatedAt('1700000000')})`)
    expect(select.options[1].text).toMatch(/ · \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\)$/)
    expect(wrapper.find('[data-graph-empty]').exists()).toBe(true)

    await wrapper.find('[data-action="graph-build"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-graph-stat="statNodes"] .graph-stat__value').text()).toBe('250')
    expect(wrapper.find('[data-graph-stat="statOrphans"]').classes()).toContain('graph-stat--bad')
    expect(wrapper.findAll('[data-graph-row]')).toHaveLength(200)
    expect(wrapper.find('[data-graph-more]').text()).toContain('Showing 200 / 250 pages')
    await wrapper.find('[data-action="graph-load-more"]').trigger('click')
    expect(wrapper.findAll('[data-graph-row]')).toHaveLength(250)
    expect(wrapper.find('[data-graph-more]').exists()).toBe(false)

    await wrapper.find('[data-graph-view="tree"]').trigger('click')
    expect(wrapper.findComponent(ChartStub).props('mode')).toBe('tree')
  })

  it('shows the failure beside the toolbar and keeps the model; a task without pages clears it', async () => {
    let fail = false
    const wrapper = await mountView({
      get_crawl_history: () => tasks,
      get_crawl_task_pages: ({ taskId }) => (fail ? Promise.reject('数据库未初始化') : storedPages(taskId as number)),
    })
    await wrapper.find('[data-action="graph-build"]').trigger('click')
    await flushPromises()
    fail = true
    await wrapper.find('[data-action="graph-build"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-graph-error]').text()).toBe('数据库未初始化')
    expect(wrapper.find('[data-graph-stat="statNodes"]').exists()).toBe(true)

    fail = false
    await wrapper.find('[data-field="graph-task"]').setValue('3')
    await wrapper.find('[data-action="graph-build"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-graph-error]').text()).toBe('This task has no page data')
    expect(wrapper.find('[data-graph-empty]').exists()).toBe(true)
  })
})

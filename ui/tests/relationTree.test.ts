import { describe, expect, it } from 'vitest'
import {
  breadcrumb,
  buildTreeModel,
  displayLabel,
  expandPath,
  searchTree,
  visibleNodes,
  type TreeSourceRow,
} from '../src/views/crawl/relationTree'

const row = (url: string, parent_url = '', status_code = 200): TreeSourceRow => ({ url, parent_url, status_code })
const shown = (rows: TreeSourceRow[], expanded: string[] = []) =>
  visibleNodes(buildTreeModel(rows), new Set(expanded)).map((n) => [n.key, n.depth, n.childCount])

describe('relation tree', () => {
  it('links pages to parents written with or without a trailing slash and in any letter case', () => {
    const rows = [
      row('https://site.test/'),
      row('https://site.test/a', 'https://site.test'),
      row('https://site.test/a/b', 'HTTPS://SITE.TEST/A/'),
    ]
    expect(shown(rows)).toEqual([['https://site.test', 0, 1]])
    expect(shown(rows, ['https://site.test', 'https://site.test/a'])).toEqual([
      ['https://site.test', 0, 1],
      ['https://site.test/a', 1, 1],
      ['https://site.test/a/b', 2, 0],
    ])
  })

  it('keeps one node per key, listed twice under its parent but shown once, with the later row\'s data', () => {
    const model = buildTreeModel([row('https://s.test/'), row('https://s.test/x', 'https://s.test/', 200), row('https://s.test/x/', 'https://s.test', 404)])
    expect(model.children.get('https://s.test')).toEqual(['https://s.test/x', 'https://s.test/x'])
    expect(model.rows.get('https://s.test/x')?.status_code).toBe(404)
    const nodes = visibleNodes(model, new Set(['https://s.test']))
    expect(nodes.map((n) => n.key)).toEqual(['https://s.test', 'https://s.test/x'])
    expect(nodes[1].url).toBe('https://s.test/x/')
  })

  it('makes a page whose parent is unknown a root, with the parent still above it in the breadcrumb', () => {
    const model = buildTreeModel([row('https://s.test/orphan', 'https://elsewhere.test/list')])
    expect(model.roots).toEqual(['https://s.test/orphan'])
    expect(breadcrumb(model, 'https://s.test/orphan')).toEqual([
      { key: 'https://elsewhere.test/list', url: 'https://elsewhere.test/list' },
      { key: 'https://s.test/orphan', url: 'https://s.test/orphan' },
    ])
  })

  it('never loops on pages that name themselves or each other as parent', () => {
    const rows = [row('https://s.test/'), row('https://s.test/a', 'https://s.test/b'), row('https://s.test/b', 'https://s.test/a'), row('https://s.test/c', 'https://s.test/c')]
    const model = buildTreeModel(rows)
    const everything = new Set(model.order)
    expect(visibleNodes(model, everything).map((n) => n.key)).toEqual(['https://s.test'])
    const expanded = new Set<string>()
    expandPath(model, 'https://s.test/a', expanded)
    expect([...expanded]).toEqual(['https://s.test/a', 'https://s.test/b'])
    expect(breadcrumb(model, 'https://s.test/c').map((c) => c.key)).toEqual(['https://s.test/c'])
  })

  it('walks a chain thousands of pages deep', () => {
    const rows = [row('https://s.test/p/0')]
    for (let i = 1; i < 20000; i++) rows.push(row(`https://s.test/p/${i}`, `https://s.test/p/${i - 1}`))
    const model = buildTreeModel(rows)
    const expanded = new Set<string>()
    expandPath(model, 'https://s.test/p/19999', expanded)
    expect(visibleNodes(model, expanded)).toHaveLength(20000)
  })

  it('finds the first page containing the search text in any letter case', () => {
    const model = buildTreeModel([row('https://s.test/'), row('https://s.test/Blog/One', 'https://s.test/'), row('https://s.test/blog/two', 'https://s.test/')])
    expect(searchTree(model, '  BLOG ')).toBe('https://s.test/Blog/One')
    expect(searchTree(model, '   ')).toBeNull()
    expect(searchTree(model, 'missing')).toBeNull()
  })

  it.each([
    ['https://s.test/a?q=1#frag', 's.test/a?q=1'],
    [`https://s.test/${'x'.repeat(72)}`, `s.test/${'x'.repeat(57)}…`],
    ['y'.repeat(80), `${'y'.repeat(64)}…`],
  ])('labels %s as %s', (url, label) => {
    expect(displayLabel(url)).toBe(label)
  })
})

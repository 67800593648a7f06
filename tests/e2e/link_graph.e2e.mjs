// The link graph of a stored crawl in the real program under Xvfb, driven by WebKitWebDriver:
// a small site on loopback is crawled through the program's own crawl command, then the Link
// Graph tab builds its graph from the stored pages and draws it as a table, a force graph and a
// tree. Run inside scripts/with-test-keyring; QV_E2E_APP = the program, QV_E2E_OUT = a folder for
// the screenshots (looked at by a person, never compared).
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { Session, here, makeProfile, sleep, startDriver, startServer } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')
const binary = join(here, 'run_recording_exit.sh')

const html = (title, links) =>
  `<!doctype html><html><head><title>${title}</title></head><body><h1>${title}</h1>` +
  links.map((href) => `<a href="${href}">${href}</a>`).join(' ') +
  '</body></html>'

// Five pages, six internal links; /deep/d is three clicks from the start page.
const SITE = {
  '/': ['text/html', html('Home', ['/a', '/b'])],
  '/a': ['text/html', html('Page A', ['/b', '/c'])],
  '/b': ['text/html', html('Page B', ['/a'])],
  '/c': ['text/html', html('Page <C>', ['/deep/d'])],
  '/deep/d': ['text/html', html('Deep D', [])],
}

describe('link graph of a stored crawl', () => {
  const profile = makeProfile()
  let driver, session, site, taskId

  const click = async (css) => session.click(await session.find(css))
  const text = (css) => session.execute('return document.querySelector(arguments[0])?.textContent.trim() ?? null', [css])
  const stat = (key) => text(`[data-graph-stat="${key}"] .graph-stat__value`)
  // The chart lies below the figures: bring what matters into the window first.
  const screenshot = async (name, css) => {
    if (css) await session.execute('document.querySelector(arguments[0]).scrollIntoView({ block: "end" })', [css])
    await sleep(css ? 1500 : 300)
    writeFileSync(join(out, name), Buffer.from(await session.screenshot(), 'base64'))
  }
  // Coloured pixels on the chart's canvas: the chart has drawn something.
  const drawnPixels = () =>
    session.execute(`
      const canvas = document.querySelector('[data-graph-area] canvas')
      if (!canvas || canvas.width === 0) return 0
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data
      let n = 0
      for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && !(data[i] > 240 && data[i + 1] > 240 && data[i + 2] > 240)) n++
      return n`)
  const pixelsOnceDrawn = async () => {
    const end = Date.now() + 20000
    let n = 0
    while (Date.now() < end && (n = await drawnPixels()) < 200) await sleep(100)
    return n
  }

  before(async () => {
    site = await startServer(SITE)
    driver = await startDriver({ ...profile.env, QV_E2E_APP: app, QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, binary)
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9", 30000)
    const crawled = await session.run(
      `const pages = await window.__QUORVANE__.invoke('crawl_url', { url: a[0], maxDepth: 0, maxPages: 0, concurrency: 2, renderMode: 'static' })
       const history = await window.__QUORVANE__.invoke('get_crawl_history', {})
       return { pages: (typeof pages === 'string' ? JSON.parse(pages) : pages).length, task: history.find((t) => t.base_url.startsWith(a[0].replace(/\\/$/, ''))) }`,
      [`${site.base}/`],
    )
    assert.equal(crawled.error, undefined)
    assert.equal(crawled.value.pages, 5)
    taskId = crawled.value.task.id
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await site?.close()
    profile.remove()
  })

  test('builds the graph of the chosen task with its figures and table', async () => {
    await click('[data-tab="link-graph"]')
    await session.waitFor(`return [...document.querySelectorAll('[data-field="graph-task"] option')].some((o) => o.value === '${taskId}')`)
    await session.execute(
      `const select = document.querySelector('[data-field="graph-task"]'); select.value = arguments[0]; select.dispatchEvent(new Event('change'))`,
      [String(taskId)],
    )
    await click('[data-action="graph-build"]')
    await session.waitFor('return !!document.querySelector(\'[data-graph-stat="statNodes"]\')')
    assert.deepEqual(
      [await stat('statNodes'), await stat('statEdges'), await stat('statOrphans'), await stat('statMaxDepth'), await stat('statDeepPages')],
      ['5', '6', '0', '3', '0'],
    )
    const rows = await session.execute(
      "return [...document.querySelectorAll('[data-graph-row]')].map((r) => [r.children[1].textContent.trim(), r.children[2].textContent.trim()])",
    )
    assert.equal(rows.length, 5)
    assert.deepEqual(rows.find((r) => r[0] === '/c'), ['/c', 'Page <C>'])
    assert.deepEqual(
      await session.execute("return [...document.querySelectorAll('[data-graph-insight]')].map((e) => e.dataset.graphInsight)"),
      ['low-links', 'authority'],
    )
    await screenshot('link-graph-table.png')
  })

  test('draws the force graph and the tree on a canvas', async () => {
    await click('[data-graph-view="force"]')
    await session.waitFor("return document.querySelector('[data-graph-area]')?.dataset.drawnNodes === '5'")
    assert.equal(await text('[data-graph-hint]'), 'Rendering 5 nodes / 6 edges (total 5 nodes)')
    assert.ok((await pixelsOnceDrawn()) >= 200, 'the force graph draws its nodes')
    await screenshot('link-graph-force.png', '[data-graph-area]')

    // Locating a page by its title highlights it and names its path.
    await session.execute(
      `const input = document.querySelector('[data-field="graph-search"]'); input.value = 'deep d'; input.dispatchEvent(new Event('input'))`,
    )
    await click('[data-action="graph-locate"]')
    assert.equal(await text('[data-graph-hint]'), 'Located: /deep/d')

    await click('[data-graph-view="tree"]')
    await session.waitFor("return (document.querySelector('[data-graph-hint]')?.textContent ?? '').includes('total 5 nodes')")
    assert.ok((await pixelsOnceDrawn()) >= 200, 'the tree draws its nodes')
    await screenshot('link-graph-tree.png', '[data-graph-area]')

    // Back to the table: the chart is released with its canvas.
    await click('[data-graph-view="table"]')
    await session.waitFor("return !document.querySelector('[data-graph-area]') && document.querySelectorAll('[data-graph-row]').length === 5")
  })
})

// The views over a crawl in the real program under Xvfb, driven by WebKitWebDriver: a small site
// on loopback is crawled from the crawl tab, then its rows are checked in the SEO length panel and
// the audit side panel, its stored pages become a link graph (table, force graph and tree), and
// the Toolbox offers the snippet preview and the link database of that crawl. Run inside
// scripts/with-test-keyring; QV_E2E_APP = the program, QV_E2E_OUT = a folder for the screenshots
// (looked at by a person, never compared). The site's outside links are only recorded, never
// fetched.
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

// Five pages, six internal links; /deep/d is three clicks from the start page. Three outside
// links to two domains.
const LONG_TITLE = 'Page A: a page title long enough for the range'
const SITE = {
  '/': ['text/html', html('Home', ['/a', '/b', 'https://ext.example/x', 'https://other.example/'])],
  '/a': ['text/html', html(LONG_TITLE, ['/b', '/c', 'https://ext.example/y'])],
  '/b': ['text/html', html('Page B', ['/a'])],
  '/c': ['text/html', html('Page <C>', ['/deep/d'])],
  '/deep/d': ['text/html', html('Deep D', [])],
  // An OpenAI-compatible chat endpoint, answering every question with the same advice.
  '/v1/chat/completions': [
    'application/json',
    JSON.stringify({
      choices: [{ message: { role: 'assistant', content: '## 1. **Title too short**\n问题：4 characters\n影响：low click rate\n建议：write 45 to 60\n\n## 2. Headings look ok' } }],
    }),
  ],
}

describe('the views over a crawl', () => {
  const profile = makeProfile()
  let driver, session, site, taskId

  const click = (css) => session.clickOn(css)
  const text = (css) => session.textOf(css)
  const texts = (css) => session.textsOf(css)
  const setField = (css, value, event = 'input') =>
    session.execute(
      'const e = document.querySelector(arguments[0]); e.value = arguments[1]; e.dispatchEvent(new Event(arguments[2], { bubbles: true }))',
      [css, value, event],
    )
  const stat = (key) => text(`[data-graph-stat="${key}"] .graph-stat__value`)
  // What matters may lie below the fold: bring it into the window first.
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
    driver = await startDriver({
      ...profile.env,
      QV_E2E_APP: app,
      QV_E2E_EXIT_FILE: profile.exitFile,
      NO_COLOR: '1',
      // The start-up update check asks the loopback site, which knows no such service.
      UPDATE_API_BASE: `${site.base}/update`,
    })
    session = await Session.create(driver, binary)
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9", 30000)
    await setField('[data-field="crawl-url"]', `${site.base}/`)
    await click('[data-action="crawl-main"]')
    await session.waitFor("return (document.querySelector('[data-field=\"crawl-status-left\"]')?.textContent ?? '').includes('Crawl complete')", 60000)
    const history = await session.run("return await window.__QUORVANE__.invoke('get_crawl_history', {})")
    taskId = history.value.find((t) => t.base_url.startsWith(site.base)).id
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await site?.close()
    profile.remove()
  })

  test('the SEO length panel lists the crawled pages per field with their marks', async () => {
    await click('.seo-trigger[data-seo-tab="status_code"]')
    const rows = '.seo-panel .ag-center-cols-container .ag-row'
    // The tables are built in the background, again for rows that arrive while the panel opens:
    // the rows are read once its progress bar has gone.
    await session.waitFor(`return !document.querySelector('[data-seo-progress]') && document.querySelectorAll('${rows}').length === 5`)
    // The rows are drawn inside the grid's body, where the user sees them.
    await session.waitFor(`
      const body = document.querySelector('.seo-panel .ag-body')?.getBoundingClientRect()
      const row = document.querySelector('${rows}')?.getBoundingClientRect()
      return !!body && !!row && row.height > 0 && row.top >= body.top && row.bottom <= body.bottom`)
    assert.deepEqual(await texts(`${rows} [col-id="seoSuggestion"]`), Array(5).fill('200 OK'))
    assert.equal(await text('[data-seo-count]'), '5 rows total')

    await click('[data-seo-panel-tab="title"]')
    await session.waitFor(`return document.querySelector('${rows} [col-id="content"]')?.textContent === 'Home'`)
    const marks = await session.execute(
      `return [...document.querySelectorAll('${rows}')].map((r) => [r.querySelector('[col-id="content"]').textContent, r.querySelector('[col-id="charLength"]').className.match(/seo-mark--(\\w+)/)?.[1] ?? null])`,
    )
    assert.deepEqual(marks.find((m) => m[0] === LONG_TITLE), [LONG_TITLE, 'good'])
    assert.deepEqual(marks.find((m) => m[0] === 'Home'), ['Home', 'bad'])
    await screenshot('crawl-seo-panel.png')
    await click('[data-action="seo-panel-close"]')
    await session.waitFor("return !document.querySelector('[data-seo-panel]')")
  })

  test('the audit side panel scores the clicked page, and its AI analysis asks the configured model', async () => {
    await click('.crawl-grid-wrap .ag-center-cols-container .ag-row [col-id="url"]')
    await session.waitFor("return document.querySelectorAll('[data-audit-item]').length === 25")
    assert.match(await text('[data-audit-score]'), /^\d+$/)
    assert.equal(
      await session.execute("return document.querySelector('[data-action=\"audit-open-chat\"]').disabled"),
      false,
    )
    await click('[data-audit-item] button')
    await session.waitFor("return !!document.querySelector('[data-audit-detail]')")
    await screenshot('crawl-audit-panel.png')
    await click('[data-audit-tab="ai"]')
    assert.equal(await text('[data-ai-not-configured]'), 'Please enable and configure your local LLM in "Settings → AI / Local Model" first.')

    await click('[data-menu="settings"]')
    await click('[data-menu-item="ai"]')
    await session.waitFor("const e = document.querySelector('.settings-dialog'); return !!e && getComputedStyle(e).opacity === '1'")
    // The switch draws over its hidden checkbox.
    await session.execute("document.querySelector('[data-field=\"llm-enabled\"]').click()")
    await setField('[data-field="llm-base-url"]', `${site.base}/v1`)
    await setField('[data-field="llm-model"]', 'e2e-model')
    await click('[data-action="settings-close"]')
    await session.waitFor("return !document.querySelector('.settings-dialog')")

    await click('[data-action="audit-ai-start"]')
    await session.waitFor("return document.querySelectorAll('[data-ai-card]').length === 2", 30000)
    assert.deepEqual(await texts('[data-ai-card-title]'), ['Title too short', 'Headings look ok'])
    assert.deepEqual(await texts('[data-ai-card-badge]'), ['Suggestion', 'Passed'])
    assert.deepEqual(await texts('[data-ai-card] [data-ai-card-segment]'), ['Problem4 characters', 'Impactlow click rate', 'Advicewrite 45 to 60'])
    const asked = site.seen.filter((r) => r.url === '/v1/chat/completions' || r.url === '/')
    assert.deepEqual(asked.slice(-2).map((r) => r.url), ['/', '/v1/chat/completions'])
    await screenshot('crawl-audit-ai.png')
  })

  test('the link graph of the stored crawl: figures, table, force graph and tree', async () => {
    await click('[data-tab="link-graph"]')
    await session.waitFor(`return [...document.querySelectorAll('[data-field="graph-task"] option')].some((o) => o.value === '${taskId}')`)
    await setField('[data-field="graph-task"]', String(taskId), 'change')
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

    await click('[data-graph-view="force"]')
    await session.waitFor("return document.querySelector('[data-graph-area]')?.dataset.drawnNodes === '5'")
    assert.equal(await text('[data-graph-hint]'), 'Rendering 5 nodes / 6 edges (total 5 nodes)')
    assert.ok((await pixelsOnceDrawn()) >= 200, 'the force graph draws its nodes')
    await screenshot('link-graph-force.png', '[data-graph-area]')
    // Locating a page by its title highlights it and names its path.
    await setField('[data-field="graph-search"]', 'deep d')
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

  test('the Toolbox measures a snippet and rebuilds the link database of the crawl', async () => {
    await click('[data-tab="toolbox"]')
    await session.waitFor("return !!document.querySelector('[data-tool=\"pixel-preview\"]')")
    await click('[data-tool="pixel-preview"]')
    const title = 'A page title that is far too long to be shown whole on any results page of a search engine'
    await setField('[data-field="pixel-title"]', title)
    await session.waitFor("return (document.querySelector('[data-meter=\"title\"]')?.textContent ?? '').includes('will be truncated!')")
    assert.match(await text('[data-meter="title"]'), new RegExp(`^\\d+px / 600px limit · ${title.length} chars — will be truncated!$`))
    assert.match(await text('[data-snippet-title]'), /…$/)
    await screenshot('toolbox-pixel-preview.png')

    await click('[data-tool="link-keyword-db"]')
    await session.waitFor(`return [...document.querySelectorAll('[data-field="link-db-task"] option')].some((o) => o.value === '${taskId}')`)
    await setField('[data-field="link-db-task"]', String(taskId), 'change')
    await session.waitFor("return !!document.querySelector('[data-link-db-no-details]')")
    await click('[data-action="link-db-rebuild"]')
    await session.waitFor("return document.querySelector('[data-link-db-total]')?.textContent === '3'")
    assert.equal(await text('[data-link-db-domains]'), '2')
    assert.deepEqual(await texts('[data-link-db-domain]'), ['ext.example2', 'other.example1'])
    assert.equal((await texts('[data-link-db-link]')).length, 3)

    await setField('[data-field="kw-keyword"]', `kw-${taskId}`)
    await setField('[data-field="kw-volume"]', '1200')
    await setField('[data-field="kw-difficulty"]', '65')
    await click('[data-action="kw-add"]')
    await session.waitFor(`return [...document.querySelectorAll('[data-link-db-metric]')].some((r) => r.textContent.includes('kw-${taskId}'))`)
    await screenshot('toolbox-link-db.png')
  })
})

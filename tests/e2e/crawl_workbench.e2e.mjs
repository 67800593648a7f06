// The crawl workbench in the real program under Xvfb, driven by WebKitWebDriver: it crawls a small
// site served on 127.0.0.1 (pages arrive live, progress shows, pause holds the crawl), reopens the
// stored crawl from the history and resumes it, cancels a crawl through the header menu's New,
// continues it while the site is down, and exports a spreadsheet and a sitemap through the native
// save dialog, which the test answers.
// QV_E2E_APP = the program, QV_E2E_OUT = a folder for the screenshots (looked at, never compared).
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { GRID_ROWS, Session, here, makeProfile, sleep, startDriver } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')
const binary = join(here, 'run_recording_exit.sh')
const XLSX = await import(join(here, '../../ui/node_modules/xlsx/xlsx.mjs'))

// The site: a home page linking to twelve sections, each linking to one sub-page (25 pages). Every
// page answers after a pause, so that a crawl with two workers runs for a few seconds.
const SECTIONS = 12
const PAGES = 1 + 2 * SECTIONS
const PAGE_DELAY_MS = 1000

function pageHtml(path) {
  const links =
    path === '/'
      ? Array.from({ length: SECTIONS }, (_, i) => `<a href="/p/${i + 1}">Section ${i + 1}</a>`)
      : path.endsWith('/sub')
        ? ['<a href="/">Home</a>', '<a href="https://elsewhere.invalid/ref">Elsewhere</a>']
        : [`<a href="${path}/sub">More</a>`, '<a href="/">Home</a>']
  return `<!doctype html><html><head><title>Page ${path}</title>
    <meta name="description" content="A test page at ${path} of the loopback site.">
    <script src="/app.js"></script><link rel="stylesheet" href="/site.css"></head>
    <body><h1>Heading of ${path}</h1><p>Some words for the page so that it has text.</p>${links.join(' ')}</body></html>`
}

async function startSite() {
  const requests = []
  const server = createServer((req, res) => {
    const path = req.url.split('?')[0]
    // The program's update check at start-up asks here too: nothing newer is offered.
    if (path.startsWith('/update')) {
      res.writeHead(200, { 'Content-Type': 'application/json' })
      res.end(JSON.stringify({ version: '1.0.0' }))
      return
    }
    requests.push(path)
    const known = path === '/' || /^\/p\/\d+(\/sub)?$/.test(path)
    setTimeout(() => {
      if (!known) {
        res.writeHead(404, { 'Content-Type': 'text/plain' })
        res.end('not found')
        return
      }
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
      res.end(pageHtml(path))
    }, known ? PAGE_DELAY_MS : 0)
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    pageRequests: () => requests.filter((p) => p !== '/robots.txt').length,
    close: () =>
      new Promise((r) => {
        server.close(r)
        server.closeAllConnections()
      }),
  }
}

// Records every request of the page and answers message boxes and the browser hand-over itself.
// The save dialog is the program's own native one, answered by a probe command as a user would.
const RECORDER = `
  if (window.__e2e) return
  window.__e2e = { requests: [], answered: [] }
  document.addEventListener('quorvane:response', (event) => {
    try {
      window.__e2e.answered.push(JSON.parse(event.detail).id)
    } catch {}
  })
  window.addEventListener('quorvane:request', (event) => {
    const msg = JSON.parse(event.detail)
    window.__e2e.requests.push(msg)
    const key = msg.kind + ':' + msg.name
    if (key !== 'service:dialog.message' && key !== 'command:open_url') return
    event.stopImmediatePropagation()
    document.dispatchEvent(new CustomEvent('quorvane:response', { detail: JSON.stringify({ id: msg.id, ok: true, value: null }) }))
  }, true)
`

describe('crawl workbench in the program window', () => {
  const profile = makeProfile()
  let driver, session, site

  const exec = (script, args) => session.execute(script, args)
  const text = (css) => session.textOf(css)
  const click = (css) => session.clickOn(css)
  const requests = (name) => exec('return window.__e2e.requests.filter((r) => r.name === arguments[0]).map((r) => r.args)', [name])
  const gridRows = () => exec(`return ${GRID_ROWS}`)
  const mainLabel = () => text('[data-action="crawl-main"]')
  const choose = async (menu, item) => {
    await click(`[data-menu="${menu}"]`)
    await click(`[data-menu-item="${item}"]`)
  }
  const typeUrl = async (value) => {
    const field = await session.find('[data-field="crawl-url"]')
    await exec('arguments[0].value = ""; arguments[0].dispatchEvent(new Event("input"))', [{ 'element-6066-11e4-a52e-4f735466cecf': field }])
    const r = await fetch(`${session.url}/element/${field}/value`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ text: value }),
    })
    assert.ok(r.ok, 'typing into the start URL field')
  }
  const answerSaveDialog = async (path) => {
    const r = await session.run("return await window.__QUORVANE__.invoke('probe_answer_save_dialog', { path: a[0] })", [path])
    assert.deepEqual(r, { value: path })
  }
  const screenshot = async (name) => {
    await sleep(300)
    writeFileSync(join(out, name), Buffer.from(await session.screenshot(), 'base64'))
  }
  const boot = async () => {
    await session.waitFor(`return document.querySelectorAll('.tab-button').length === 9 && ${GRID_ROWS} >= 0`, 30000)
    await exec(RECORDER)
  }

  before(async () => {
    site = await startSite()
    // The program keeps its database beside itself: a copy in the profile has a database of its
    // own, and a working folder there leaves no older database to take in.
    const bin = join(profile.root, 'bin')
    mkdirSync(bin)
    copyFileSync(app, join(bin, 'quorvane'))
    process.chdir(profile.root)
    driver = await startDriver({
      ...profile.env,
      QV_E2E_APP: join(bin, 'quorvane'),
      QV_E2E_EXIT_FILE: profile.exitFile,
      NO_COLOR: '1',
      UPDATE_API_BASE: `${site.base}/update`,
    })
    session = await Session.create(driver, binary)
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9", 30000)
    // Two workers and the English interface, read by the settings store when the page loads.
    await exec("localStorage.setItem('app-settings', JSON.stringify({ concurrency: 2 })); localStorage.setItem('app-locale', 'en-US'); window.__oldPage = true; location.reload()")
    await session.waitFor('return !window.__oldPage', 30000)
    await boot()
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await site?.close()
    profile.remove()
  })

  test('crawls the site with pages arriving live, pauses and continues, and ends complete', async () => {
    const start = `${site.base}/`
    await typeUrl(start)
    assert.equal(await mainLabel(), 'Fetch')
    await click('[data-action="crawl-main"]')

    // The command goes out with the settings and the stored language.
    await session.waitFor("return window.__e2e.requests.some((r) => r.name === 'crawl_url')")
    assert.deepEqual((await requests('crawl_url'))[0], { url: start, maxDepth: 0, maxPages: 0, renderMode: 'static', concurrency: 2, locale: 'en-US' })

    // Rows come in while the crawl runs, with its progress in the status bar.
    await session.waitFor(`return ${GRID_ROWS} >= 1 && document.querySelector('[data-action="crawl-main"]').textContent.trim() === 'Pause'`, 20000)
    const progress = await text('[data-field="crawl-status-left"]')
    assert.match(progress, /^(Crawled \d+ pgs, \d+ queued, current: http:\/\/127\.0\.0\.1:\d+\/|Preparing crawl\.\.\.)/)
    await screenshot('crawl-running.png')

    await click('[data-action="crawl-main"]')
    // The driver may return before the page has handled the click.
    await session.waitFor("return document.querySelector('[data-action=\"crawl-main\"]').textContent.trim() === 'Continue'")
    assert.equal(await text('[data-field="crawl-status-left"]'), 'Paused (click Continue to go on)')
    assert.deepEqual(await requests('set_crawl_paused'), [{ paused: true }])
    // Pages already being fetched finish (each takes PAGE_DELAY_MS to serve, longer on a busy
    // machine); then nothing more arrives while paused: the rows hold still for two page times.
    // A pause that did not hold would run on to the last page and fail the count below.
    let held = await gridRows()
    for (let still = 0; still < 2; ) {
      await sleep(PAGE_DELAY_MS)
      const now = await gridRows()
      still = now === held ? still + 1 : 0
      held = now
    }
    assert.ok(held < PAGES, `paused after ${held} of ${PAGES} pages`)

    await click('[data-action="crawl-main"]')
    await session.waitFor("return document.querySelector('[data-action=\"crawl-main\"]').textContent.trim() === 'Fetch'", 30000)
    await session.waitFor(`return ${GRID_ROWS} === ${PAGES}`)
    assert.equal(await text('[data-field="crawl-status-left"]'), `Crawl complete: ${PAGES} pgs`)
    assert.equal(await text('[data-field="crawl-pages"]'), `Pages: ${PAGES} pgs`)
    assert.equal(await text('[data-field="crawl-links"]'), `Links: ${SECTIONS}`)
    assert.equal(await exec("return document.querySelector('[data-field=\"crawl-results\"]').textContent.replace(/\\s+/g, ' ').trim()"), `OK ${PAGES} / Fail 0`)
    assert.equal(await exec('return document.querySelector("[data-field=crawl-error]")'), null)

    // The first row sits inside the grid, visible and the element a user hits there.
    const first = await exec(`
      const row = document.querySelector('.ag-center-cols-container .ag-row[row-index="0"]')
      const body = document.querySelector('.ag-body-viewport').getBoundingClientRect()
      const r = row.getBoundingClientRect()
      const hit = document.elementFromPoint(r.left + 40, r.top + r.height / 2)
      return { inside: r.top >= body.top && r.bottom <= body.bottom, hit: row.contains(hit), url: row.querySelector('[col-id="url"]').textContent }`)
    assert.deepEqual(first, { inside: true, hit: true, url: start })

    // A click on a row shows that page's own links under the grid.
    await click('.ag-center-cols-container .ag-row[row-index="0"] [col-id="url"]')
    await session.waitFor("return document.querySelector('[data-resource-tab=\"internal_links\"]').textContent.includes('(12)')")
    await screenshot('crawl-complete.png')
  })

  test('exports the rows as a spreadsheet and a sitemap where the save dialog says', async () => {
    const xlsxPath = join(profile.root, 'crawl-export.xlsx')
    await choose('menu', 'export-xlsx')
    await answerSaveDialog(xlsxPath)
    await session.waitFor("return window.__e2e.requests.some((r) => r.name === 'dialog.message')", 20000)
    const [save] = await requests('dialog.save')
    assert.match(save.defaultPath, /^url-crawl-export_\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.xlsx$/)
    assert.deepEqual(await requests('dialog.message'), [
      { message: `xlsx export successful!\n\n${xlsxPath}`, title: 'Export Successful', kind: 'info' },
    ])
    const book = XLSX.read(readFileSync(xlsxPath))
    assert.deepEqual(book.SheetNames, ['Crawl Results', 'External Links', 'JS Links', 'CSS Links'])
    const main = XLSX.utils.sheet_to_json(book.Sheets['Crawl Results'])
    assert.equal(main.length, PAGES)
    assert.equal(main[0].URL, `${site.base}/`)
    assert.equal(XLSX.utils.sheet_to_json(book.Sheets['JS Links']).length, PAGES)

    const sitemapPath = join(profile.root, 'sitemap.xml')
    await exec('window.__e2e.requests = []')
    await choose('menu', 'export-sitemap')
    await session.waitFor("return !!document.querySelector('[data-action=\"sitemap-generate\"]')")
    await click('[data-action="sitemap-generate"]')
    await answerSaveDialog(sitemapPath)
    await session.waitFor("return window.__e2e.requests.some((r) => r.name === 'dialog.message')", 20000)
    const xml = readFileSync(sitemapPath, 'utf8')
    assert.equal(xml.match(/<loc>/g).length, PAGES)
    assert.ok(xml.startsWith('<?xml version="1.0" encoding="UTF-8"?>\n<urlset'))
  })

  test('reopens the stored crawl from the history and resumes it without repeating its pages', async () => {
    await click('[data-action="crawl-clear"]')
    assert.equal(await gridRows(), 0)
    await click('[data-action="crawl-history"]')
    const start = `${site.base}/`
    await session.waitFor(
      `return [...document.querySelectorAll('.crawl-history__entry')].some((e) => e.querySelector('.crawl-history__url').textContent.trim() === ${JSON.stringify(start)})`,
    )
    const meta = await exec(
      `const e = [...document.querySelectorAll('.crawl-history__entry')].find((e) => e.querySelector('.crawl-history__url').textContent.trim() === arguments[0])
       e.click()
       return e.querySelector('.crawl-history__meta').textContent.trim()`,
      [start],
    )
    // The crawl ran to its end: the history says so without opening it.
    assert.match(meta, new RegExp(`^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d · ${PAGES} pgs\\s+Finished$`))
    await session.waitFor(`return ${GRID_ROWS} === ${PAGES}`, 20000)
    assert.equal(await exec('return document.querySelector("[data-field=crawl-url]").value'), start)
    assert.equal(await mainLabel(), 'Continue')
    await session.waitFor(`return document.querySelector('[data-field="crawl-links"]').textContent.trim() === 'Links: ${SECTIONS}'`)

    await exec('window.__e2e.requests = []')
    const fetched = site.pageRequests()
    await click('[data-action="crawl-main"]')
    // The resumed crawl fetches its start page again and finds nothing new.
    await session.waitFor("return window.__e2e.requests.some((r) => r.name === 'crawl_url')")
    const end = Date.now() + 30000
    while (site.pageRequests() === fetched && Date.now() < end) await sleep(50)
    await session.waitFor(`return document.querySelector('[data-field="crawl-status-left"]').textContent.trim() === 'Crawl complete: ${PAGES} pgs'`, 30000)
    assert.equal(await mainLabel(), 'Continue')
    const [call] = await requests('crawl_url')
    assert.equal(typeof call.resumeTaskId, 'number')
    assert.equal(call.locale, 'en-US')
    assert.equal(await gridRows(), PAGES)
  })

  test('Fetch on a stored site crawls it afresh as a task of its own', async () => {
    const start = `${site.base}/`
    await click('[data-action="crawl-clear"]')
    await typeUrl(start)
    assert.equal(await mainLabel(), 'Fetch')
    await exec('window.__e2e.requests = []')
    const fetched = site.pageRequests()
    await click('[data-action="crawl-main"]')
    await session.waitFor(`return document.querySelector('[data-field="crawl-status-left"]').textContent.trim() === 'Crawl complete: ${PAGES} pgs'`, 30000)
    const [call] = await requests('crawl_url')
    assert.equal(call.resumeTaskId, undefined)
    assert.equal(site.pageRequests() - fetched, PAGES, 'every page is fetched again')
    // The grid takes rows in batches: the last may land just after the status line.
    await session.waitFor(`return ${GRID_ROWS} === ${PAGES}`, 10000)

    await click('[data-action="crawl-history"]')
    await session.waitFor("return document.querySelectorAll('.crawl-history__entry').length >= 2")
    const stored = await exec(
      `return [...document.querySelectorAll('.crawl-history__entry')].filter((e) => e.querySelector('.crawl-history__url').textContent.trim() === arguments[0]).length`,
      [start],
    )
    assert.equal(stored, 2, 'the history keeps the older crawl and the new one')
    await click('[data-action="crawl-history"]')
  })

  test('New in the header menu cancels a running crawl and empties the workbench', async () => {
    await exec('window.__e2e.requests = []')
    // The home page under another address: a new stored crawl that would fetch the whole site.
    await typeUrl(`${site.base}/?again=1`)
    await click('[data-action="crawl-main"]')
    await session.waitFor(`return ${GRID_ROWS} >= 2`, 20000)
    assert.equal(await mainLabel(), 'Pause')
    const before = site.pageRequests()
    await choose('menu', 'new')
    await session.waitFor("return window.__e2e.requests.some((r) => r.name === 'cancel_crawl')")
    assert.equal(await exec('return document.querySelector("[data-field=crawl-url]").value'), '')
    // Fetches already under way end; no further page is asked for.
    await sleep(1500)
    const settled = site.pageRequests()
    await sleep(1000)
    assert.equal(site.pageRequests(), settled)
    assert.ok(settled - before < PAGES, `the cancelled crawl fetched ${settled - before} pages`)
    // The cancelled crawl's answer and its last pages arrive, and the emptied workbench stays empty.
    await session.waitFor(
      "const call = window.__e2e.requests.find((r) => r.name === 'crawl_url'); return window.__e2e.answered.includes(call.id)",
      20000,
    )
    await sleep(500)
    assert.equal(await gridRows(), 0)
    assert.equal(await text('[data-field="crawl-status-left"]'), 'Ready: enter a start URL')
    assert.equal(await text('[data-field="crawl-pages"]'), 'Pages: 0 pgs')
    await screenshot('crawl-after-new.png')

    // Reopened from the history, the cancelled crawl says it stopped short.
    await click('[data-action="crawl-history"]')
    await session.waitFor(
      `return [...document.querySelectorAll('.crawl-history__entry')].some((e) => e.querySelector('.crawl-history__url').textContent.trim() === arguments[0])`.replace('arguments[0]', JSON.stringify(`${site.base}/?again=1`)),
    )
    await exec(
      `[...document.querySelectorAll('.crawl-history__entry')].find((e) => e.querySelector('.crawl-history__url').textContent.trim() === arguments[0]).click()`,
      [`${site.base}/?again=1`],
    )
    await session.waitFor(`return ${GRID_ROWS} > 0`, 20000)
    assert.match(await text('[data-field="crawl-status-left"]'), /^Crawl stopped before the end \(Continue finishes it\): \d+ pgs$/)
    assert.equal(await mainLabel(), 'Continue')
  })

  test('Continue while the site is down says so and still offers Continue', async () => {
    // The crawl that New cancelled is loaded; its site no longer answers.
    await site.close()
    await click('[data-action="crawl-main"]')
    await session.waitFor(
      "return (document.querySelector('[data-field=\"crawl-error\"]')?.textContent ?? '').startsWith('Crawl failed: The start page could not be fetched (')",
      30000,
    )
    assert.match(await text('[data-field="crawl-error"]'), /press Continue again once the site is up\.$/)
    assert.equal(await mainLabel(), 'Continue')
    assert.match(await text('[data-field="crawl-status-left"]'), /^Crawl stopped before the end \(Continue finishes it\): \d+ pgs$/)
    await screenshot('crawl-continue-site-down.png')
  })
})

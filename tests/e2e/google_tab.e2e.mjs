// The Google tab in the real program under Xvfb, driven by WebKitWebDriver, in English: Search
// Console and URL Inspection answered by a fake Google on 127.0.0.1 (the program's service table
// sends its requests there), the insights' click-drop diagnosis with a query that vanished, and
// the Core Web Vitals of a page served on 127.0.0.1 measured by the program in Chromium, in the
// speed view and in the page analysis. No PageSpeed key is set, so PageSpeed Insights is never
// asked. Run inside scripts/with-test-keyring; QV_E2E_APP = the program, QV_E2E_OUT = a folder
// for the screenshots (looked at, never compared).
import assert from 'node:assert/strict'
import { randomBytes } from 'node:crypto'
import { createServer } from 'node:http'
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { Session, here, makeProfile, sleep, startDriver } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')

const TOKEN = 'ya29.e2e-access-token'
const SITE = 'sc-domain:shop.example'
const IMAGE_DELAY_MS = 900
// Any Chinese character or full-width punctuation.
const CHINESE = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/

/** A loopback server: `handle(req, body)` answers [status, content type, body, delay ms]. */
async function serve(handle) {
  const seen = []
  const server = createServer((req, res) => {
    let raw = ''
    req.on('data', (c) => (raw += c))
    req.on('end', () => {
      const body = raw === '' ? null : JSON.parse(raw)
      seen.push({ method: req.method, url: req.url, authorization: req.headers.authorization, body })
      const [status, type, payload, delay = 0] = handle(req, body)
      setTimeout(() => {
        res.writeHead(status, { 'Content-Type': type })
        res.end(payload)
      }, delay)
    })
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return { origin: `http://127.0.0.1:${server.address().port}`, seen, close: () => new Promise((r) => server.close(r)) }
}

const localDate = (msAgo) => {
  const d = new Date(Date.now() - msAgo)
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`
}

// Search Console as the service answers: the current period lost a query the previous one had.
function google(req, body) {
  const json = (value) => [200, 'application/json', JSON.stringify(value)]
  if (req.headers.authorization !== `Bearer ${TOKEN}`) return [401, 'application/json', '{"error":{"code":401}}']
  const path = req.url.split('?')[0]
  if (path === '/webmasters/v3/sites') return json({ siteEntry: [{ siteUrl: SITE, permissionLevel: 'siteOwner' }] })
  if (path === '/v1/urlInspection/index:inspect')
    return json({
      inspectionResult: {
        inspectionResultLink: 'https://search.google.com/search-console/inspect',
        indexStatusResult: {
          verdict: 'PASS',
          coverageState: 'Submitted and indexed',
          robotsTxtState: 'ALLOWED',
          indexingState: 'INDEXING_ALLOWED',
          lastCrawlTime: '2025-07-12T06:14:03Z',
          pageFetchState: 'SUCCESSFUL',
        },
        mobileUsabilityResult: { verdict: 'VERDICT_UNSPECIFIED' },
      },
    })
  if (path === `/webmasters/v3/sites/${encodeURIComponent(SITE)}/searchAnalytics/query`) {
    const row = (keys, clicks, impressions, position) => ({ keys, clicks, impressions, ctr: clicks / impressions, position })
    if (body.dimensions.length === 2)
      return json({
        rows: [
          row(['running shoes', 'https://shop.example/running'], 48, 900, 4.2),
          row(['running shoes', 'https://shop.example/blog/best-running-shoes'], 31, 700, 5.1),
          row(['trail shoes', 'https://shop.example/trail'], 30, 800, 4.1),
        ],
      })
    const current = body.endDate >= localDate(2 * 86400000)
    return json({
      rows: current
        ? [row(['running shoes'], 60, 900, 6.5), row(['trail shoes'], 30, 800, 4.1)]
        : [row(['running shoes'], 100, 1000, 3.2), row(['trail shoes'], 25, 790, 4.0), row(['winter boots'], 350, 4200, 2.1)],
    })
  }
  return [404, 'text/plain', 'no such path']
}

// A page whose text paints at once, whose layout shifts after 300 ms, and whose large photo-like
// image arrives after IMAGE_DELAY_MS.
const PAGE = `<!doctype html><html lang="en"><head><title>Autumn collection</title></head><body style="margin:0">
<h1>Autumn collection</h1><p>Boots, jackets and scarves for the cold days ahead, in every size.</p>
<div id="banner"></div>
<img src="/photo.bmp" width="480" height="360" alt="A model in an autumn coat">
<script>setTimeout(function () { document.getElementById('banner').style.height = '160px'; }, 300);</script>
</body></html>`

function noiseBitmap(width, height) {
  const row = width * 3
  const header = Buffer.alloc(54)
  header.write('BM', 0)
  header.writeUInt32LE(54 + row * height, 2)
  header.writeUInt32LE(54, 10)
  header.writeUInt32LE(40, 14)
  header.writeInt32LE(width, 18)
  header.writeInt32LE(height, 22)
  header.writeUInt16LE(1, 26)
  header.writeUInt16LE(24, 28)
  header.writeUInt32LE(row * height, 34)
  return Buffer.concat([header, randomBytes(row * height)])
}

/** Milliseconds of a figure as the speed view writes it ("1.39 s", "248 ms"). */
const millis = (text) => {
  const m = /^([\d.]+) (s|ms)$/.exec(text)
  assert.ok(m, `a time: ${text}`)
  return Number(m[1]) * (m[2] === 's' ? 1000 : 1)
}

describe('the Google tab in the program window', () => {
  const profile = makeProfile()
  let driver, session, fake, site

  const screenshot = async (name) => {
    await sleep(800) // let the last change paint
    writeFileSync(join(out, name), Buffer.from(await session.screenshot(), 'base64'))
  }
  const click = (css) => session.clickOn(css)
  const text = (css) => session.textOf(css)
  const texts = (css) => session.textsOf(css)
  const invoke = (command, args) => session.run('return await window.__QUORVANE__.invoke(a[0], a[1])', [command, args])
  const noChinese = async (css) => {
    const shown = await text(css)
    assert.doesNotMatch(shown, CHINESE, shown.match(CHINESE)?.input?.slice(0, 200))
  }

  before(async () => {
    fake = await serve(google)
    const photo = noiseBitmap(480, 360)
    site = await serve((req) =>
      req.url === '/photo.bmp' ? [200, 'image/bmp', photo, IMAGE_DELAY_MS] : req.url === '/' ? [200, 'text/html; charset=utf-8', PAGE] : [404, 'text/plain', ''],
    )
    const bin = join(profile.root, 'bin')
    mkdirSync(bin)
    copyFileSync(app, join(bin, 'quorvane'))
    driver = await startDriver({ ...profile.env, QV_E2E_APP: join(bin, 'quorvane'), QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, join(here, 'run_recording_exit.sh'))
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9")
    // An access token as a signed-in user has it (the settings move it into the keyring), English.
    await session.execute(
      "localStorage.setItem('app-settings', JSON.stringify(arguments[0])); localStorage.setItem('app-locale', 'en-US'); window.__oldPage = true; location.reload()",
      [{ gsc: { accessToken: TOKEN, expiresAt: Date.now() + 3600000, refreshToken: '' } }],
    )
    await session.waitFor("return !window.__oldPage && document.querySelectorAll('.tab-button').length === 9")
    for (const name of ['gsc-search-console', 'gsc-url-inspection'])
      assert.deepEqual(await invoke('probe_set_service_origin', { name, origin: fake.origin }), { value: null })
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await fake?.close()
    await site?.close()
    profile.remove()
  })

  test('Search Console panes: sites, comparison with the vanished query, inspection', async () => {
    await click('[data-tab="google-analysis"]')
    await session.waitFor("return !!document.querySelector('[data-action=\"gsc-fetch-sites\"]')")
    await click('[data-action="gsc-fetch-sites"]')
    await session.waitFor("return document.querySelectorAll('[data-pane=\"sites\"] .ag-row').length === 1")

    await click('[data-gsc-pane="compare"]')
    await session.execute("const s = document.querySelector('[data-field=\"gsc-site\"]'); s.value = arguments[0]; s.dispatchEvent(new Event('change'))", [SITE])
    await click('[data-pane="compare"] [data-action="gsc-run"]')
    await session.waitFor("return document.querySelectorAll('[data-pane=\"compare\"] .ag-row').length === 3")
    const vanished = await session.execute(
      "return [...document.querySelectorAll('[data-pane=\"compare\"] .ag-row')].map((r) => [...r.querySelectorAll('.ag-cell')].map((c) => c.textContent.trim())).find((r) => r[0] === 'winter boots')",
    )
    assert.deepEqual(vanished, ['winter boots', '0', '-350', '0', '-4200', '—', '—'])
    assert.deepEqual(await texts('[data-field="gsc-preset"] option'), [
      'Today', 'Yesterday', 'Last 7 days', 'Last 30 days', 'Last 90 days', 'Last month', 'This month', 'Last 3 months', 'This year', 'Last year',
    ])

    await click('[data-gsc-pane="inspect"]')
    await session.fill('[data-field="gsc-inspection-url"]', 'https://shop.example/running')
    await click('[data-pane="inspect"] [data-action="gsc-run"]')
    await session.waitFor("return document.querySelectorAll('[data-field=\"gsc-inspection-card\"]').length === 7")
    assert.deepEqual(await texts('[data-field="gsc-inspection-card"] .gsc-card__value'), [
      'Passed', 'Submitted and indexed', 'Indexing allowed', 'Fetched successfully', 'Allowed', 'Unknown', '2025-07-12T06:14:03Z',
    ])
    await noChinese('.main-content')
    await screenshot('google-search-console.png')

    const inspect = fake.seen.find((r) => r.url === '/v1/urlInspection/index:inspect')
    assert.deepEqual(inspect.body, { inspectionUrl: 'https://shop.example/running', siteUrl: SITE })
    assert.ok(fake.seen.every((r) => r.authorization === `Bearer ${TOKEN}`))
  })

  test('insights: the vanished query heads the drops and rank drops are the main cause', async () => {
    await click('[data-ga-tab="insights"]')
    await click('[data-action="gi-load-sites"]')
    await session.waitFor("return document.querySelector('[data-field=\"gi-site\"]').value === arguments[0]".replace('arguments[0]', JSON.stringify(SITE)))
    await click('[data-action="gi-run"]')
    await session.waitFor("return document.querySelector('[data-gi-tab=\"drop\"]')?.textContent.includes('2')")
    await click('[data-gi-tab="drop"]')
    const rows = await session.execute(
      "return [...document.querySelectorAll('[data-gi-pane=\"drop\"] tbody tr')].map((r) => [...r.cells].slice(0, 5).map((c) => c.textContent.trim()))",
    )
    assert.deepEqual(rows, [
      ['winter boots', '-350 (now 0)', '-4,200', '—', 'Dropped out of results'],
      ['running shoes', '-40 (now 60)', '-100', '+3.3', 'Rank dropped 3.3 positions'],
    ])
    assert.equal(await text('[data-field="gi-total-change"] .gsc-card__value'), '-385')
    await noChinese('.main-content')
    await screenshot('google-insights-drops.png')
  })

  test('speed view: the page measured on this computer, with real LCP and CLS', async () => {
    await click('[data-ga-tab="speed"]')
    await session.fill('[data-field="speed-urls"]', `${site.origin}/`)
    await click('[data-action="speed-start"]')
    await session.waitFor("return document.querySelectorAll('[data-local-metric]').length === 6", 60000)
    const figures = Object.fromEntries(
      await session.execute("return [...document.querySelectorAll('[data-local-metric]')].map((m) => [m.dataset.localMetric, m.querySelector('.speed-metric__value').textContent.trim()])"),
    )
    assert.ok(millis(figures.LCP) >= IMAGE_DELAY_MS, `LCP ${figures.LCP} comes with the late image`)
    assert.ok(Number(figures.CLS) > 0, `CLS ${figures.CLS} counts the shift`)
    assert.equal(figures.INP, 'Not measured')
    assert.match(await text('[data-field="speed-notice"]'), /No PageSpeed Insights API key/)
    assert.equal(await text('[data-field="speed-psi-error"]'), null)
    await noChinese('.main-content')
    await screenshot('google-speed-local.png')
  })

  test('page analysis: the same page measured from the performance tab', async () => {
    await click('[data-tab="page-analysis"]')
    await session.waitFor("return !!document.querySelector('[data-field=\"pa-url\"]')")
    await session.fill('[data-field="pa-url"]', `${site.origin}/`)
    await click('[data-left-tab="performance"]')
    await click('[data-action="pa-measure"]')
    await session.waitFor("return document.querySelectorAll('.pa-metric').length === 6", 60000)
    const values = await texts('.pa-metric__value')
    assert.ok(Number(values[0]) >= IMAGE_DELAY_MS, `LCP ${values[0]}`)
    assert.ok(Number(values[1]) > 0, `CLS ${values[1]}`)
    assert.equal(values[2], 'Not measured')
    assert.equal(await text('[data-field="pa-perf-note"]'), null)
    await screenshot('page-analysis-cwv.png')
    assert.ok(site.seen.some((r) => r.url === '/photo.bmp'), 'the program loaded the page with its image')
  })
})

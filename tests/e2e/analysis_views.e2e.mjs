// The analysis views in the real program under Xvfb: a page served on loopback analysed through
// fetch_text and analyze_page, one keyword placed in it, and the near-duplicates of a crawl the
// program stored. QV_E2E_APP = the program, QV_E2E_OUT = a folder for the screenshots.
import assert from 'node:assert/strict'
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { Session, here, makeProfile, sleep, startDriver, startServer } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')

const PAGE = `<!DOCTYPE html><html lang="en"><head>
<title>Running Shoes Guide</title>
<meta name="description" content="How to choose running shoes for road and trail.">
<meta name="keywords" content="running, shoes">
<meta property="og:title" content="Running Shoes Guide">
<link rel="icon" href="/favicon.ico">
<link rel="next" href="/guide/2">
<script type="application/ld+json">{"@context":"https://schema.org","@type":"Organization","name":"Shoe Lab","url":"/"}</script>
</head><body>
<h1>Running shoes for beginners</h1>
<h2>Road or trail</h2>
<p>Pick shoes that fit. <a href="https://ext.example/brands">Brands</a> <a href="/sizes">Sizes</a></p>
<img src="/img/shoe.png">
</body></html>`

// Two copies of one article under different addresses, one different article, and an index too
// short to be fingerprinted.
const words = (seed) => Array.from({ length: 60 }, (_, i) => `${seed}${(i * 7919) % 997}`).join(' ')
const article = (title, text) => `<!DOCTYPE html><html><head><title>${title}</title></head><body><h1>${title}</h1><p>${text}</p></body></html>`
const INDEX = '<!DOCTYPE html><html><head><title>Site</title></head><body><a href="/site/a">A</a> <a href="/site/a-copy">A copy</a> <a href="/site/b">B</a></body></html>'

describe('analysis views in the program window', () => {
  const profile = makeProfile()
  let server, driver, session

  const screenshot = async (name) => {
    await sleep(1000) // let the last change and its colour transition paint
    writeFileSync(join(out, name), Buffer.from(await session.screenshot(), 'base64'))
  }
  const fill = (css, value) => session.fill(css, value)
  const textOf = (css) => session.textOf(css)
  const textsOf = (css) => session.textsOf(css)
  const noErrorBox = async () => assert.equal(await textOf('#__global_error_box'), null)

  before(async () => {
    server = await startServer({
      '/page.html': ['text/html; charset=utf-8', PAGE],
      '/site': ['text/html; charset=utf-8', INDEX],
      '/site/': ['text/html; charset=utf-8', INDEX],
      '/site/a': ['text/html; charset=utf-8', article('Article A', words('alpha'))],
      '/site/a-copy': ['text/html; charset=utf-8', article('Article A', words('alpha'))],
      '/site/b': ['text/html; charset=utf-8', article('Article B', words('beta'))],
    })
    // The program keeps its database beside itself: a copy in the profile keeps it there.
    const bin = join(profile.root, 'bin')
    mkdirSync(bin)
    copyFileSync(app, join(bin, 'quorvane'))
    driver = await startDriver({ ...profile.env, QV_E2E_APP: join(bin, 'quorvane'), QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, join(here, 'run_recording_exit.sh'))
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9")
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await server?.close()
    profile.remove()
  })

  test('analyses a page fetched by the program, with the audit and the interface checks', async () => {
    await session.click(await session.find('[data-tab="page-analysis"]'))
    await session.waitFor("return !!document.querySelector('[data-field=\"pa-url\"]')")
    await fill('[data-field="pa-url"]', `  ${server.base}/page.html `)
    await session.click(await session.find('[data-action="pa-analyze"]'))
    await session.waitFor("return document.querySelectorAll('.pa-check').length > 0")

    assert.ok(server.seen.some((r) => r.url === '/page.html'), 'the program fetched the page')
    const names = await textsOf('.pa-check__name')
    // The 25 checks of the back end, then six of the interface (the page has a next link).
    assert.equal(names.length, 31)
    assert.match(names[25], /^Open Graph Completeness \(Social Sharing\) 60$/)
    assert.match(names[29], /^Pagination Signal/)
    assert.match(await textOf('[data-field="pa-score"]'), /^\d+ pts$/)
    assert.ok(await session.execute("return document.querySelectorAll('.pa-source .hljs-tag').length > 10"))

    await session.click(await session.find('[data-left-tab="external_links"]'))
    assert.deepEqual(await textsOf('.pa-resource__url'), ['https://ext.example/brands'])
    await session.click(await session.find('[data-left-tab="structured"]'))
    assert.equal(await textOf('.pa-sd__types'), 'Organization')
    await session.execute("document.querySelector('.pa-check:nth-child(27)').scrollIntoView({ block: 'center' })")
    await session.click(await session.find('.pa-check:nth-child(27) .pa-check__row'))
    assert.match(await textOf('.pa-check__detail'), /Advice: Organization missing required fields: logo/)
    await noErrorBox()
    await screenshot('analysis-page.png')
  })

  test('places a keyword in the same page', async () => {
    await session.click(await session.find('[data-subview="keyword"]'))
    await fill('[data-field="ka-keyword"]', 'Shoes')
    await fill('[data-field="ka-url"]', `${server.base}/page.html`)
    await session.click(await session.find('[data-action="ka-analyze"]'))
    await session.waitFor("return document.querySelector('[data-field=\"ka-hits\"]').textContent !== '0/8'")

    const rows = await session.execute(
      "return [...document.querySelectorAll('.ka-table tbody tr')].map((r) => [...r.cells].map((c) => c.textContent.trim()))",
    )
    assert.deepEqual(rows.map((r) => r[1]), ['Included', 'Included', 'Included', 'Included', 'Not Included', 'Not Included', 'Included', 'Not Included'])
    assert.equal(await textOf('[data-field="ka-hits"]'), '5/8')
    assert.equal(await textOf('.ka-score__value'), '75')
    assert.deepEqual(await textsOf('[data-section="title"] mark.kw-hit'), ['Shoes'])
    assert.match(await textOf('[data-field="ka-suggestion"]'), /^The target keyword "Shoes" matched 5\/8 regions with a match rate of 62%/)
    await noErrorBox()
    await screenshot('analysis-keyword.png')
  })

  test('finds the near-duplicates of a stored crawl', async () => {
    const crawl = await session.run('return await window.__QUORVANE__.invoke(a[0], a[1])', [
      'crawl_url',
      { url: `${server.base}/site/`, maxDepth: 2, maxPages: 0, concurrency: 2, renderMode: 'static' },
    ])
    assert.equal(crawl.error, undefined, crawl.error)
    assert.equal(crawl.value.length, 4)

    await session.click(await session.find('[data-tab="duplicate-content"]'))
    await session.waitFor("return document.querySelectorAll('[data-field=\"dc-task\"] option').length === 2")
    const label = await textOf('[data-field="dc-task"] option:nth-child(2)')
    assert.ok(label.startsWith('#') && label.includes(`${server.base}/site`) && label.includes(' (4 pages · '), label)
    await session.execute(
      "const s = document.querySelector('[data-field=\"dc-task\"]'); s.selectedIndex = 1; s.dispatchEvent(new Event('change'))",
    )
    await session.click(await session.find('[data-action="dc-detect"]'))
    await session.waitFor("return !!document.querySelector('.dc-stats')")

    assert.deepEqual(await textsOf('.dc-stat__value'), ['4', '3', '1', '2'])
    assert.match(await textOf('[data-field="dc-warn"]'), /^⚠ 1 pages have no content fingerprint/)
    assert.equal(await textOf('.dc-group__sim'), 'Similarity ≥ 100%')
    const rows = await session.execute(
      "return [...document.querySelectorAll('.dc-group tbody tr')].map((r) => [...r.cells].map((c) => c.textContent.trim()))",
    )
    assert.deepEqual(rows, [
      ['1', `${server.base}/site/a`, 'Article A', '61', '✔ Keep (canonical)'],
      ['2', `${server.base}/site/a-copy`, 'Article A', '61', 'canonical / 301'],
    ])
    await noErrorBox()
    await screenshot('analysis-duplicates.png')
  })
})

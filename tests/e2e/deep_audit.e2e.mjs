// The toolbox in the real program under Xvfb, driven by WebKitWebDriver (run inside
// scripts/with-test-keyring): the deep audit of a page served on 127.0.0.1, fetched and analysed by
// the back end and audited in the program's own web view, and the generators. QV_E2E_APP = the
// program, QV_E2E_OUT = a folder for the screenshots (looked at by a person, never compared).
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { Session, here, makeProfile, sleep, startDriver, startServer } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')
const binary = join(here, 'run_recording_exit.sh')

// Long enough for the window to parse it in several pieces; its structured data comes last.
const PAGE = `<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>Hand-made garden tools for small gardens</title>
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <link rel="canonical" href="/tools">
</head>
<body>
  <header><nav><a href="/">Home</a> <a href="/tools">Tools</a></nav></header>
  <main>
    <h1>Garden tools</h1>
    <h3>Spades</h3>
    <p>${'Forged steel spades with ash handles, made to last for decades. '.repeat(6)}</p>
    ${'<p>Each spade is forged, ground and tempered by hand &amp; fitted with a handle of <em>seasoned ash</em>.</p>\n    '.repeat(1500)}
    <img src="/spade.jpg">
    <a href="https://other.example.org/review">A review</a>
  </main>
  <script type="application/ld+json">{"@context":"https://schema.org","@type":"BreadcrumbList","itemListElement":[]}</script>
</body>
</html>`

describe('the toolbox in the program window', () => {
  const profile = makeProfile()
  let driver, session, site

  const click = (css) => session.clickOn(css)
  const text = (css) => session.textOf(css)
  const type = (css, value) =>
    session.execute(
      "const el = document.querySelector(arguments[0]); el.value = arguments[1]; el.dispatchEvent(new Event('input', { bubbles: true }))",
      [css, value],
    )
  const row = (id) =>
    session.execute(
      "const r = document.querySelector(`tr[data-item='${arguments[0]}']`); return r && { status: r.dataset.status, cells: [...r.cells].map((c) => c.textContent.trim()) }",
      [id],
    )
  const screenshot = async (name) => {
    await sleep(400) // let the last change paint
    writeFileSync(join(out, name), Buffer.from(await session.screenshot(), 'base64'))
  }

  before(async () => {
    site = await startServer({ '/tools': ['text/html; charset=utf-8', PAGE] })
    driver = await startDriver({ ...profile.env, QV_E2E_APP: app, QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, binary)
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9", 30000)
    await click('[data-tab="toolbox"]')
    await session.waitFor("return !!document.querySelector('[data-tool=\"deep-audit\"]')")
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await site?.close()
    profile.remove()
  })

  test('audits a page on loopback: fetched by the back end, checked in the window', async () => {
    await click('[data-tool="deep-audit"]')
    await type('[data-field="da-url"]', `${site.base}/tools`)
    await click('[data-action="da-start"]')
    await session.waitFor("return !!document.querySelector('[data-field=\"da-score\"]') || !!document.querySelector('[data-field=\"da-error\"]')", 30000)
    assert.equal(await text('[data-field="da-error"]'), null)
    assert.deepEqual(site.seen.map((r) => r.url), ['/tools'])

    const rows = await session.execute('return document.querySelectorAll("tr[data-item]").length')
    assert.ok(rows > 250, `${rows} items`)
    assert.match(await text('[data-field="da-score"]'), new RegExp(`^\\d+\\s*Total Score \\(${rows} checks\\)$`))
    assert.deepEqual(await row('titlelen'), { status: 'good', cells: ['Good', 'Title Length', '40 chars', ''] })
    assert.equal((await row('canonical')).status, 'good') // "/tools" resolves to the page itself
    assert.equal((await row('canonical-rel')).cells[2], '/tools')
    assert.equal((await row('horder')).status, 'warning') // h1 then h3
    assert.equal((await row('imgalt')).cells[2], '1/1')
    assert.equal((await row('https')).status, 'error') // served over plain http
    assert.equal((await row('url-port')).cells[2], site.base.split(':').pop())
    assert.equal((await row('breadcrumb')).status, 'good')

    // Only the errors of the links group.
    await click('[data-status-filter="error"]')
    await click('[data-category="链接"]')
    assert.deepEqual(await session.execute('return [...document.querySelectorAll("[data-group]")].map((g) => g.dataset.group)'), [])
    await click('[data-category="链接"]')
    await click('[data-status-filter="all"]')
    await session.execute('document.querySelector(".main-content").scrollTop = 0')
    await screenshot('deep-audit.png')
    assert.equal(await session.execute("return !!document.getElementById('__global_error_box')"), false)
  })

  test('the generators write their markup as the form changes', async () => {
    await click('[data-tool="social-meta"]')
    await type('[data-field="social-title"]', 'Garden tools & "spades"')
    await type('[data-field="social-canonical"]', 'https://shop.example.com/tools')
    const lines = (await text('[data-tool-pane="social-meta"] [data-field="gen-output"]')).split('\n')
    assert.equal(lines[0], '<title>Garden tools &amp; &quot;spades&quot;</title>')
    assert.ok(lines.includes('<meta property="og:url" content="https://shop.example.com/tools" />'))
    assert.equal(await text('[data-card="og"] [data-field="card-site"]'), 'shop.example.com')
    await screenshot('social-meta.png')

    await click('[data-tool="schema-gen"]')
    await click('[data-schema-type="FAQPage"]')
    await type('[data-field="faq-question"]', 'Do the spades rust?')
    await type('[data-field="faq-answer"]', 'Not with a little oil.')
    assert.match(await text('[data-tool-pane="schema-gen"] [data-field="gen-output"]'), /"acceptedAnswer": \{\s+"@type": "Answer",\s+"text": "Not with a little oil."/)
    await screenshot('schema-generator.png')

    // The deep audit kept its report while other tools were shown.
    await click('[data-tool="deep-audit"]')
    assert.ok(await session.execute('return document.querySelectorAll("tr[data-item]").length > 250'))
  })
})

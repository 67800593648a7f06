// The rank research tab (instant query, rank tracker, competitive analysis), the keyword
// extraction tab and the SerpAPI tool in the real program under Xvfb, against loopback fakes of
// the search engines, their suggestion services and SerpAPI that answer as the real ones do.
// QV_E2E_APP = the program (with the probe commands), QV_E2E_OUT = a folder for the screenshots.
import assert from 'node:assert/strict'
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { Session, here, makeProfile, sleep, startDriver } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')

/** A loopback server; `handle(req, url)` answers [status, content type, body]. */
async function fakeServer(handle) {
  const seen = []
  let open = 0
  let mostOpen = 0
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1')
    seen.push({ path: url.pathname, query: url.searchParams, at: Date.now() })
    open++
    mostOpen = Math.max(mostOpen, open)
    try {
      const [status, type, body] = await handle(req, url)
      res.writeHead(status, { 'Content-Type': type })
      res.end(body)
    } finally {
      open--
    }
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  const port = server.address().port
  return {
    port,
    base: `http://127.0.0.1:${port}`,
    seen,
    mostOpen: () => mostOpen,
    close: () => new Promise((r) => server.close(r)),
  }
}

const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;')

// A Bing results page as Bing writes it: organic results in "li.b_algo" under "#b_results",
// an advertisement and an answer box between them, markup indented across lines.
function bingPage(query, results) {
  const items = results
    .map(
      (r, i) => `
    <li class="b_algo" data-id="${i}">
      <div class="b_tpcn"><a class="tilk" href="${escape(r.url)}"><div class="tpic"></div><div class="tptt">${escape(new URL(r.url).host)}</div></a></div>
      <h2><a href="${escape(r.url)}" h="ID=SERP,${5000 + i}.1">${escape(r.title)}</a></h2>
      <div class="b_caption"><p class="b_lineclamp2">${escape(r.snippet)}</p></div>
    </li>`,
    )
    .join('')
  return `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>${escape(query)} - Search</title></head>
<body><header id="b_header"><form action="/search"><input name="q" value="${escape(query)}"></form></header>
<main><ol id="b_results">
    <li class="b_ad"><h2><a href="https://www.bing.com/aclick?ld=e8">Sponsored</a></h2><p>Ad</p></li>${items}
    <li class="b_ans"><h2>Related searches</h2><ul><li><a href="/search?q=more">more</a></li></ul></li>
</ol></main></body></html>`
}

// A Google results page of the web layout: each result a "div.MjjYud" with the result link
// (jsname UWckNb) around its heading and cite line, and the snippet in "div.VwiC3b" beside it.
function googlePage(query, results) {
  const items = results
    .map(
      (r) => `
  <div class="MjjYud"><div class="g"><div class="tF2Cxc"><div class="yuRUbf"><div>
    <a jsname="UWckNb" href="${escape(r.url)}" data-ved="2ahUKE"><br><h3 class="LC20lb MBeuO">${escape(r.title)}</h3>
      <div class="notranslate"><cite class="tjvcx">${escape(new URL(r.url).origin)}<span> › ${escape(new URL(r.url).pathname.slice(1))}</span></cite></div></a>
  </div></div>
  <div class="VwiC3b yXK7lf"><span>${escape(r.snippet)}</span></div></div></div></div>`,
    )
    .join('')
  return `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>${escape(query)} - Google Search</title></head>
<body><div id="search"><div id="rso">${items}
</div></div></body></html>`
}

const ROBOT_CHECK = `<!DOCTYPE html><html><head><title>Verify</title></head>
<body><form id="captcha-form" action="/sorry/index"><p>Our systems have detected unusual traffic from your computer network.</p></form></body></html>`

describe('rank research, keyword extraction and SerpAPI in the program window', () => {
  const profile = makeProfile()
  let engine, suggest, serpapi, driver, session
  const resultPage = (n) => `<!DOCTYPE html><html><head><title>Grinder page ${n}</title>
<meta name="description" content="All about grinder ${n}"><meta name="keywords" content="grinder, ${n}"></head>
<body><h1>Grinder ${n}</h1><p>${'text '.repeat(50)}</p></body></html>`

  // What each search shows, by keyword. The instant query's results live on this loopback fake
  // (two host names of it: one is on the dominant list), so that their pages can be fetched.
  const serpFor = (keyword) => {
    const local = (host, n) => ({ url: `http://${host}:${engine.port}/r/${n}`, title: `Grinder   result ${n}`, snippet: `Snippet\n  of ${n}` })
    if (keyword === 'coffee grinder')
      return [local('127.0.0.1', 1), local('localhost', 2), local('127.0.0.1', 3), local('127.0.0.1', 4), local('127.0.0.1', 5), local('127.0.0.1', 6)]
    if (keyword.startsWith('captcha')) return null
    const site = (host, path, title) => ({ url: `https://${host}${path}`, title, snippet: `${title} snippet` })
    return [
      site('www.rival.example', '/best-grinders', 'Best grinders'),
      site('beanjournal.example', `/${keyword.replace(/ /g, '-')}`, `Bean Journal on ${keyword}`),
      site('shop.example', '/grinders', 'Grinder shop'),
    ]
  }

  const screenshot = async (name) => {
    await sleep(800)
    writeFileSync(join(out, name), Buffer.from(await session.screenshot(), 'base64'))
  }
  const invoke = (command, args) => session.run('return await window.__QUORVANE__.invoke(a[0], a[1])', [command, args])
  const textOf = (css) => session.textOf(css)
  const textsOf = (css) => session.textsOf(css)
  const searches = () => engine.seen.filter((r) => r.path === '/search')
  /** Chinese words anywhere in the visible text of the element `css`. */
  const chineseIn = (css) => session.execute("return (document.querySelector(arguments[0])?.innerText.match(/[\\u4e00-\\u9fff]+/g) ?? [])", [css])
  const select = (css, value) =>
    session.execute(
      "const e = document.querySelector(arguments[0]); e.value = arguments[1]; e.dispatchEvent(new Event('change', { bubbles: true }))",
      [css, value],
    )

  before(async () => {
    engine = await fakeServer(async (req, url) => {
      if (url.pathname.startsWith('/r/')) {
        await sleep(150) // a page that takes a moment, so that fetches overlap
        return [200, 'text/html; charset=utf-8', resultPage(url.pathname.slice(3))]
      }
      if (url.pathname !== '/search') return [404, 'text/plain', 'not found']
      const q = url.searchParams.get('q') ?? ''
      const results = serpFor(q)
      if (!results) return [200, 'text/html; charset=utf-8', ROBOT_CHECK]
      const bing = url.searchParams.has('count')
      return [200, 'text/html; charset=utf-8', bing ? bingPage(q, results) : googlePage(q, results)]
    })
    suggest = await fakeServer(async (req, url) => {
      const q = url.searchParams.get('q') ?? ''
      if (url.pathname === '/complete/search')
        return [200, 'text/javascript; charset=UTF-8', JSON.stringify([q, [`${q} burr`, `${q} manual`], ['', ''], [], { 'google:suggesttype': ['QUERY', 'QUERY'] }])]
      if (url.pathname === '/qsonhs.aspx') {
        const reply = { AS: { Query: q, FullResults: 1, Results: [{ Type: 'AS', Suggests: [{ Txt: `${q} (burr)`, Type: 'AS', Sk: '' }, { Txt: `${q} /* 2025 */ picks)`, Type: 'AS', Sk: 'AS1' }] }] } }
        return [200, 'application/json; charset=utf-8', `if(typeof window.bing.sug == 'function') window.bing.sug(${JSON.stringify(reply)} /* pageview_candidate */);`]
      }
      return [404, 'text/plain', 'not found']
    })
    serpapi = await fakeServer(async (req, url) => {
      if (url.searchParams.get('api_key') !== 'test-key' && url.pathname !== '/locations.json')
        return [401, 'application/json; charset=utf-8', JSON.stringify({ error: 'Invalid API key. Your API key should be here: https://serpapi.com/manage-api-key' })]
      if (url.pathname === '/search')
        return [200, 'application/json; charset=utf-8', JSON.stringify({
          search_metadata: { id: '6761a3bdfdd7d0a3ce6f889f', status: 'Success', created_at: '2026-12-17 14:00:00 UTC', total_time_taken: 1.2 },
          search_parameters: { engine: url.searchParams.get('engine'), q: url.searchParams.get('q') },
          organic_results: [
            { position: 1, title: 'Coffee - Wikipedia', link: 'https://en.wikipedia.org/wiki/Coffee', snippet: 'Coffee is a beverage brewed from roasted coffee beans.' },
            { position: 2, title: 'Coffee grinders', link: 'https://beanjournal.example/grinders', snippet: 'Burr and blade grinders compared.' },
          ],
        })]
      if (url.pathname === '/locations.json')
        return [200, 'application/json; charset=utf-8', JSON.stringify([
          { id: '585069bdee19ad271e9bc072', google_id: 200635, google_parent_id: 21176, name: 'Austin, TX', canonical_name: 'Austin,TX,Texas,United States', country_code: 'US', target_type: 'DMA Region', reach: 5560000 },
          { id: '585069bdee19ad271e9bc1ee', google_id: 1026201, google_parent_id: 21176, name: 'Austin', canonical_name: 'Austin,Texas,United States', country_code: 'US', target_type: 'City', reach: 3710000 },
        ])]
      return [404, 'application/json; charset=utf-8', JSON.stringify({ error: 'Unknown path' })]
    })

    // The program keeps its data folder beside itself: a copy in the profile keeps it there,
    // with a dominant-site list naming one of the fake's host names.
    const bin = join(profile.root, 'bin')
    mkdirSync(join(bin, 'data'), { recursive: true })
    copyFileSync(app, join(bin, 'quorvane'))
    writeFileSync(join(bin, 'data', 'keywords.json'), JSON.stringify({ dominantUrls: [`http://localhost:${engine.port}`] }))
    driver = await startDriver({ ...profile.env, QV_E2E_APP: join(bin, 'quorvane'), QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, join(here, 'run_recording_exit.sh'))
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9")

    for (const [name, origin] of [
      ['bing-search', engine.base],
      ['google-search', engine.base],
      ['google-suggest', suggest.base],
      ['bing-suggest', suggest.base],
      ['serpapi', serpapi.base],
    ])
      assert.deepEqual(await invoke('probe_set_service_origin', { name, origin }), { value: null })
    // The result pages the fake lists are on loopback, which the program otherwise never fetches.
    assert.deepEqual(await invoke('probe_allow_non_public_addresses', { allow: true }), { value: null })
    await session.execute(
      "localStorage.setItem('app-locale', 'en-US'); localStorage.setItem('serpapi-config', JSON.stringify({ api_key: 'test-key', timeout: 60000 })); location.reload()",
    )
    await sleep(500)
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9")
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await Promise.all([engine?.close(), suggest?.close(), serpapi?.close()])
    profile.remove()
  })

  test('researches a keyword on Bing: results rendered, their pages read four at a time, dominant sites scored', async () => {
    await session.clickOn('[data-tab="rank-research"]')
    await session.waitFor("return !!document.querySelector('[data-field=\"rr-keyword\"]')")
    await select('[data-field="rr-engine"]', 'bing')
    await session.fill('[data-field="rr-keyword"]', ' coffee grinder ')
    await session.clickOn('[data-action="rr-research"]')
    await session.waitFor("return document.querySelector('.rr-dot')?.dataset.status === 'success'", 60000)

    assert.equal(await textOf('[data-field="rr-status-text"]'), 'Done: 6 results')
    const rows = await session.execute(
      "return [...document.querySelectorAll('[data-field=\"rr-table\"] tbody tr')].map((r) => [...r.cells].map((c) => c.textContent.trim()))",
    )
    assert.equal(rows.length, 6)
    // The result's own title (blanks made one) and the page's description, keywords and heading.
    assert.deepEqual(rows[0], ['1', 'Grinder result 1', 'All about grinder 1', 'grinder, 1', 'Grinder 1', `http://127.0.0.1:${engine.port}/r/1`])
    assert.equal(rows[1][5], `http://localhost:${engine.port}/r/2`)
    const fetched = engine.seen.filter((r) => r.path.startsWith('/r/')).length
    assert.equal(fetched, 6)
    assert.ok(engine.mostOpen() <= 5, `at most four result pages at a time (plus the results page): ${engine.mostOpen()}`)
    // The result on the dominant host at #2 costs 18 points.
    assert.equal(await textOf('[data-field="rr-score"]'), '82')
    assert.equal(await textOf('[data-field="rr-dominant"]'), '1')
    assert.deepEqual(await chineseIn('[data-field="rr-analysis"]'), [])
    await screenshot('rank-instant.png')
  })

  test('tracks keywords: a rank found, a robot check shown on its row, a manual rank checked and saved', async () => {
    await session.clickOn('[data-subtab="tracker"]')
    await session.waitFor("return !!document.querySelector('[data-field=\"rt-keywords\"]')")
    await session.fill('[data-field="rt-keywords"]', 'burr grinder\n\ncaptcha grinder')
    await session.fill('[data-field="rt-domain"]', ' https://www.BeanJournal.example/blog ')
    await session.clickOn('[data-action="rt-add"]')
    await session.waitFor("return document.querySelectorAll('.rt-row').length === 2")
    assert.equal(await textOf('[data-field="rt-message"]'), 'Keywords added: 2')
    assert.deepEqual(await textsOf('.rt-row td:nth-child(3)'), ['beanjournal.example', 'beanjournal.example'])
    assert.deepEqual(await textsOf('[data-action="rt-check"]'), ['Check Now', 'Check Now'])

    const rowOf = (keyword) => `[...document.querySelectorAll('.rt-row')].find((r) => r.querySelector('.rt-keyword').textContent.trim() === '${keyword}')`
    await session.execute(`${rowOf('burr grinder')}.querySelector('[data-action="rt-check"]').click()`)
    await session.waitFor(`return ${rowOf('burr grinder')}.querySelector('[data-field="rt-rank"]').textContent.trim() === '#2'`, 30000)
    assert.equal(await session.execute(`return ${rowOf('burr grinder')}.querySelector('[data-field="rt-failure"]')`), null)

    await session.execute(`${rowOf('captcha grinder')}.querySelector('[data-action="rt-check"]').click()`)
    await session.waitFor(`return !!${rowOf('captcha grinder')}.querySelector('[data-field="rt-failure"]')`, 30000)
    assert.match(
      await session.execute(`return ${rowOf('captcha grinder')}.querySelector('[data-field="rt-failure"]').textContent.trim()`),
      /^Robot check \(no results\) · \d{1,2}\/\d{1,2} \d\d:\d\d$/,
    )
    assert.match(
      await session.execute(`return ${rowOf('captcha grinder')}.querySelector('[data-field="rt-failure"]').title`),
      /^Next try: \d{1,2}\/\d{1,2} \d\d:\d\d$/,
    )
    assert.equal(await textOf('[data-field="rt-message"]'), 'Check finished: 0 success, 1 failed')
    assert.match(await textOf('[data-field="rt-error"]'), /^No search results parsed \(a robot check may have been triggered\)/)
    assert.equal(await session.execute(`return ${rowOf('captcha grinder')}.querySelector('[data-field="rt-rank"]').textContent.trim()`), 'Not checked')

    // A rank no results page shows is refused in the view; a real one is stored.
    await session.execute(`${rowOf('burr grinder')}.querySelector('.rt-keyword').click()`)
    await session.waitFor("return !!document.querySelector('[data-field=\"rt-detail\"]')")
    for (const typed of ['0', '-2', '101']) {
      await session.fill('[data-field="rt-manual-rank"]', typed)
      await session.clickOn('[data-action="rt-manual-save"]')
      await session.waitFor("return document.querySelector('[data-field=\"rt-error\"]')?.textContent.trim() === 'Enter -1 (not ranked) or a whole number from 1 to 100.'")
    }
    await session.fill('[data-field="rt-manual-rank"]', '3')
    await session.fill('[data-field="rt-manual-url"]', ' https://beanjournal.example/burr ')
    await session.clickOn('[data-action="rt-manual-save"]')
    await session.waitFor(`return ${rowOf('burr grinder')}.querySelector('[data-field="rt-rank"]').textContent.trim() === '#3'`)
    assert.equal(await textOf('[data-field="rt-message"]'), 'Manual rank saved')
    // The back end refuses one too, in the interface's language.
    const refused = await invoke('save_manual_rank', { keywordId: 1, position: -2, rankingUrl: '', title: '', locale: 'en-US' })
    assert.equal(refused.error, 'The rank must be -1 (not ranked) or a whole number from 1 to 100')
    assert.deepEqual(await chineseIn('[data-field="rt"]'), [])
    await screenshot('rank-tracker.png')
  })

  test('compares a site typed in mixed case with its competitors, and stops when the view is left', async () => {
    await session.clickOn('[data-subtab="competitive"]')
    await session.waitFor("return !!document.querySelector('[data-field=\"ca-domain\"]')")
    await session.fill('[data-field="ca-domain"]', 'BeanJournal.example')
    await session.fill('[data-field="ca-keywords"]', 'burr grinder\nhand grinder')
    await session.clickOn('[data-action="ca-start"]')
    await session.waitFor("return !!document.querySelector('[data-card=\"ranked\"]')", 60000)

    assert.deepEqual(await textsOf('[data-card] b'), ['2/2', '0', '0', '33.3%', '2'])
    assert.deepEqual(
      await session.execute("return [...document.querySelectorAll('[data-field=\"ca-keyword-table\"] tbody tr')].map((r) => r.dataset.status)"),
      ['contested', 'contested'],
    )
    await session.clickOn('[data-report-tab="content"]')
    assert.deepEqual(await chineseIn('[data-field="ca"]'), [])
    await screenshot('rank-competitive.png')

    // Leaving the view ends an automatic analysis: no keyword after the one in flight is searched.
    await session.clickOn('[data-action="ca-clear"]')
    await session.fill('[data-field="ca-domain"]', 'beanjournal.example')
    await session.fill('[data-field="ca-keywords"]', 'first grinder\nsecond grinder\nthird grinder')
    const before = searches().length
    await session.clickOn('[data-action="ca-start"]')
    const deadline = Date.now() + 30000
    while (!searches().slice(before).some((r) => r.query.get('q') === 'first grinder') && Date.now() < deadline) await sleep(50)
    await session.clickOn('[data-subtab="instant"]')
    await sleep(12000) // longer than one research (rendering and its 2 to 6 s pause)
    // (The scheduler's own checks of the tracked keywords may fall in between; they are not counted.)
    const batch = ['first grinder', 'second grinder', 'third grinder']
    assert.deepEqual(searches().slice(before).map((r) => r.query.get('q')).filter((q) => batch.includes(q)), ['first grinder'])
  })

  test('suggests keywords from both services, a Bing text with brackets and comment marks included', async () => {
    await session.clickOn('[data-tab="keyword-extract"]')
    await session.waitFor("return !!document.querySelector('[data-field=\"ke-keyword\"]')")
    await session.fill('[data-field="ke-keyword"]', 'coffee grinder')
    await session.clickOn('[data-action="ke-search"]')
    await session.waitFor("return document.querySelectorAll('[data-panel=\"bing\"] [data-field=\"ke-item\"]').length === 2", 30000)

    assert.deepEqual(await textsOf('[data-panel="google"] .ke-list__text'), ['coffee grinder burr', 'coffee grinder manual'])
    assert.deepEqual(await textsOf('[data-panel="bing"] .ke-list__text'), ['coffee grinder (burr)', 'coffee grinder /* 2025 */ picks)'])
    const asked = suggest.seen.map((r) => r.path)
    assert.deepEqual(asked, ['/complete/search', '/qsonhs.aspx'])
    assert.equal(suggest.seen[1].query.get('cb'), 'window.bing.sug')
    await screenshot('keyword-extract.png')
  })

  test('queries SerpAPI through the program, refuses a search id that climbs out of its path, and finds locations', async () => {
    await session.clickOn('[data-tab="toolbox"]')
    await session.waitFor("return !!document.querySelector('[data-field=\"sp-q\"]')")
    await session.fill('[data-field="sp-q"]', 'coffee')
    await session.clickOn('[data-action="sp-json"]')
    await session.waitFor("return document.querySelectorAll('[data-field=\"sp-organic\"] tbody tr').length === 2", 30000)
    assert.equal(await textOf('[data-field="sp-result-id"]'), 'search_id: 6761a3bdfdd7d0a3ce6f889f')
    const sent = serpapi.seen.at(-1)
    assert.equal(sent.path, '/search')
    assert.equal(sent.query.get('api_key'), 'test-key')
    assert.equal(sent.query.get('q'), 'coffee')
    assert.equal(sent.query.get('output'), 'json')
    assert.deepEqual(await chineseIn('[data-field="serpapi-tool"]'), [])

    await session.clickOn('[data-pane="archive"]')
    const count = serpapi.seen.length
    for (const id of ['%2e%2e/%2e%2e/account', '.%2E/account', '.\t./account']) {
      await session.fill('[data-field="sp-archive-id"]', id)
      await session.clickOn('[data-action="sp-archive-json"]')
      await session.waitFor("return /^Unsupported SerpAPI path: /.test(document.querySelector('[data-field=\"sp-error\"]')?.textContent.trim() ?? '')")
    }
    assert.equal(serpapi.seen.length, count, 'no request reached the service')

    await session.clickOn('[data-pane="locations"]')
    await session.fill('[data-field="sp-loc-q"]', 'Austin')
    await session.clickOn('[data-action="sp-locations"]')
    await session.waitFor("return document.querySelectorAll('[data-field=\"sp-locations\"] tbody tr').length === 2")
    assert.equal(serpapi.seen.at(-1).path, '/locations.json')
    // The button stands on the line of the fields beside it.
    const [field, button] = await session.execute(
      "return ['[data-field=\"sp-loc-limit\"]', '[data-action=\"sp-locations\"]'].map((c) => document.querySelector(c).getBoundingClientRect().bottom)",
    )
    assert.ok(Math.abs(field - button) <= 2, `field bottom ${field}, button bottom ${button}`)
    await screenshot('serpapi-locations.png')
  })
})

// Every view in the user's language once it holds data, in the real program under Xvfb driven by
// WebKitWebDriver: a small English site on loopback is crawled, and its crawl fills the crawl
// grid, the audit and SEO panels, the link graph, the duplicate check, the page and keyword
// analysis, the deep audit and the link database. In English no Chinese character may show; after
// a switch to Chinese at run time no English interface text may be left; back in English, no
// Chinese again. The site's own texts are English, so anything Chinese on screen is the program's.
// Then the same tabs at a font scale of 160 %: the tab row stays on one line. Run inside
// scripts/with-test-keyring; QV_E2E_APP = the program, QV_E2E_OUT = a folder for the screenshots
// (looked at by a person, never compared).
import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { GRID_ROWS, Session, here, makeProfile, sleep, startDriver, startServer } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')
const binary = join(here, 'run_recording_exit.sh')

// Han characters, CJK punctuation and the full-width forms (such as "：" and "（"). The SEO length
// tips write their ranges the same way in both languages ("45～60"), so a full-width tilde between
// two numbers is not a Chinese text.
const CJK = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/
const showsChinese = (text) => CJK.test(text.replace(/(\d)～(?=\d)/g, '$1'))

// The interface's English texts that its Chinese file never uses (brands such as "Google" and
// terms such as "URL" appear in both): one of them shown whole in the Chinese interface is a text
// that did not follow the switch. Texts with placeholders or without a letter are left out (they
// cannot be matched whole).
const locales = join(here, '..', '..', 'ui', 'src', 'locales')
const flatten = (value, prefix = '', into = new Map()) => {
  if (typeof value === 'string') into.set(prefix, value)
  else for (const [key, inner] of Object.entries(value)) flatten(inner, prefix ? `${prefix}.${key}` : key, into)
  return into
}
const en = flatten(JSON.parse(readFileSync(join(locales, 'en-US.json'), 'utf8')))
const zh = flatten(JSON.parse(readFileSync(join(locales, 'zh-CN.json'), 'utf8')))
// The deep audit names three of its checks in English in both languages ("Form Label", "Skip to
// Content", "Autocomplete"); of them only "Autocomplete" is also an English text of the language file.
const chineseTexts = new Set([...[...zh.values()].map((t) => t.trim()), 'Autocomplete'])
const ENGLISH_ONLY = new Set(
  [...en.values()].map((t) => t.trim()).filter((t) => !chineseTexts.has(t) && !/[{}|@]/.test(t) && /[A-Za-z]{2}/.test(t)),
)

const page = (title, body, extra = '') =>
  `<!doctype html><html lang="en"><head><title>${title}</title>` +
  `<meta name="description" content="${title} for small gardens, sharpened by hand and shipped the next day.">${extra}</head>` +
  `<body><h1>${title}</h1>${body}</body></html>`
const words = 'Sharp steel blades cut clean and stay sharp through a whole season of pruning work. '
// Five pages: two near-duplicates, a deep one, one image without a text, one link that is missing.
const SITE = {
  '/': ['text/html', page('Acme Garden Shears', `<p>${words}</p><a href="/pruners">Pruners</a> <a href="/loppers">Loppers</a> <a href="/gone">Old offer</a> <a href="https://ext.example/x">Partner</a>`)],
  '/pruners': ['text/html', page('Bypass Pruners', `<p>${words.repeat(6)}</p><img src="/p.png"><a href="/loppers">Loppers</a> <a href="/care">Care</a>`)],
  '/loppers': ['text/html', page('Long Loppers', `<p>${words.repeat(6)}</p><a href="/pruners">Pruners</a>`)],
  '/care': ['text/html', page('Blade Care Guide', `<p>Oil the blades after use.</p><a href="/care/winter">Winter</a>`)],
  '/care/winter': ['text/html', page('Winter Storage', '<p>Keep the tools dry.</p>')],
}

// Every text of the window a user sees, each with where it shows (the class of its element):
// visible text nodes, the chosen option of visible selects, and placeholders, titles and labels;
// the language buttons ("中文" names the other language in its own script) are left out.
const SHOWN_TEXTS = `
  const out = []
  const where = (el) => (el.closest('[class]')?.className.toString().split(' ')[0]) || el.tagName
  const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden'
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement
    if (!el || el.closest('[data-locale], script, style, option') || !visible(el)) continue
    const t = n.textContent.trim()
    if (t) out.push([t, where(el)])
  }
  for (const s of document.querySelectorAll('select')) if (visible(s) && s.selectedOptions[0]) out.push([s.selectedOptions[0].text.trim(), where(s)])
  for (const el of document.querySelectorAll('[placeholder], [title], [aria-label]')) {
    if (el.closest('[data-locale]') || !visible(el)) continue
    for (const a of ['placeholder', 'title', 'aria-label']) { const v = el.getAttribute(a); if (v) out.push([v.trim(), where(el)]) }
  }
  return out`

// The SEO length panel's table is drawn (its tips are there to be read), not only its rows laid out.
const SEO_ROWS_DRAWN = `return [...document.querySelectorAll('.seo-panel .ag-center-cols-container .ag-row [col-id="seoSuggestion"]')]
  .some((cell) => cell.textContent.trim() !== '' && cell.getClientRects().length > 0)`

const TABS = ['url-crawl', 'keyword-extract', 'page-analysis', 'rank-research', 'link-graph', 'duplicate-content', 'statistical-analysis', 'google-analysis', 'toolbox']

describe('every view in the language of the interface', () => {
  const profile = makeProfile()
  let driver, session, site, taskId

  // A click lands where the user's would: on the element itself, once nothing covers it.
  const click = async (css) => {
    await session.waitFor(
      `const e = document.querySelector(${JSON.stringify(css)}); if (!e) return false; e.scrollIntoView({ block: 'nearest' })
       const r = e.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
       return !!hit && (hit === e || e.contains(hit))`,
    )
    return session.clickOn(css)
  }
  const fill = (css, value) => session.fill(css, value)
  const choose = (css, value) =>
    session.execute('const e = document.querySelector(arguments[0]); e.value = arguments[1]; e.dispatchEvent(new Event("change", { bubbles: true }))', [css, value])
  const screenshot = async (name) => {
    await sleep(300)
    writeFileSync(join(out, name), Buffer.from(await session.screenshot(), 'base64'))
  }
  // The shown texts that `wrong` picks, as "text @ where", each once.
  const shownWhere = async (wrong) => [...new Set((await session.execute(SHOWN_TEXTS)).filter(([t]) => wrong(t)).map(([t, w]) => `${t} @ ${w}`))]
  const noChinese = async (view) => assert.deepEqual(await shownWhere(showsChinese), [], view)
  const noEnglishLeft = async (view) => assert.deepEqual(await shownWhere((t) => ENGLISH_ONLY.has(t)), [], view)
  const openTab = async (id) => {
    await click(`[data-tab="${id}"]`)
    await session.waitFor(`return document.querySelector('[data-tab="${id}"]').classList.contains('active') && document.querySelector('.main-content').textContent.trim() !== ''`)
    await sleep(200)
  }
  const switchTo = async (code, firstTab) => {
    await click(`[data-locale="${code}"]`)
    await session.waitFor(`return document.documentElement.lang === '${code}' && document.querySelector('.tab-button').textContent.trim() === '${firstTab}'`)
    await sleep(300)
  }
  // Walks the nine tabs, checking each; the panes keep what they hold.
  const everyTab = async (check, prefix) => {
    for (const id of TABS) {
      await openTab(id)
      await check(id)
      await screenshot(`${prefix}-${id}.png`)
    }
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
    assert.equal(await session.execute('return document.documentElement.lang'), 'en-US')
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await site?.close()
    profile.remove()
  })

  test('in English, views filled with a crawl show no Chinese', async () => {
    await fill('[data-field="crawl-url"]', `${site.base}/`)
    await click('[data-action="crawl-main"]')
    await session.waitFor("return (document.querySelector('[data-field=\"crawl-status-left\"]')?.textContent ?? '').includes('Crawl complete')", 60000)
    const history = await session.run("return await window.__QUORVANE__.invoke('get_crawl_history', {})")
    taskId = String(history.value.find((t) => t.base_url.startsWith(site.base)).id)
    await noChinese('crawl grid')

    // The audit side panel of a page, then the SEO length panel.
    await click('.crawl-grid-wrap .ag-center-cols-container .ag-row [col-id="url"]')
    await session.waitFor("return document.querySelectorAll('.audit-panel .audit-item, [data-audit-item]').length > 0 || !!document.querySelector('.audit-panel')")
    await noChinese('crawl audit panel')
    await click('.seo-trigger[data-seo-tab="title"]')
    await session.waitFor(SEO_ROWS_DRAWN)
    await noChinese('SEO length panel')
    await screenshot('en-crawl-seo-panel.png')
    await click('[data-action="seo-panel-close"]')
    await session.waitFor("return !document.querySelector('[data-seo-panel]')")

    await openTab('link-graph')
    await session.waitFor(`return [...document.querySelectorAll('[data-field="graph-task"] option')].some((o) => o.value === '${taskId}')`)
    await choose('[data-field="graph-task"]', taskId)
    await click('[data-action="graph-build"]')
    await session.waitFor('return !!document.querySelector(\'[data-graph-stat="statNodes"]\')')
    await noChinese('link graph')

    await openTab('duplicate-content')
    await session.waitFor(`return [...document.querySelectorAll('[data-field="dc-task"] option')].some((o) => o.value === '${taskId}')`)
    await choose('[data-field="dc-task"]', taskId)
    await click('[data-action="dc-detect"]')
    await session.waitFor("return !!document.querySelector('.dc-stats')")
    await noChinese('duplicate check')

    await openTab('page-analysis')
    await fill('[data-field="pa-url"]', `${site.base}/pruners`)
    await click('[data-action="pa-analyze"]')
    await session.waitFor("return document.querySelectorAll('.pa-check').length > 0", 30000)
    await click('.pa-check .pa-check__row')
    await noChinese('page analysis')
    await click('[data-subview="keyword"]')
    await fill('[data-field="ka-keyword"]', 'pruners')
    await fill('[data-field="ka-url"]', `${site.base}/pruners`)
    await click('[data-action="ka-analyze"]')
    await session.waitFor("return document.querySelector('[data-field=\"ka-hits\"]').textContent !== '0/8'", 30000)
    await noChinese('keyword analysis')

    await openTab('toolbox')
    await click('[data-tool="deep-audit"]')
    await fill('[data-field="da-url"]', `${site.base}/care`)
    await click('[data-action="da-start"]')
    await session.waitFor("return !!document.querySelector('[data-field=\"da-score\"]') || !!document.querySelector('[data-field=\"da-error\"]')", 30000)
    await noChinese('deep audit')
    await click('[data-tool="link-keyword-db"]')
    await session.waitFor(`return [...document.querySelectorAll('[data-field="link-db-task"] option')].some((o) => o.value === '${taskId}')`)
    await choose('[data-field="link-db-task"]', taskId)
    await click('[data-action="link-db-rebuild"]')
    await session.waitFor("return document.querySelector('[data-link-db-total]')?.textContent === '1'")
    await noChinese('link database')
    await click('[data-tool="deep-audit"]')

    await everyTab((id) => noChinese(id), 'en')
  })

  test('after a switch to Chinese at run time no English interface text is left', async () => {
    await switchTo('zh-CN', '网址抓取')
    // The audit of the page shown, made in English by the crawl, is read again in Chinese.
    await openTab('url-crawl')
    await session.waitFor("return (document.querySelector('[data-audit-panel]')?.textContent ?? '').includes('① Title 标签')")
    await everyTab((id) => noEnglishLeft(id), 'zh')
    // The panels that open over the crawl grid.
    await openTab('url-crawl')
    await click('.seo-trigger[data-seo-tab="title"]')
    await session.waitFor(SEO_ROWS_DRAWN)
    // Its tips, made in English when it opened before, are made again in Chinese.
    await session.waitFor(`return document.querySelector('.seo-panel .ag-row [col-id="seoSuggestion"]')?.textContent.trim() === '建议长度：45～60 字符'`)
    await noEnglishLeft('SEO length panel')
    await screenshot('zh-crawl-seo-panel.png')
    await click('[data-action="seo-panel-close"]')
    await session.waitFor("return !document.querySelector('[data-seo-panel]')")
  })

  test('back in English no Chinese is left', async () => {
    await switchTo('en-US', 'Crawl')
    for (const id of TABS) {
      await openTab(id)
      await noChinese(id)
    }
  })

  test('at a font scale of 160 % the tab row stays on one line in both languages', async () => {
    await session.execute(
      "const s = JSON.parse(localStorage.getItem('app-settings') || '{}'); s.fontScale = 1.6; localStorage.setItem('app-settings', JSON.stringify(s)); location.reload()",
    )
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9 && Math.abs(parseFloat(document.documentElement.style.getPropertyValue('--font-size-base')) - 22.4) < 0.01", 30000)
    const tops = "return new Set([...document.querySelectorAll('.tab-button')].map((b) => Math.round(b.getBoundingClientRect().top))).size"
    for (const [code, firstTab] of [['en-US', 'Crawl'], ['zh-CN', '网址抓取']]) {
      if (code !== (await session.execute('return document.documentElement.lang'))) await switchTo(code, firstTab)
      assert.equal(await session.execute(tops), 1, `${code}: the tab buttons share one row`)
      for (const id of TABS) {
        await openTab(id)
        await screenshot(`${code === 'en-US' ? 'en' : 'zh'}-160-${id}.png`)
      }
    }
  })
  test('in a 1200 × 800 window at 160 % the crawl grid keeps eight rows and every tab comes into reach', async () => {
    const r = await fetch(`${session.url}/window/rect`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ width: 1200, height: 800 }),
    })
    assert.ok(r.ok, 'resizing the window')
    await session.waitFor('return innerWidth === 1200')
    await switchTo('en-US', 'Crawl')
    await openTab('url-crawl')
    // The reload for the font scale emptied the grid: the stored crawl fills it again.
    await click('[data-action="crawl-history"]')
    await click(`[data-task-id="${taskId}"]`)
    await session.waitFor(`return ${GRID_ROWS} > 0 && !!document.querySelector('.crawl-grid-wrap .ag-row')`, 30000)
    // Rows the grid shows at once, counted in the part of it the tab area leaves in sight.
    const rows = await session.execute(`
      const vp = document.querySelector('.crawl-grid-wrap .ag-body-viewport').getBoundingClientRect()
      const area = document.querySelector('.main-content').getBoundingClientRect()
      const row = document.querySelector('.crawl-grid-wrap .ag-row').getBoundingClientRect()
      return (Math.min(vp.bottom, area.bottom) - vp.top) / row.height`)
    assert.ok(rows >= 8, `the grid shows ${rows.toFixed(1)} rows`)
    // A tab row wider than the window scrolls with a scroll bar in sight; a chosen tab is all in view.
    const SCROLLS = `return [...document.querySelectorAll(arguments[0])].filter((e) => e.offsetParent)
      .map((e) => ({ over: e.scrollWidth > e.clientWidth, bar: e.offsetHeight - e.clientHeight - parseFloat(getComputedStyle(e).borderBottomWidth) }))`
    for (const css of ['.tab-navigation', '.resource-lists__tabs'])
      for (const { over, bar } of await session.execute(SCROLLS, [css])) if (over) assert.ok(bar > 0, `${css} shows its scroll bar`)
    await screenshot('en-160-1200x800-crawl.png')
    for (const id of TABS) {
      await openTab(id)
      const box = await session.execute(`const b = document.querySelector('[data-tab="${id}"]').getBoundingClientRect(); return [b.left, b.right]`)
      assert.ok(box[0] > -1 && box[1] < 1201, `${id} tab in view: ${box}`)
    }
    await openTab('page-analysis')
    for (const { over, bar } of await session.execute(SCROLLS, ['.pa-tabs'])) if (over) assert.ok(bar > 0, '.pa-tabs shows its scroll bar')
    await screenshot('en-160-1200x800-page-analysis.png')
  })
})

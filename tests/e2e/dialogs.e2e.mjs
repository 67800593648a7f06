// The header menu, the settings and shell dialogs and the eight themes in the real program under
// Xvfb, driven by WebKitWebDriver. Run inside scripts/with-test-keyring; QV_E2E_APP = the program,
// QV_E2E_OUT = a folder for the screenshots (one per theme, looked at by a person, never compared).
//
// Native message boxes, confirmations and the hand-over of addresses to the user's browser are
// answered in the page (the test records what was asked), so that no window outside the web view
// opens and no browser starts; every other request reaches the program.
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { Session, here, makeProfile, sleep, startDriver } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')
const binary = join(here, 'run_recording_exit.sh')

const THEMES = ['light', 'cyber', 'neon', 'apple', 'apocalypse', 'divine', 'goddess', 'worldtree']
// The main colour of each theme, as its design tokens declare it.
const PRIMARY = ['#1f4aa8', '#22d3ee', '#00b3c8', '#007aff', '#8b1a1a', '#c9a227', '#ff4d94', '#34d27a']

/** An update service on loopback that offers nothing newer. */
async function startUpdateService() {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' })
    res.end(JSON.stringify({ version: '1.0.0' }))
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return { base: `http://127.0.0.1:${server.address().port}/api`, close: () => new Promise((r) => server.close(r)) }
}

const RECORDER = `
  if (window.__e2e) return
  window.__e2e = { requests: [], alerts: [] }
  const answered = new Set(['service:dialog.message', 'service:dialog.confirm', 'command:open_url'])
  window.addEventListener('quorvane:request', (event) => {
    const msg = JSON.parse(event.detail)
    window.__e2e.requests.push(msg)
    if (!answered.has(msg.kind + ':' + msg.name)) return
    event.stopImmediatePropagation()
    const value = msg.name === 'dialog.confirm' ? true : null
    document.dispatchEvent(new CustomEvent('quorvane:response', { detail: JSON.stringify({ id: msg.id, ok: true, value }) }))
  }, true)
  window.alert = (text) => window.__e2e.alerts.push(String(text))
`

describe('header menu, dialogs and themes in the program window', () => {
  const profile = makeProfile()
  let driver, session, updates

  const requests = (name) => session.execute('return window.__e2e.requests.filter((r) => r.name === arguments[0]).map((r) => r.args)', [name])
  const exists = (css) => session.execute('return !!document.querySelector(arguments[0])', [css])
  const text = (css) => session.textOf(css)
  const click = (css) => session.clickOn(css)
  const choose = async (menu, item) => {
    await click(`[data-menu="${menu}"]`)
    await click(`[data-menu-item="${item}"]`)
  }
  // A dialog is shown once its fade-in has finished (animation frames come slowly under Xvfb).
  const shown = (css) =>
    session.waitFor(
      `const e = document.querySelector(${JSON.stringify(css)}); return !!e && !e.className.includes('enter') && getComputedStyle(e).opacity === '1'`,
    )
  const gone = (css) => session.waitFor(`return !document.querySelector(${JSON.stringify(css)})`)
  // Taken once every transition has ended (a theme's colours fade over 0.25 s and 0.3 s, and
  // animation frames come slowly under Xvfb).
  const screenshot = async (name) => {
    await session.waitFor("return document.getAnimations().every((a) => a.playState !== 'running')", 30000)
    await sleep(100)
    writeFileSync(join(out, name), Buffer.from(await session.screenshot(), 'base64'))
  }

  before(async () => {
    updates = await startUpdateService()
    driver = await startDriver({
      ...profile.env,
      QV_E2E_APP: app,
      QV_E2E_EXIT_FILE: profile.exitFile,
      NO_COLOR: '1',
      UPDATE_API_BASE: updates.base,
    })
    session = await Session.create(driver, binary)
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9", 30000)
    await session.execute(RECORDER)
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await updates?.close()
    profile.remove()
  })

  test('every Settings item opens the settings dialog on its section', async () => {
    const titles = {
      general: 'General', thread: 'Thread Settings', ai: 'AI / Local Model', google: 'Google Key',
      serpapi: 'Tool Key', wordpress: 'WordPress Site', keyword: 'Keyword Coverage',
    }
    for (const [section, title] of Object.entries(titles)) {
      await choose('settings', section)
      await shown(`.settings-dialog[data-section="${section}"]`)
      assert.equal(await text('.settings-dialog .modal-header__title'), title)
      await click(section === 'keyword' ? '[data-action="settings-save"]' : '[data-action="settings-close"]')
      await gone('.settings-dialog')
    }
  })

  test('buttons whose commands the program lacks show the command layer\'s own error', async () => {
    await choose('settings', 'ai')
    await shown('.settings-dialog')
    // The AI help button opens the guide on its model tab, over the settings dialog.
    await click('[data-action="llm-help"]')
    await shown('.help-dialog')
    assert.equal(await text('[data-help-content] h3'), 'Local LLM')
    await session.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))")
    await gone('.help-dialog')
    await gone('.settings-dialog')

    await choose('settings', 'google')
    await shown('.settings-dialog')
    // Without an OAuth client of the user's own the sign-in stops in the back end before it
    // listens or opens a browser.
    await click('[data-action="gsc-sign-in"]')
    await session.waitFor("return !!document.querySelector('[data-field=\"gsc-sign-in-error\"]')")
    assert.equal(await text('[data-field="gsc-sign-in-error"]'), 'Missing OAuth client credentials (client_id / client_secret)')
    await click('[data-action="settings-close"]')
    await gone('.settings-dialog')
  })

  test('the Menu items reach the crawl and its exports', async () => {
    await choose('menu', 'new')
    await session.waitFor("return window.__e2e.requests.some((r) => r.name === 'cancel_crawl')")
    await choose('menu', 'export-xlsx')
    await choose('menu', 'export-sitemap')
    await shown('.sitemap-backdrop')
    assert.equal(await session.execute("return document.querySelector('[data-field=\"sitemap-end\"]').value"), '999999')
    await click('[data-action="sitemap-generate"]')
    await gone('.sitemap-backdrop')
    // The crawl view holds no rows: both exports end in its native warning.
    await session.waitFor("return window.__e2e.requests.filter((r) => r.name === 'dialog.message').length === 2")
    assert.deepEqual(await requests('dialog.message'), [
      { message: 'No data in AG Grid. Please load content first (start crawl or load history).', title: 'Cannot Export', kind: 'warning' },
      { message: 'No URL data in selected range. Please load content first.', title: 'Cannot Export', kind: 'warning' },
    ])
  })

  test('the Plugins and Help items open their dialogs and pages', async () => {
    await choose('plugins', 'google-analytics')
    assert.deepEqual(await session.execute('return window.__e2e.alerts'), ['Please fill in the Google Analytics URL in "Plugin Manager" first.'])
    await choose('plugins', 'plugin-manager')
    await session.waitFor("return document.activeElement === document.querySelector('[data-field=\"plugin-mysite\"]')")
    await (async () => {
      const field = await session.find('[data-field="plugin-mysite"]')
      await session.execute('arguments[0].value = "  https://mine.example/  "; arguments[0].dispatchEvent(new Event("input"))', [{ 'element-6066-11e4-a52e-4f735466cecf': field }])
    })()
    await click('[data-action="plugin-save"]')
    await gone('.plugin-mask')
    await choose('plugins', 'my-site')
    await choose('help', 'online-help')
    await session.waitFor("return window.__e2e.requests.filter((r) => r.name === 'open_url').length === 2")
    const opened = (await requests('open_url')).map((a) => a.url)
    assert.equal(opened[0], 'https://mine.example/')
    assert.match(opened[1], /^https:\/\/.+\/help\/index\.html$/)

    await choose('help', 'instructions')
    await shown('.help-dialog')
    assert.equal(await text('[data-help-content] h3'), 'Local LLM') // the tab shown last
    await click('[data-action="help-close"]')
    await gone('.help-dialog')

    await choose('help', 'disclaimer')
    await shown('.disclaimer-dialog')
    assert.equal(await session.execute("return document.querySelectorAll('.disclaimer-paragraph').length"), 9)
    await click('[data-action="disclaimer-acknowledge"]')
    await gone('.disclaimer-dialog')

    await choose('help', 'about')
    await shown('.about-dialog')
    assert.equal(await text('.about__version'), 'Version 1.0.0')
    assert.equal(await session.execute("const i = document.querySelector('.about__icon'); return i.complete && i.naturalWidth > 0"), true)
    await screenshot('about-dialog.png')
    await click('[data-action="about-close"]')
    await gone('.about-dialog')

    await choose('help', 'check-update')
    await session.waitFor("return window.__e2e.requests.filter((r) => r.name === 'dialog.message').length === 3")
    assert.deepEqual((await requests('dialog.message')).at(-1), { message: 'You are already on the latest version.', title: 'Software Update', kind: 'info' })
    assert.equal(await exists('#__global_error_box'), false)
  })

  test('each of the eight themes colours the whole window', async () => {
    await choose('settings', 'general')
    await shown('.settings-dialog')
    await click('[data-general-tab="theme"]')
    for (const [i, theme] of THEMES.entries()) {
      await click(`[data-theme-option="${theme}"]`)
      await session.waitFor(`return document.documentElement.dataset.theme === ${JSON.stringify(theme)}`)
      const primary = await session.execute("return getComputedStyle(document.documentElement).getPropertyValue('--primary').trim()")
      assert.equal(primary, PRIMARY[i], theme)
      await screenshot(`theme-${theme}.png`)
    }
    await click('[data-action="settings-close"]')
    await gone('.settings-dialog')
    // The last theme with the Help list open, over the crawl tab.
    await click('[data-menu="help"]')
    await screenshot('theme-worldtree-menu.png')
    await click('.main-content')
  })

  test('Chinese texts and a larger font scale reach menus and dialogs', async () => {
    await click('[data-locale="zh-CN"]')
    await session.waitFor("return document.querySelector('[data-menu=\"settings\"]').textContent.trim() === '设置'")
    await choose('settings', 'general')
    await shown('.settings-dialog')
    await click('[data-general-tab="theme"]')
    await click('[data-theme-option="light"]')
    const slider = await session.find('[data-field="font-scale"]')
    await session.execute('arguments[0].value = "1.3"; arguments[0].dispatchEvent(new Event("input"))', [{ 'element-6066-11e4-a52e-4f735466cecf': slider }])
    await session.waitFor("return document.documentElement.style.getPropertyValue('--font-size-base') === '18.2px'")
    assert.equal(await text('[data-field="font-scale-value"]'), '130%')
    assert.equal(await text('.settings-dialog .modal-header__title'), '常规设置')
    // Sizes follow the root font size: the dialog is 640 px at the 14 px base.
    const width = await session.execute("return document.querySelector('.settings-dialog .modal-box').getBoundingClientRect().width")
    assert.ok(Math.abs(width - 640 * 1.3) < 1, `dialog width ${width}`)
    await screenshot('settings-zh-scale-130.png')
    await click('[data-action="settings-close"]')
    await gone('.settings-dialog')
    await click('[data-menu="settings"]')
    await screenshot('menu-zh-scale-130.png')
    await click('.main-content')

    // The choices are kept across a restart of the interface.
    await session.waitFor("const s = JSON.parse(localStorage.getItem('app-settings') || '{}'); return s.fontScale === 1.3 && s.theme === 'light'")
  })
})

// The interface in the real program under Xvfb, driven by WebKitWebDriver, with a keyring of its
// own (run inside scripts/with-test-keyring). QV_E2E_APP = the program, QV_E2E_OUT = a folder for
// the screenshots.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, afterEach, describe, test } from 'node:test'
import { Session, here, makeProfile, sleep, startDriver, waitForExit } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')
assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'run inside scripts/with-test-keyring')
const binary = join(here, 'run_recording_exit.sh')

const mounted = "return document.querySelectorAll('.tab-button').length === 9"
const tabLabels = "return [...document.querySelectorAll('.tab-button')].map((b) => b.textContent.trim())"

// Secrets of the test: one already in the keyring, two that an older version left in the clear.
const KEPT = 'psi-key-in-keyring-7f3a9c'
const CLEAR_KEY = 'sk-left-in-clear-91c2d4'
const CLEAR_PASSWORD = 'wp-pass-left-in-clear-5e8b'

const keyringLookup = (key) => {
  try {
    return execFileSync('secret-tool', ['lookup', 'app', 'quorvane', 'key', key], { encoding: 'utf8' })
  } catch {
    return null
  }
}

/** Every file under `dir` whose bytes hold `text` in UTF-8 or UTF-16 (WebKit keeps storage values as UTF-16). */
function filesHolding(dir, text) {
  const needles = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')]
  const found = []
  for (const name of readdirSync(dir, { recursive: true })) {
    const path = join(dir, name)
    if (!statSync(path).isFile()) continue
    const bytes = readFileSync(path)
    if (needles.some((n) => bytes.includes(n))) found.push(path)
  }
  return found
}

describe('the interface in the program window', () => {
  const profile = makeProfile()
  let driver, session

  const start = async () => {
    driver = await startDriver({ ...profile.env, QV_E2E_APP: app, QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, binary)
    await session.waitFor(mounted)
  }
  const closeWindow = async () => {
    await session.execute('setTimeout(() => window.close(), 0)').catch(() => {})
    assert.equal(await waitForExit(profile.exitFile), 0)
    await session.delete()
    session = null
    driver.stop()
    driver = null
    execFileSync('rm', ['-f', profile.exitFile])
  }
  const screenshot = async (name) => {
    await sleep(400) // let the last change paint
    writeFileSync(join(out, name), Buffer.from(await session.screenshot(), 'base64'))
  }

  // A failed test leaves its program open: close it so the next start has the profile to itself.
  afterEach(async () => {
    if (session) await session.delete()
    session = null
    driver?.stop()
    driver = null
  })
  after(() => profile.remove())

  test('boots into nine tabs and switches its language at run time', async () => {
    execFileSync('secret-tool', ['store', '--label=e2e', 'xdg:schema', 'app.quorvane.Secret', 'app', 'quorvane', 'key', 'psi.apiKey'], {
      input: KEPT,
    })
    await start()
    assert.deepEqual(await session.execute(tabLabels), [
      'Crawl', 'Keywords', 'Analysis', 'Rank', 'Link Graph', 'Detection', 'Wordpress', 'Google', 'Toolbox',
    ])
    assert.equal(await session.execute('return document.documentElement.lang'), 'en-US')
    assert.equal(await session.execute("return !!document.querySelector('.main-content [data-view=\"url-crawl\"] [data-field=\"crawl-url\"]')"), true)
    assert.equal(await session.execute("return !!document.getElementById('__global_error_box')"), false)
    await screenshot('interface-en.png')

    await session.click(await session.find('[data-locale="zh-CN"]'))
    await session.waitFor("return document.querySelector('.tab-button').textContent.trim() === '网址抓取'")
    assert.deepEqual(await session.execute(tabLabels), [
      '网址抓取', '关键词', '分析', '排名研究', '链接图', '检测', 'Wordpress', '谷歌分析', '工具箱',
    ])
    assert.equal(await session.execute('return document.documentElement.lang'), 'zh-CN')
    // Commands read the stored code at every call: it is what they carry from now on.
    assert.equal(await session.execute("return localStorage.getItem('app-locale')"), 'zh-CN')

    await session.click(await session.find('[data-tab="toolbox"]'))
    await session.waitFor("return document.querySelector('.main-content [data-tool=\"deep-audit\"]')?.textContent.trim() === '深度审计'")
    await session.click(await session.find('[data-tab="url-crawl"]'))
    await session.click(await session.find('[data-seo-tab="title"]'))
    await session.waitFor("return !!document.querySelector('.seo-panel')")
    await screenshot('interface-zh.png')
    assert.equal(await session.execute("return !!document.getElementById('__global_error_box')"), false)

    // What an older version left: settings with secrets in the clear.
    await session.execute(
      "localStorage.setItem('app-settings', JSON.stringify(arguments[0]))",
      [{ concurrency: 8, renderMode: 'full', llm: { enabled: true, apiKey: CLEAR_KEY }, wpSites: [{ id: 'wp_1_e2etst', name: 'Blog', appPassword: CLEAR_PASSWORD }] }],
    )
    await closeWindow()
  })

  test('keeps its settings across a restart, the secrets in the keyring only', async () => {
    await start()
    assert.equal(await session.execute("return document.querySelector('.tab-button').textContent.trim()"), '网址抓取')
    await session.waitFor("return !localStorage.getItem('app-settings').includes('left-in-clear')")
    const stored = JSON.parse(await session.execute("return localStorage.getItem('app-settings')"))
    assert.deepEqual(Object.keys(stored), [
      'concurrency', 'renderMode', 'theme', 'fontFamily', 'fontScale', 'llm', 'gsc', 'psi', 'wpSites', 'wpActiveSiteId', 'targetKeywords',
    ])
    assert.equal(stored.concurrency, 8)
    assert.equal(stored.renderMode, 'full')
    assert.equal(stored.llm.enabled, true)
    assert.deepEqual(stored.wpSites, [{ id: 'wp_1_e2etst', name: 'Blog' }])
    assert.deepEqual(stored.psi, {})
    assert.equal(keyringLookup('llm.apiKey'), CLEAR_KEY)
    assert.equal(keyringLookup('wpSites.wp_1_e2etst.appPassword'), CLEAR_PASSWORD)
    assert.equal(keyringLookup('psi.apiKey'), KEPT)
    assert.equal(await session.execute("return !!document.querySelector('.settings-save-toast')"), false)
    await closeWindow()

    // A third start reads the same settings again, untouched.
    await start()
    assert.deepEqual(JSON.parse(await session.execute("return localStorage.getItem('app-settings')")), stored)
    await closeWindow()

    // The web view's files hold the settings, but no secret: neither the one that only ever lived
    // in the keyring nor the ones moved there from the clear.
    assert.notDeepEqual(filesHolding(profile.root, 'wp_1_e2etst'), [])
    for (const secret of [KEPT, CLEAR_KEY, CLEAR_PASSWORD]) assert.deepEqual(filesHolding(profile.root, secret), [], secret)
  })
})

// The crawl workbench on a database the program may not write, in the real program under Xvfb
// driven by WebKitWebDriver. A first start crawls a small loopback site and ends as the program
// ends (at once, its log files left beside the database); the database is then made read-only and
// the program starts again, held to file permissions. The stored crawl stays viewable; Delete (×)
// says in the history panel, and Fetch under the address, that the database is read-only, in
// English and in Chinese; the file is left as it was.
// QV_E2E_APP = the program, QV_E2E_OUT = a folder for the screenshots (looked at, never compared).
import assert from 'node:assert/strict'
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { GRID_ROWS, Session, here, makeProfile, startDriver, startServer, waitForExit } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')

const page = (title, links) =>
  `<!doctype html><html lang="en"><head><title>${title}</title></head><body><h1>${title}</h1>` +
  `<p>Hand-forged garden tools, sharpened before they ship.</p>${links.map((l) => `<a href="${l}">${l}</a>`).join(' ')}</body></html>`
const SITE = {
  '/': ['text/html', page('Garden Tools', ['/shears', '/care'])],
  '/shears': ['text/html', page('Shears', ['/'])],
  '/care': ['text/html', page('Care Guide', ['/'])],
}

describe('a read-only database in the program window', () => {
  const profile = makeProfile()
  const bin = join(profile.root, 'bin')
  const database = join(bin, 'data', 'crawler.db')
  let site, driver, session

  const exec = (script, args) => session.execute(script, args)
  const text = (css) => session.textOf(css)
  const click = (css) => session.clickOn(css)
  const screenshot = async (name) => writeFileSync(join(out, name), Buffer.from(await session.screenshot(), 'base64'))

  /** Starts the program through `launcher` and waits for the interface in `locale`. */
  const start = async (launcher, locale) => {
    driver = await startDriver({ ...profile.env, QV_E2E_APP: join(bin, 'quorvane'), QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, join(here, launcher))
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9", 30000)
    await exec(`localStorage.setItem('app-settings', JSON.stringify({ concurrency: 2 })); localStorage.setItem('app-locale', '${locale}'); window.__oldPage = true; location.reload()`)
    await session.waitFor(`return !window.__oldPage && document.querySelectorAll('.tab-button').length === 9 && ${GRID_ROWS} >= 0`, 30000)
  }
  const stop = async () => {
    await session?.delete()
    driver?.stop()
    session = driver = undefined
  }

  before(async () => {
    site = await startServer(SITE)
    mkdirSync(bin)
    copyFileSync(app, join(bin, 'quorvane'))
    process.chdir(profile.root)

    // The first start stores a crawl of the site.
    await start('run_recording_exit.sh', 'en-US')
    const answer = await session.run("return await window.__QUORVANE__.invoke('crawl_url', { url: a[0], maxDepth: 0, maxPages: 0, locale: 'en-US' })", [`${site.base}/`])
    assert.equal(answer.value?.length, 3, JSON.stringify(answer))
    await stop()
    await waitForExit(profile.exitFile)
    rmSync(profile.exitFile)

    // The program ended at once, as it does: its log files lie beside the database.
    assert.ok(existsSync(`${database}-wal`) && existsSync(`${database}-shm`))
    chmodSync(database, 0o444)
  })

  after(async () => {
    await stop()
    await site?.close()
    if (existsSync(database)) chmodSync(database, 0o644)
    profile.remove()
  })

  for (const [locale, texts] of [
    ['en-US', { deleteRefused: 'Could not delete the crawl: ', fetchRefused: 'Crawl failed: ', readOnly: 'The database is read-only; changes cannot be saved' }],
    ['zh-CN', { deleteRefused: '删除抓取记录失败：', fetchRefused: '抓取失败：', readOnly: '数据库为只读，无法保存更改' }],
  ]) {
    test(`shows the stored crawl and says where the user acted that it cannot change it (${locale})`, async () => {
      const before = readFileSync(database)
      await start('run_held_to_file_permissions.sh', locale)

      await click('[data-action="crawl-history"]')
      await session.waitFor("return document.querySelectorAll('.crawl-history__entry').length === 1")
      assert.equal(await text('.crawl-history__url'), `${site.base}/`)
      await click('[data-action="history-delete"]')
      await session.waitFor("return !!document.querySelector('[data-field=\"history-action-error\"]')")
      assert.equal(await text('[data-field="history-action-error"]'), texts.deleteRefused + texts.readOnly)
      assert.equal(await exec("return document.querySelectorAll('.crawl-history__entry').length"), 1, 'the crawl is still listed')
      await screenshot(`read-only-delete-${locale}.png`)

      // The stored crawl opens; a new crawl is refused under the address.
      await click('.crawl-history__entry')
      await session.waitFor(`return ${GRID_ROWS} === 3`, 20000)
      await session.fill('[data-field="crawl-url"]', `${site.base}/shears`)
      await click('[data-action="crawl-main"]')
      await session.waitFor("return !!document.querySelector('[data-field=\"crawl-error\"]')", 20000)
      assert.equal(await text('[data-field="crawl-error"]'), texts.fetchRefused + texts.readOnly)
      await screenshot(`read-only-fetch-${locale}.png`)

      await stop()
      await waitForExit(profile.exitFile).catch(() => {})
      assert.ok(readFileSync(database).equals(before), 'the database file was written to')
    })
  }
})

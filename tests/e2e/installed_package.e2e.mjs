// The unpacked package's program, started by a user who cannot write its folder: it keeps its
// database under the user's data folder, and its window carries the desktop entry's class.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, statSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { test } from 'node:test'
import { Session, startDriver, startServer } from './webdriver.mjs'

const app = process.env.QV_INSTALLED_APP
const appId = process.env.QV_APP_ID
const home = process.env.HOME
assert.ok(app && appId && home, 'run through installed_package.sh')

test('the installed program stores a crawl under the user data folder', async () => {
  mkdirSync(process.env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 })
  const page = (n) => `<!doctype html><html><head><title>Page ${n}</title></head>
    <body><h1>Page ${n}</h1><p>Words &amp; more words.</p>${n < 2 ? `<a href="/p${n + 1}">next</a>` : ""}</body></html>`
  const site = await startServer({
    '/': ['text/html', page(0)],
    '/p1': ['text/html', page(1)],
    '/p2': ['text/html', page(2)],
    '/update': ['application/json', JSON.stringify({ version: '0.0.1' })],
  })
  const driver = await startDriver({ UPDATE_API_BASE: `${site.base}/update` })
  const session = await Session.create(driver, app)
  try {
    await session.waitFor('return document.querySelectorAll(".tab-button").length === 9', 30000)
    const pages = await session.run('return await window.__QUORVANE__.invoke("crawl_url", a[0])', [
      // Typed with a user name and password, which the crawl uses and the database never holds.
      { url: `${site.base.replace('://', '://reader:s3cret@')}/`, maxDepth: 0, maxPages: 0, concurrency: 2, renderMode: 'static', locale: 'en-US', keywords: [] },
    ])
    assert.equal(pages.error, undefined, pages.error)

    const db = join(process.env.XDG_DATA_HOME, 'quorvane', 'data', 'crawler.db')
    assert.ok(existsSync(db), `no database at ${db}`)
    const urls = execFileSync('sqlite3', [db, 'SELECT url FROM crawl_pages ORDER BY url'], { encoding: 'utf8' })
    assert.deepEqual(urls.trim().split('\n'), [`${site.base}/`, `${site.base}/p1`, `${site.base}/p2`])
    const task = execFileSync('sqlite3', [db, 'SELECT base_url FROM crawl_tasks'], { encoding: 'utf8' })
    assert.equal(task.trim(), `${site.base}/`)
    // Readable by this user only: the program's folder, its data folder and the database.
    const mode = (path) => statSync(path).mode & 0o777
    assert.deepEqual([mode(dirname(dirname(db))), mode(dirname(db)), mode(db)], [0o700, 0o700, 0o600])
    assert.ok(!existsSync(join(dirname(app), 'data')), 'nothing is written beside the installed program')

    // The window's class is the desktop entry's name, so the desktop shows its icon and name.
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' })
    assert.match(tree, new RegExp(`\\("${appId.replace(/\./g, '\\.')}" "${appId.replace(/\./g, '\\.')}"\\)`))
  } finally {
    await session.delete()
    driver.stop()
    await site.close()
  }
})

// A sitemap too large for one file, saved from the real program under Xvfb: a stored crawl of
// 50,001 pages (in a database as an earlier version of the program wrote it) is reopened from the
// history and exported; the save dialog, answered as a user would, names sitemap.xml, and the
// index is written there with its two numbered parts beside it. QV_E2E_APP = the program,
// QV_E2E_OUT = a folder for the screenshot (looked at, never compared).
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { GRID_ROWS, Session, here, makeProfile, startDriver } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')
const binary = join(here, 'run_recording_exit.sh')

const PAGES = 50001
const SITE = 'https://shop.example'

// The tables as the first version of the program created them; the program adds the later columns.
function writeOldDatabase(file) {
  const rows = []
  for (let i = 0; i < PAGES; i++) {
    const path = i === 0 ? '/' : i % 500 === 0 ? `/category/c${i}` : `/p/${i}?ref=a&amp=1`
    rows.push(`(1,'${SITE}${path}',200,'Page ${i}','','','[]','[]','1718000000')`)
  }
  const sql = [
    'CREATE TABLE crawl_tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, base_url TEXT NOT NULL, created_at TEXT NOT NULL, page_count INTEGER NOT NULL DEFAULT 0);',
    'CREATE TABLE crawl_pages (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER NOT NULL, url TEXT NOT NULL, status_code INTEGER NOT NULL DEFAULT 0,',
    " title TEXT NOT NULL DEFAULT '', keywords TEXT NOT NULL DEFAULT '', meta_description TEXT NOT NULL DEFAULT '', external_links TEXT NOT NULL DEFAULT '[]',",
    " seo_audit TEXT NOT NULL DEFAULT '[]', created_at TEXT NOT NULL DEFAULT '', FOREIGN KEY (task_id) REFERENCES crawl_tasks(id) ON DELETE CASCADE);",
    'CREATE INDEX idx_pages_task ON crawl_pages(task_id);',
    'BEGIN;',
    `INSERT INTO crawl_tasks VALUES (1,'${SITE}/','1718000000',${PAGES});`,
    ...Array.from({ length: Math.ceil(PAGES / 1000) }, (_, k) =>
      `INSERT INTO crawl_pages (task_id,url,status_code,title,keywords,meta_description,external_links,seo_audit,created_at) VALUES ${rows.slice(k * 1000, k * 1000 + 1000).join(',')};`,
    ),
    'COMMIT;',
  ].join('\n')
  execFileSync('sqlite3', [file], { input: sql })
}

// Message boxes are answered by the test; the save dialog is the program's own native one.
const RECORDER = `
  if (window.__e2e) return
  window.__e2e = { requests: [] }
  window.addEventListener('quorvane:request', (event) => {
    const msg = JSON.parse(event.detail)
    window.__e2e.requests.push(msg)
    if (msg.kind + ':' + msg.name !== 'service:dialog.message') return
    event.stopImmediatePropagation()
    document.dispatchEvent(new CustomEvent('quorvane:response', { detail: JSON.stringify({ id: msg.id, ok: true, value: null }) }))
  }, true)
`

describe('a sitemap of more than 50,000 pages in the program window', () => {
  const profile = makeProfile()
  let driver, session
  const exec = (script, args) => session.execute(script, args)

  before(async () => {
    const bin = join(profile.root, 'bin')
    mkdirSync(join(bin, 'data'), { recursive: true })
    copyFileSync(app, join(bin, 'quorvane'))
    writeOldDatabase(join(bin, 'data', 'crawler.db'))
    mkdirSync(join(profile.root, 'out'))
    process.chdir(profile.root)
    driver = await startDriver({ ...profile.env, QV_E2E_APP: join(bin, 'quorvane'), QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, binary)
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9", 30000)
    await exec("localStorage.setItem('app-locale', 'en-US'); window.__oldPage = true; location.reload()")
    await session.waitFor(`return !window.__oldPage && document.querySelectorAll('.tab-button').length === 9 && ${GRID_ROWS} >= 0`, 30000)
    await exec(RECORDER)
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    profile.remove()
  })

  test('writes the index where the user chose and the parts beside it', async () => {
    await session.clickOn('[data-action="crawl-history"]')
    await session.waitFor("return !!document.querySelector('[data-task-id=\"1\"]')", 30000)
    await session.clickOn('[data-task-id="1"]')
    await session.waitFor(`return ${GRID_ROWS} === ${PAGES}`, 240000)

    const chosen = join(profile.root, 'out', 'sitemap.xml')
    await session.clickOn('[data-menu="menu"]')
    await session.clickOn('[data-menu-item="export-sitemap"]')
    await session.waitFor("return !!document.querySelector('[data-action=\"sitemap-generate\"]')")
    await session.clickOn('[data-action="sitemap-generate"]')
    const answered = await session.run("return await window.__QUORVANE__.invoke('probe_answer_save_dialog', { path: a[0] })", [chosen])
    assert.deepEqual(answered, { value: chosen })
    await session.waitFor("return window.__e2e.requests.some((r) => r.name === 'dialog.message')", 120000)
    const [message] = await exec("return window.__e2e.requests.filter((r) => r.name === 'dialog.message').map((r) => r.args)")
    assert.equal(message.kind, 'info', message.message)
    assert.match(message.message, /^sitemap\.xml exported successfully!/)

    assert.deepEqual(readdirSync(join(profile.root, 'out')).sort(), ['sitemap-1.xml', 'sitemap-2.xml', 'sitemap.xml'])
    const index = readFileSync(chosen, 'utf8')
    assert.ok(index.includes('<sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">'))
    assert.deepEqual([...index.matchAll(/<loc>([^<]*)<\/loc>/g)].map((m) => m[1]), [`${SITE}/sitemap-1.xml`, `${SITE}/sitemap-2.xml`])
    const first = readFileSync(join(profile.root, 'out', 'sitemap-1.xml'), 'utf8')
    const second = readFileSync(join(profile.root, 'out', 'sitemap-2.xml'), 'utf8')
    assert.equal(first.match(/<loc>/g).length, 50000)
    assert.equal(second.match(/<loc>/g).length, 1)
    assert.ok(first.includes(`<loc>${SITE}/p/1?ref=a&amp;amp=1</loc>`))
    assert.ok(first.includes(`<loc>${SITE}/category/c500</loc>\n    <lastmod>`))

    writeFileSync(join(out, 'sitemap-split-export.png'), Buffer.from(await session.screenshot(), 'base64'))
  })
})

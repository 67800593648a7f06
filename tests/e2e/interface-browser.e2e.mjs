// The interface in a plain browser (headless Chromium), where there is no desktop shell: it must
// boot on its demo answers without a single error. QV_UI_DIST = the built interface, QV_UI_DIR =
// the interface's folder (for playwright-core), QV_CHROMIUM = the browser, QV_E2E_OUT = a folder for the screenshot.
import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { createRequire } from 'node:module'
import { extname, join, normalize } from 'node:path'
import { after, before, describe, test } from 'node:test'

const dist = process.env.QV_UI_DIST
const uiDir = process.env.QV_UI_DIR
const out = process.env.QV_E2E_OUT || '.'
assert.ok(dist && uiDir, 'QV_UI_DIST and QV_UI_DIR must name the built interface and its folder')
const { chromium } = createRequire(join(uiDir, 'package.json'))('playwright-core')

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml' }

function serveDist() {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '')
    try {
      const body = readFileSync(join(dist, path === '/' ? 'index.html' : path))
      res.writeHead(200, { 'Content-Type': TYPES[extname(path)] ?? 'application/octet-stream' })
      res.end(body)
    } catch {
      res.writeHead(404)
      res.end()
    }
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)))
}

describe('the interface in a plain browser', () => {
  let server, browser, page, base
  const problems = []

  before(async () => {
    server = await serveDist()
    base = `http://127.0.0.1:${server.address().port}`
    browser = await chromium.launch({
      executablePath: process.env.QV_CHROMIUM || '/usr/bin/chromium',
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    })
    page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
    // Nothing but the loopback server is ever reached.
    await page.route('**/*', (route) => (route.request().url().startsWith(base) ? route.continue() : route.abort()))
    page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(`console ${m.type()}: ${m.text()}`) })
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`))
    page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`))
    page.on('response', (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`) })
  })

  after(async () => {
    await browser?.close()
    await new Promise((r) => (server ? server.close(r) : r()))
  })

  test('boots into the nine tabs without errors and switches language', async () => {
    await page.goto(`${base}/index.html`)
    await page.waitForFunction(() => document.querySelectorAll('.tab-button').length === 9)
    assert.deepEqual(await page.locator('.tab-button').allTextContents(), [
      'Crawl', 'Keywords', 'Analysis', 'Rank', 'Link Graph', 'Detection', 'Wordpress', 'Google', 'Toolbox',
    ])
    await page.click('[data-locale="zh-CN"]')
    await page.waitForFunction(() => document.querySelector('.tab-button')?.textContent?.trim() === '网址抓取')
    for (const tab of ['keyword-extract', 'page-analysis', 'rank-research', 'link-graph', 'duplicate-content', 'statistical-analysis', 'google-analysis', 'toolbox']) {
      await page.click(`[data-tab="${tab}"]`)
      await page.waitForFunction((id) => document.querySelector(`[data-tab="${id}"]`)?.classList.contains('active') && document.querySelector('.main-content > *'), tab)
    }
    assert.equal((await page.locator('.main-content [data-tool="deep-audit"]').textContent()).trim(), '深度审计')
    await page.reload()
    await page.waitForFunction(() => document.querySelector('.tab-button')?.textContent?.trim() === '网址抓取')
    writeFileSync(join(out, 'interface-browser.png'), await page.screenshot())
    assert.equal(await page.locator('#__global_error_box').count(), 0)
    assert.equal(await page.locator('.settings-save-toast').count(), 0)
    assert.deepEqual(problems, [])
  })
})

// Opening a remote post with ten 4 MB photos in the publishing view: the time from choosing the
// post to its images settled in the editor (each shown, or failed and left as its address), and
// the longest the window did not paint meanwhile. The photos come from a fake WordPress site on
// loopback; each is one noise JPEG of about 4.2 MB made with ImageMagick's convert.
//
//   scripts/with-test-keyring xvfb-run -a -s "-screen 0 1400x900x24" node bench/publishing_images.mjs build/release/quorvane
import { execFileSync } from 'node:child_process'
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { Session, makeProfile, sleep, startDriver } from '../tests/e2e/webdriver.mjs'

const binary = resolve(process.argv[2] || 'build/release/quorvane')
const USER = 'editor'
const PASSWORD = 'abcd efgh ijkl mnop'
const PHOTOS = 10

const photoFile = join(mkdtempSync(join(tmpdir(), 'qv-bench-')), 'photo.jpg')
execFileSync('convert', ['-size', '1880x1380', 'xc:', '+noise', 'Random', '-quality', '90', photoFile])
const photo = readFileSync(photoFile)

let base = ''
const post = () => {
  const html = Array.from({ length: PHOTOS }, (_, i) => `<p>Day ${i + 1}.</p><p><img src="${base}/uploads/day-${i + 1}.jpg" alt="Day ${i + 1}"></p>`).join('')
  return { id: 9, title: { raw: 'Ten days', rendered: 'Ten days' }, content: { raw: html, rendered: html },
    excerpt: { raw: '', rendered: '' }, slug: 'ten-days', status: 'publish', categories: [], tags: [], featured_media: 0 }
}
const server = createServer((req, res) => {
  const [path] = req.url.split('?')
  const json = (value, headers = {}) => {
    res.writeHead(200, { 'Content-Type': 'application/json', ...headers })
    res.end(JSON.stringify(value))
  }
  if (path.startsWith('/uploads/')) {
    res.writeHead(200, { 'Content-Type': 'image/jpeg' })
    return res.end(photo)
  }
  if (path.endsWith('/users/me')) return json({ id: 1, name: 'Bench' })
  if (path.endsWith('/categories') || path.endsWith('/tags')) return json([], { 'X-WP-Total': '0', 'X-WP-TotalPages': '1' })
  if (path.endsWith('/posts')) return json([post()], { 'X-WP-Total': '1', 'X-WP-TotalPages': '1' })
  res.writeHead(404)
  res.end()
})
await new Promise((r) => server.listen(0, '127.0.0.1', r))
base = `http://127.0.0.1:${server.address().port}`

const profile = makeProfile()
const driver = await startDriver(profile.env)
try {
  const session = await Session.create(driver, binary)
  await session.waitFor("return document.querySelectorAll('.tab-button').length === 9", 30000)
  await session.clickOn('[data-menu="settings"]')
  await session.clickOn('[data-menu-item="wordpress"]')
  await session.waitFor("const e = document.querySelector('.settings-dialog'); return !!e && getComputedStyle(e).opacity === '1'")
  await session.clickOn('[data-action="wp-add"]')
  await session.fill('[data-field="wp-name"]', 'Bench')
  await session.fill('[data-field="wp-url"]', base)
  await session.fill('[data-field="wp-user"]', USER)
  await session.fill('[data-field="wp-password"] input', PASSWORD)
  await session.clickOn('[data-action="wp-form-test"]')
  await session.waitFor("return /Bench/.test(document.querySelector('[data-field=\"wp-form-message\"]')?.textContent ?? '')")
  await session.clickOn('[data-action="wp-form-save"]')
  await session.clickOn('[data-action="settings-close"]')
  await session.waitFor("return !document.querySelector('.settings-dialog')")
  await session.clickOn('[data-tab="statistical-analysis"]')
  await session.waitFor("return !!document.querySelector('[data-mode=\"api\"]')", 30000)
  await session.clickOn('[data-mode="api"]')
  await session.waitFor("return !!document.querySelector('[data-action=\"fetch-all\"]')", 30000)
  await session.clickOn('[data-action="fetch-all"]')
  await session.waitFor("return document.querySelectorAll('[data-field=\"remote-post\"]').length === 1", 30000)

  // Frames of the page: the longest gap between two is the longest the window stood still.
  await session.execute(`window.benchGap = 0; let last = performance.now()
    const tick = (now) => { window.benchGap = Math.max(window.benchGap, now - last); last = now; requestAnimationFrame(tick) }
    requestAnimationFrame(tick)`)
  const t0 = Date.now()
  await session.clickOn('[data-field="remote-post"]')
  // Settled: each photo shown from the bytes the program fetched (held as an object URL, or inline
  // as a data URL in older builds), or failed (the editor then shows a failed-image box).
  const fetched = "/^(blob|data):/.test(i.src)"
  const settled = `const shown = [...document.querySelectorAll('[data-editor="api"] .ProseMirror img')]
      .filter((i) => ${fetched} && i.complete && i.naturalWidth > 0).length
    return shown + document.querySelectorAll('[data-editor="api"] .umo-node-image.is-error').length === ${PHOTOS}`
  // A frozen window leaves the driver's requests unanswered for a while: those are asked again.
  const ask = async (script) => {
    for (;;) {
      try {
        return await session.execute(script)
      } catch (err) {
        if (Date.now() - t0 > 900000) throw err
      }
    }
  }
  while (!(await ask(settled))) {
    if (Date.now() - t0 > 900000) throw new Error('the images never settled')
    await sleep(50)
  }
  const shown = Date.now() - t0
  const held = await ask(`return [...document.querySelectorAll('[data-editor="api"] .ProseMirror img')].filter((i) => ${fetched}).length`)
  const gap = await ask('return window.benchGap')
  console.log(`photo: ${(photo.length / 1e6).toFixed(2)} MB x ${PHOTOS}`)
  console.log(`post shown with its images settled: ${shown} ms (${held} fetched, ${PHOTOS - held} left as their address)`)
  console.log(`longest frame gap: ${gap.toFixed(0)} ms`)
  await session.delete()
} finally {
  driver.stop()
  server.close()
  profile.remove()
}

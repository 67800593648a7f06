// The Page Analysis view on a 1 MB page in the real program: from the click on "Analyse" to the
// audit shown, with the source tab open (the default) and with the chart tab open, and the longest
// gap of a 50 ms timer in the window meanwhile (how long the window stood still), with the most
// time the page's thread spent on a CPU within one gap (about the longest gap on an idle machine).
// Median of RUNS.
// PAGE=deep measures a page of 20,000 nested elements instead.
//
//   xvfb-run -a -s "-screen 0 1400x900x24" node bench/page_analysis_view.mjs build/release/quorvane
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { Session, here, makeProfile, sleep, startDriver, startServer } from '../tests/e2e/webdriver.mjs'
import { articlePage, deepPage, median } from './view_pages.mjs'
import { findPid, findWebProcess, sampleThread } from './page_thread.mjs'

const binary = resolve(process.argv[2] || 'build/release/quorvane')
const runs = Number(process.env.RUNS || 3)

const html = process.env.PAGE === 'deep' ? deepPage() : articlePage()
const server = await startServer({ '/big.html': ['text/html; charset=utf-8', html] })
const profile = makeProfile()
const results = { source: [], chart: [] }
try {
  const bin = join(profile.root, 'bin')
  mkdirSync(bin)
  copyFileSync(binary, join(bin, 'quorvane'))
  const driver = await startDriver({ ...profile.env, QV_E2E_APP: join(bin, 'quorvane'), QV_E2E_EXIT_FILE: profile.exitFile })
  const session = await Session.create(driver, join(here, 'run_recording_exit.sh'))
  const thread = sampleThread(findWebProcess(findPid(join(bin, 'quorvane'))))
  await session.waitFor("return document.querySelectorAll('.tab-button').length === 9")
  await session.click(await session.find('[data-tab="page-analysis"]'))
  await session.waitFor("return !!document.querySelector('[data-field=\"pa-url\"]')")
  await session.fill('[data-field="pa-url"]', `${server.base}/big.html`)
  for (let i = 0; i < runs; i += 1) {
    for (const tab of ['source', 'chart']) {
      await session.click(await session.find('[data-action="pa-clear"]'))
      await session.fill('[data-field="pa-url"]', `${server.base}/big.html`)
      await session.click(await session.find(`[data-left-tab="${tab}"]`))
      await sleep(300)
      // A timer in the window notes its longest gap; the clock starts at the click and stops at
      // the first frame that shows the audit.
      await session.execute(`
        window.__gap = 0; window.__gaps = []; window.__shown = undefined; let last = performance.now()
        clearInterval(window.__probe)
        window.__probe = setInterval(() => { const now = performance.now(); window.__gap = Math.max(window.__gap, now - last); if (now - last > 60) window.__gaps.push([performance.timeOrigin + last, performance.timeOrigin + now]); last = now }, 50)
        const t0 = performance.now()
        const check = () => { if (document.querySelector('.pa-check')) window.__shown = performance.now() - t0; else requestAnimationFrame(check) }
        requestAnimationFrame(check)
        document.querySelector('[data-action="pa-analyze"]').click()`)
      await session.waitFor('return window.__shown !== undefined', 120000)
      const shown = await session.execute('return window.__shown')
      await sleep(500)
      const [gap, gaps] = await session.execute('clearInterval(window.__probe); return [window.__gap, window.__gaps]')
      // The most time the page's thread spent on a CPU within one gap: about the longest gap an
      // idle machine would have seen, whatever else the machine was running.
      const cpu = Math.max(0, ...gaps.map(([from, to]) => thread.split(from, to)?.cpu ?? 0))
      results[tab].push({ shown, gap, cpu })
    }
  }
  thread.stop()
  await session.delete()
  driver.stop()
} finally {
  await server.close()
  profile.remove()
}
console.log(`page: ${(html.length / 1024).toFixed(0)} KB; load: ${readFileSync('/proc/loadavg', 'utf8').trim()}`)
for (const [tab, rs] of Object.entries(results)) {
  console.log(`${tab} tab open: analysis shown after ${rs.map((r) => r.shown.toFixed(0)).join(', ')} ms (median ${median(rs.map((r) => r.shown)).toFixed(0)}),` +
    ` longest timer gap ${rs.map((r) => r.gap.toFixed(0)).join(', ')} ms; the most the page's thread was on a CPU in one gap` +
    ` ${rs.map((r) => r.cpu.toFixed(0)).join(', ')} ms`)
}

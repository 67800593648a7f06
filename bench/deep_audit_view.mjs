// The deep audit on a 1 MB page and on a page of 20,000 nested elements in the real program: from
// the click on the audit button to the report shown, and the longest gap of a 50 ms timer in the
// window meanwhile (how long the window stood still), with the most time the page's thread spent
// on a CPU within one gap (about the longest gap on an idle machine). Median of RUNS.
//
//   xvfb-run -a -s "-screen 0 1400x900x24" node bench/deep_audit_view.mjs build/release/quorvane
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { Session, here, makeProfile, sleep, startDriver, startServer } from '../tests/e2e/webdriver.mjs'
import { articlePage, deepPage, median } from './view_pages.mjs'
import { findPid, findWebProcess, sampleThread } from './page_thread.mjs'

const binary = resolve(process.argv[2] || 'build/release/quorvane')
const runs = Number(process.env.RUNS || 3)

const pages = { '/big.html': articlePage(), '/deep.html': deepPage() }
const server = await startServer(Object.fromEntries(Object.entries(pages).map(([p, h]) => [p, ['text/html; charset=utf-8', h]])))
const profile = makeProfile()
const results = Object.fromEntries(Object.keys(pages).map((p) => [p, []]))
try {
  const bin = join(profile.root, 'bin')
  mkdirSync(bin)
  copyFileSync(binary, join(bin, 'quorvane'))
  const driver = await startDriver({ ...profile.env, QV_E2E_APP: join(bin, 'quorvane'), QV_E2E_EXIT_FILE: profile.exitFile })
  const session = await Session.create(driver, join(here, 'run_recording_exit.sh'))
  const thread = sampleThread(findWebProcess(findPid(join(bin, 'quorvane'))))
  await session.waitFor("return document.querySelectorAll('.tab-button').length === 9")
  await session.click(await session.find('[data-tab="toolbox"]'))
  await session.waitFor("return !!document.querySelector('[data-tool=\"deep-audit\"]')")
  await session.click(await session.find('[data-tool="deep-audit"]'))
  for (let i = 0; i < runs; i += 1) {
    for (const path of Object.keys(pages)) {
      await session.fill('[data-field="da-url"]', `${server.base}${path}`)
      await sleep(300)
      // The clock starts at the click and stops at the first frame showing a new report.
      await session.execute(`
        window.__gap = 0; window.__gaps = []; window.__shown = undefined; let last = performance.now()
        clearInterval(window.__probe)
        window.__probe = setInterval(() => { const now = performance.now(); window.__gap = Math.max(window.__gap, now - last); if (now - last > 60) window.__gaps.push([performance.timeOrigin + last, performance.timeOrigin + now]); last = now }, 50)
        const t0 = performance.now()
        document.querySelector('[data-action="da-start"]').click()
        const check = () => {
          const button = document.querySelector('[data-action="da-start"]')
          if (performance.now() - t0 > 100 && !button.disabled) window.__shown = performance.now() - t0
          else requestAnimationFrame(check)
        }
        requestAnimationFrame(check)`)
      await session.waitFor('return window.__shown !== undefined', 120000)
      const shown = await session.execute('return window.__shown')
      await sleep(500)
      const [gap, gaps] = await session.execute('clearInterval(window.__probe); return [window.__gap, window.__gaps]')
      // The most time the page's thread spent on a CPU within one gap: about the longest gap an
      // idle machine would have seen, whatever else the machine was running.
      const cpu = Math.max(0, ...gaps.map(([from, to]) => thread.split(from, to)?.cpu ?? 0))
      results[path].push({ shown, gap, cpu })
    }
  }
  thread.stop()
  await session.delete()
  driver.stop()
} finally {
  await server.close()
  profile.remove()
}
console.log(`load: ${readFileSync('/proc/loadavg', 'utf8').trim()}`)
for (const [path, rs] of Object.entries(results)) {
  console.log(`${path} (${(pages[path].length / 1024).toFixed(0)} KB): report after ${rs.map((r) => r.shown.toFixed(0)).join(', ')} ms` +
    ` (median ${median(rs.map((r) => r.shown)).toFixed(0)}), longest timer gap ${rs.map((r) => r.gap.toFixed(0)).join(', ')} ms (median ${median(rs.map((r) => r.gap)).toFixed(0)}),` +
    ` the most the page's thread was on a CPU in one gap ${rs.map((r) => r.cpu.toFixed(0)).join(', ')} ms`)
}

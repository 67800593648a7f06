// The window during a large crawl, in the real program driven by WebKitWebDriver: the crawl of a
// generated site (bench/crawl/site.hpp, served by nginx on 127.0.0.1) started from the crawl view
// as a user starts it, while a 50 ms timer in the page records how late it fires. Then the link
// graph of the stored crawl is built from its view. Prints the crawl's time, the longest and the
// 99th-percentile stall of the timer, the rows in the grid, the peak memory of all the program's
// processes together, and the link graph's build time. Figures only; nothing fails on time.
//
//   build/release/bench/bench_app_crawl_site --pages 10000   (writes the site once, under /tmp)
//   xvfb-run -a -s "-screen 0 1400x900x24" node bench/crawl_window.mjs build/release/quorvane 10000 [16 [nograph]]
//   (SHOT=window.png keeps a picture of the window when the crawl has ended)
import { spawn, execFileSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { Session, freePort, makeProfile, sleep, startDriver } from '../tests/e2e/webdriver.mjs'
import { findPid, findWebProcess, sampleThread } from './page_thread.mjs'

const program = resolve(process.argv[2] || 'build/release/quorvane')
const pages = Number(process.argv[3] || 10000)
const concurrency = Number(process.argv[4] || 16)
// "nograph" as the fifth argument leaves out the link graph (a 200,000-page graph is not a figure).
const withGraph = process.argv[5] !== 'nograph'
const site = `/tmp/quorvane-bench-site-${pages}`
if (!existsSync(join(site, '.generated'))) {
  console.error(`${site} is missing: run build/release/bench/bench_app_crawl_site --pages ${pages} first`)
  process.exit(1)
}

function nginxConfig(work, port) {
  return `daemon off;
worker_processes 2;
pid ${work}/nginx.pid;
error_log ${work}/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    default_type text/html;
    sendfile on;
    keepalive_requests 1000000;
    keepalive_timeout 120s;
    client_body_temp_path ${work}/client_body;
    proxy_temp_path ${work}/proxy;
    fastcgi_temp_path ${work}/fastcgi;
    uwsgi_temp_path ${work}/uwsgi;
    scgi_temp_path ${work}/scgi;
    server {
        listen 127.0.0.1:${port};
        root ${site};
        location = /robots.txt { default_type text/plain; }
        location /r/ { rewrite ^/r/([0-9]+)$ /p/$1 permanent; }
        error_page 404 /404.html;
    }
}
`
}

// Resident memory of a process and all its descendants (the web and network processes), in MB;
// `byName` keeps each process name's highest figure, so the closing lines say which one grew.
const peakByName = new Map()
function treeRssMb(root) {
  const children = new Map()
  const rss = new Map()
  const names = new Map()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const status = readFileSync(`/proc/${name}/status`, 'utf8')
      const ppid = Number(/PPid:\s+(\d+)/.exec(status)?.[1])
      rss.set(Number(name), Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0))
      names.set(Number(name), /Name:\s+(\S+)/.exec(status)?.[1] ?? name)
      if (!children.has(ppid)) children.set(ppid, [])
      children.get(ppid).push(Number(name))
    } catch {}
  }
  let kb = 0
  const todo = [root]
  while (todo.length) {
    const pid = todo.pop()
    kb += rss.get(pid) ?? 0
    const label = names.get(pid) ?? String(pid)
    peakByName.set(label, Math.max(peakByName.get(label) ?? 0, (rss.get(pid) ?? 0) / 1024))
    todo.push(...(children.get(pid) ?? []))
  }
  return kb / 1024
}

const MONITOR = `
  if (window.__stall) return
  const s = { max: 0, maxEndedAt: 0, maxRows: 0, start: performance.now(), gaps: [], last: performance.now(), timer: 0 }
  s.timer = setInterval(() => {
    const now = performance.now()
    const late = now - s.last - 50
    s.last = now
    if (late > s.max) {
      s.max = late
      s.maxEndedAt = now - s.start
      s.maxRows = window.__gridDiag ? window.__gridDiag().crawlResults : -1
    }
    s.gaps.push(late)
    if (late > 100) s.long.push({ late, endedAt: now - s.start })
  }, 50)
  s.long = []
  // How long the page takes to handle each delivery of events (the bridge's parse and every
  // handler, microtasks included), measured around the bridge's own listener.
  s.handled = []
  window.addEventListener('quorvane:event', () => { s.t0 = performance.now() }, true)
  document.addEventListener('quorvane:event', () => { s.handled.push(performance.now() - s.t0) })
  // Which of the page's own tasks ran long, and when: frame callbacks, timers and event
  // deliveries (with the microtasks they leave behind) are timed by wrapping them, so a stall can
  // be told apart as the page's script or as what the engine does between tasks (style, layout,
  // drawing, garbage collection).
  s.tasks = []
  // All the time each kind of task took, by what ran: where the page's thread went in all.
  s.totals = new Map()
  const note = (kind, what, t0) => {
    const ms = performance.now() - t0
    if (ms >= 10) s.tasks.push({ kind, what, at: t0 - s.start, ms })
    const key = kind + ' ' + (kind === 'delivery' ? '' : what)
    const total = s.totals.get(key) ?? { ms: 0, n: 0 }
    total.ms += ms
    total.n += 1
    s.totals.set(key, total)
  }
  const label = (fn) => String(fn).replace(/\\s+/g, ' ').slice(0, 90)
  const wrap = (kind, fn) => function (...args) {
    const t0 = performance.now()
    try { return fn.apply(this, args) } finally { note(kind, label(fn), t0) }
  }
  const frame = window.requestAnimationFrame.bind(window)
  window.requestAnimationFrame = (fn) => frame(wrap('frame', fn))
  const timeout = window.setTimeout.bind(window)
  window.setTimeout = (fn, ms, ...rest) => timeout(typeof fn === 'function' ? wrap('timer', fn) : fn, ms, ...rest)
  document.addEventListener('quorvane:event', (e) => {
    const t0 = s.t0
    const size = typeof e.detail === 'string' ? e.detail.length : 0
    // Three microtask turns let the view's own microtask and the render it starts run first.
    queueMicrotask(() => queueMicrotask(() => queueMicrotask(() => note('delivery', (size / 1024).toFixed(0) + ' KB', t0))))
  })
  window.__stall = s
`
const READ_STALLS = `
  const s = window.__stall
  const sorted = [...s.gaps].sort((a, b) => a - b)
  const handled = s.handled.reduce((a, b) => a + b, 0)
  return { origin: performance.timeOrigin + s.start, max: s.max, p99: sorted[Math.floor(sorted.length * 0.99)] ?? 0, ticks: s.gaps.length, endedAt: s.maxEndedAt, rows: s.maxRows,
           deliveries: s.handled.length, handled, handledMax: Math.max(0, ...s.handled),
           totals: [...s.totals].sort((a, b) => b[1].ms - a[1].ms).slice(0, 6).map(([what, t]) => ({ what, ...t })),
           long: s.long.sort((a, b) => b.late - a.late).slice(0, 8).map((l) => ({ ...l,
             tasks: s.tasks.filter((t) => t.at + t.ms >= l.endedAt - l.late - 50 && t.at <= l.endedAt)
               .sort((a, b) => b.ms - a.ms).slice(0, 4) })) }
`

const profile = makeProfile()
const work = profile.root
for (const d of ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi', 'bin']) mkdirSync(join(work, d))
const port = await freePort()
writeFileSync(join(work, 'nginx.conf'), nginxConfig(work, port))
const nginx = spawn('nginx', ['-p', work, '-c', join(work, 'nginx.conf'), '-e', join(work, 'error.log')], { stdio: 'ignore' })
// The program keeps its database beside itself: a copy in the profile starts empty.
const binary = join(work, 'bin', 'quorvane')
copyFileSync(program, binary)
execFileSync('chmod', ['+x', binary])
process.chdir(work)

let driver, session
try {
  await sleep(300)
  driver = await startDriver({ ...profile.env, NO_COLOR: '1', UPDATE_API_BASE: `http://127.0.0.1:${port}/update` })
  session = await Session.create(driver, binary)
  const exec = (script, args) => session.execute(script, args)
  await session.waitFor("return document.querySelectorAll('.tab-button').length === 9", 30000)
  await exec(`localStorage.setItem('app-settings', JSON.stringify({ concurrency: ${concurrency} })); localStorage.setItem('app-locale', 'en-US'); location.reload()`)
  // A busy machine may still be reloading the page when the driver asks: that answer is an error.
  for (const until = performance.now() + 60000; ; ) {
    await sleep(500)
    const ready = await exec('return !!window.__gridDiag && window.__gridDiag().grid >= 0').catch(() => false)
    if (ready) break
    if (performance.now() > until) throw new Error('the crawl view did not come back after the reload')
  }
  const pid = findPid(binary)

  await session.fill('[data-field="crawl-url"]', `http://127.0.0.1:${port}/p/0`)
  await exec(MONITOR)
  const thread = sampleThread(findWebProcess(pid))
  const started = performance.now()
  await session.clickOn('[data-action="crawl-main"]')
  await session.waitFor("return document.querySelector('[data-action=\"crawl-main\"]').textContent.trim() === 'Pause'", 30000)
  let peak = 0
  let peakAt = 0
  let longestCall = 0
  for (;;) {
    const now = treeRssMb(pid)
    if (now > peak) {
      peak = now
      peakAt = (performance.now() - started) / 1000
    }
    const t0 = performance.now()
    // A page that does not answer within the driver's minute is frozen: that counts, and the
    // watch goes on.
    const done = await exec("return document.querySelector('[data-action=\"crawl-main\"]').textContent.trim() === 'Fetch'").catch(() => false)
    longestCall = Math.max(longestCall, performance.now() - t0)
    if (done) break
    if (performance.now() - started > 3600e3) throw new Error('the crawl did not end within an hour')
    await sleep(250)
  }
  const crawlSeconds = (performance.now() - started) / 1000
  // The grid takes its last rows a little later (a large grid rests between slices).
  await sleep(1000)
  for (let waited = 1; waited < 60; waited++) {
    const diag = await exec('return window.__gridDiag()')
    if (diag.grid >= diag.crawlResults) break
    peak = Math.max(peak, treeRssMb(pid))
    await sleep(1000)
  }
  const gridSeconds = (performance.now() - started) / 1000
  peak = Math.max(peak, treeRssMb(pid))
  const stalls = await exec(READ_STALLS)
  thread.stop()
  const rows = await exec('return window.__gridDiag()')
  // SHOT=file.png keeps a picture of the window as the crawl left it.
  if (process.env.SHOT) writeFileSync(process.env.SHOT, Buffer.from(await session.screenshot(), 'base64'))
  // The page's own performance measures (where it marks its work), longest first: what ran when
  // the timer stalled.
  const measures = await exec(`
    const origin = window.__stall.start
    return performance.getEntriesByType('measure').sort((a, b) => b.duration - a.duration).slice(0, 12)
      .map((m) => ({ name: m.name, ms: m.duration, at: (m.startTime - origin) / 1000 }))`)

  console.log(`crawl of ${pages} pages in the program, concurrency ${concurrency}; load: ${readFileSync('/proc/loadavg', 'utf8').trim()}`)
  console.log(`  crawl time                 ${crawlSeconds.toFixed(1)} s`)
  console.log(`  rows                       ${rows.crawlResults} in the view, ${rows.grid} in the grid (all there ${(gridSeconds - crawlSeconds).toFixed(1)} s after the crawl's end)`)
  console.log(`  longest timer stall        ${stalls.max.toFixed(0)} ms (99th percentile ${stalls.p99.toFixed(0)} ms, ${stalls.ticks} ticks)`)
  console.log(`  the longest stall ended    ${(stalls.endedAt / 1000).toFixed(1)} s after the start, with ${stalls.rows} rows in the view`)
  // What a stall would be on an idle machine: the page's own work and waits, without the time
  // its thread stood runnable while other programs had the CPUs.
  const own = stalls.long.map((l) => {
    const end = stalls.origin + l.endedAt
    const split = thread.split(end - l.late - 50, end)
    return split ? Math.min(l.late, split.cpu + split.asleep) : l.late
  })
  if (own.length > 0) console.log(`  longest stall less the wait for a CPU ${Math.max(...own).toFixed(0)} ms (of the ${own.length} longest)`)
  for (const l of stalls.long) {
    const end = stalls.origin + l.endedAt
    const split = thread.split(end - l.late - 50, end)
    const where = split ? ` (page's thread on a CPU ${split.cpu.toFixed(0)} ms, waiting for one ${split.wait.toFixed(0)} ms, asleep ${split.asleep.toFixed(0)} ms)` : ''
    console.log(`    stall ${l.late.toFixed(0).padStart(5)} ms ending ${(l.endedAt / 1000).toFixed(2)} s${where}`)
    for (const t of l.tasks) console.log(`      ${t.kind.padEnd(8)} ${t.ms.toFixed(0).padStart(5)} ms at ${(t.at / 1000).toFixed(2)} s  ${t.what}`)
  }
  console.log(`  event deliveries           ${stalls.deliveries}, handled in ${(stalls.handled / 1000).toFixed(1)} s in all (longest ${stalls.handledMax.toFixed(0)} ms)`)
  console.log('  the page\'s own tasks, longest in all:')
  for (const t of stalls.totals)
    console.log(`    ${(t.ms / 1000).toFixed(1).padStart(6)} s in ${String(t.n).padStart(6)} × ${t.what.slice(0, 80)}`)
  console.log(`  longest driver round trip  ${longestCall.toFixed(0)} ms`)
  console.log(`  peak memory, all processes ${peak.toFixed(0)} MB (${peakAt.toFixed(0)} s after the start)`)
  for (const [name, mb] of [...peakByName].sort((a, b) => b[1] - a[1])) console.log(`    peak of ${name.padEnd(20)} ${mb.toFixed(0)} MB`)
  for (const m of measures) console.log(`    measure ${m.name.padEnd(22)} ${m.ms.toFixed(0).padStart(5)} ms at ${m.at.toFixed(2)} s`)

  // The link graph of the stored crawl, built from its own view once the page has settled after
  // the crawl (three prompt answers in a row), so that its time is the graph's own.
  for (let prompt = 0; withGraph && prompt < 3; ) {
    const t0 = performance.now()
    await exec('return 1').catch(() => 0)
    prompt = performance.now() - t0 < 200 ? prompt + 1 : 0
    await sleep(500)
  }
  if (withGraph) {
    await session.clickOn('[data-tab="link-graph"]')
    await session.waitFor('return !!document.querySelector(\'[data-action="graph-build"]\') && document.querySelector(\'[data-field="graph-task"]\').options.length > 0', 30000)
    const graphStart = performance.now()
    await session.clickOn('[data-action="graph-build"]')
    // A frozen page answers the driver only after its minute: wait on through that.
    for (;;) {
      const shown = await exec('return !!document.querySelector("[data-graph-stat]") || !!document.querySelector("[data-graph-error]")').catch(() => false)
      if (shown) break
      if (performance.now() - graphStart > 1800e3) throw new Error('the link graph did not show within half an hour')
      await sleep(50)
    }
    const graphSeconds = (performance.now() - graphStart) / 1000
    const nodes = await session.textOf('[data-graph-stat="statNodes"]')
    console.log(`  link graph                 ${graphSeconds.toFixed(2)} s (${nodes})`)
  }
} finally {
  if (session) await session.delete()
  driver?.stop()
  nginx.kill('SIGTERM')
  profile.remove()
}

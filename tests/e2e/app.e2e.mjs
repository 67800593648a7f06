// The real program under Xvfb, driven by WebKitWebDriver. Run by ctest (label e2e) with
// QV_E2E_APP = the program with probe commands, QV_E2E_OUT = a folder for the screenshot.
import assert from 'node:assert/strict'
import { lstatSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { Session, here, makeProfile, sleep, startDriver, startServer, waitForExit } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')
const binary = join(here, 'run_recording_exit.sh')

// The interface has mounted over its loading placeholder.
const mounted = "const a = document.getElementById('app'); return !!a && a.children.length > 0 && !document.getElementById('app-loading')"

// The pids of instances started without arguments (as restart_app starts one) from this test's
// profile: the environment they inherited names its exit file, so other tests' programs never match.
function restartedInstances(profile) {
  const exe = realpathSync(app)
  const found = []
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')
      const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean)
      if (env.includes(`QV_E2E_EXIT_FILE=${profile.exitFile}`) && args.length === 1 && args[0] === exe) found.push(Number(pid))
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found
}

// The pids of the instances the driver started from this test's profile (with "--automation").
function drivenInstances(profile) {
  const exe = realpathSync(app)
  const found = []
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')
      const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean)
      if (env.includes(`QV_E2E_EXIT_FILE=${profile.exitFile}`) && args.includes('--automation') && realpathSync(args[0]) === exe) found.push(Number(pid))
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found
}

const invoke = (session, command, args) =>
  session.run('return await window.__QUORVANE__.invoke(a[0], a[1])', [command, args])

const remotePage = `<!doctype html><html><head><title>Remote page</title></head><body><script>
  let handlerCall = 'not tried';
  try { window.webkit.messageHandlers.quorvane.postMessage('{}'); handlerCall = 'sent'; }
  catch (e) { handlerCall = 'refused'; }
  alert('never shown');
  const confirmed = confirm('never shown either');
  requestAnimationFrame(() => setTimeout(() => window.__probeReport({ handlerCall, confirmed, animationFrame: true }), 0));
</script></body></html>`

// A page that paints, then leaves for a file: address 50 ms after it loaded.
const leavingPage = `<!doctype html><html><head><title>Leaving</title></head><body><h1>Leaving soon</h1>
  <p>Some text that paints at once and is the largest thing on this page for a moment.</p>
  <script>addEventListener('load', () => setTimeout(() => { location.href = 'file:///etc/hosts' }, 50))</script>
</body></html>`
const plainPage = '<!doctype html><html><head><title>Plain</title></head><body><h1>Plain page</h1><p>Text.</p></body></html>'

describe('the program in its window', () => {
  const profile = makeProfile()
  let driver, session, server

  before(async () => {
    server = await startServer({
      '/page.html': ['text/html; charset=utf-8', remotePage],
      '/leaving.html': ['text/html; charset=utf-8', leavingPage],
      '/plain.html': ['text/html; charset=utf-8', plainPage],
    })
    driver = await startDriver({ ...profile.env, QV_E2E_APP: app, QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, binary)
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await server?.close()
    profile.remove()
  })

  test('the interface loads from the custom scheme and mounts', async () => {
    assert.equal(await session.currentUrl(), 'app://quorvane/index.html')
    await session.waitFor(mounted)
    assert.equal(await session.title(), 'Quorvane')
    assert.equal(await session.execute('return window.isSecureContext'), true)
    await new Promise((r) => setTimeout(r, 500))  // let the first frame of the mounted interface paint
    const png = await session.screenshot()
    writeFileSync(join(out, 'main-window.png'), Buffer.from(png, 'base64'))
  })

  test('HTML documents carry the policy with the script hashes; other files do not', async () => {
    const r = await session.run(`
      const doc = await fetch('/index.html'); const css = await fetch('/loading.css');
      return { policy: doc.headers.get('Content-Security-Policy'), type: doc.headers.get('Content-Type'),
               cssPolicy: css.headers.get('Content-Security-Policy'), fallback: (await (await fetch('/no/such/view')).text()).includes('app-loading') }`)
    assert.ok(r.value, r.error)
    assert.match(r.value.policy, /^default-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob:; script-src 'self' 'unsafe-inline' 'unsafe-eval' 'sha256-[A-Za-z0-9+/]+=*'[^;]*; worker-src 'self' blob:; connect-src /)
    assert.match(r.value.policy, /connect-src 'self' app:\/\/quorvane https:\/\/www\.googleapis\.com https:\/\/serpapi\.com; style-src/)
    assert.equal(r.value.type, 'text/html')
    assert.equal(r.value.cssPolicy, null)
    assert.equal(r.value.fallback, true)
    // A script added at run time without a file does not run under that policy.
    const inline = await session.run(`
      const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true'; document.body.appendChild(s);
      await new Promise((r) => setTimeout(r, 100)); return window.__inlineRan === true`)
    assert.equal(inline.value, false)
    // Scripts from data: and blob: addresses are refused; a worker from a blob: address (the
    // reader of long answers) runs.
    const sources = await session.run(`
      const load = (src) => new Promise((resolve) => {
        const s = document.createElement('script'); s.src = src
        s.onload = () => resolve('ran'); s.onerror = () => resolve('refused'); document.body.appendChild(s) })
      const script = (text) => URL.createObjectURL(new Blob([text], { type: 'text/javascript' }))
      const worker = await new Promise((resolve) => {
        try {
          const w = new Worker(script('postMessage(6 * 7)'))
          w.onmessage = (e) => resolve(e.data); w.onerror = () => resolve('refused')
        } catch (e) { resolve('threw ' + e) }
      })
      return { data: await load('data:text/javascript,window.__dataRan=1'), blob: await load(script('window.__blobRan=1')),
               worker, ran: [window.__dataRan, window.__blobRan] }`)
    assert.ok(sources.value, sources.error)
    assert.deepEqual(sources.value, { data: 'refused', blob: 'refused', worker: 42, ran: [null, null] })
  })

  test('commands answer with values and exact failure texts', async () => {
    assert.deepEqual(await invoke(session, 'base64_encode', { data: '中' }), { value: '5Lit' })
    assert.deepEqual(await invoke(session, 'base64_encode', { data: 'a', extra: 1 }), { value: 'YQ==' })
    assert.deepEqual(await invoke(session, 'open_uRL', { url: 'https://example.com' }), { error: 'Command open_uRL not found' })
    assert.deepEqual(await invoke(session, 'base64_encode', {}), {
      error: 'invalid args `data` for command `base64_encode`: command base64_encode missing required key data',
    })
    assert.deepEqual(await invoke(session, 'open_url', { url: '   ' }), { value: null })
    const refused = await invoke(session, 'open_url', { url: 'javascript:alert(1)', locale: 'zh-CN' })
    assert.match(refused.error, /^打开失败: /)
    const english = await invoke(session, 'open_url', { url: 'www.example.com' })
    assert.equal(english.error, 'Open failed: only http, https and mailto links can be opened')
  })

  test('an asynchronous command answers from a task', async () => {
    const r = await invoke(session, 'probe_async_echo', { value: { n: 42, s: 'ü' } })
    assert.deepEqual(r, { value: { value: { n: 42, s: 'ü' }, onMainThread: false } })
    const missing = await invoke(session, 'probe_async_echo', {})
    assert.equal(missing.error, 'invalid args `value` for command `probe_async_echo`: command probe_async_echo missing required key value')
  })

  test('an event reaches the page', async () => {
    const r = await session.run(`
      const got = new Promise((resolve) => window.__QUORVANE__.listen('probe-event', resolve));
      await window.__QUORVANE__.invoke('probe_emit', { event: 'probe-event', payload: { crawled: 3, current: 'https://a/' } });
      return await got`)
    assert.deepEqual(r, { value: { crawled: 3, current: 'https://a/' } })
  })

  test('a burst of events larger than a delivery arrives whole, in order, before the answer of the command that emitted it', async () => {
    const r = await session.run(`
      const seen = [];
      const stop = window.__QUORVANE__.listen('probe-burst', (p) => seen.push(p.n + ':' + p.text.length));
      const answer = await window.__QUORVANE__.invoke('probe_emit_many', { event: 'probe-burst', count: 700, size: 1000 });
      stop();
      return { answer, seen }`)
    assert.equal(r.value.answer, 700)
    assert.deepEqual(r.value.seen, Array.from({ length: 700 }, (_, n) => n + ':1000'))
  })

  test('answers keep coming while measurements of pages that leave for file: addresses overlap with quick commands', async () => {
    // Measurements last seconds (the engine's script context idles meanwhile, and the leaving
    // page's lasts until it times out); bursts of quick commands start at their side, and one
    // answer comes after the engine has let its idle script context go.
    await session.execute(`
      const [leaving, plain] = arguments
      const pending = []
      const call = (name, args) => pending.push(window.__QUORVANE__.invoke(name, args)
        .then((value) => ({ name, args, value }), (error) => ({ name, args, error: String(error) })))
      const burst = (round) => { for (let i = 0; i < 10; i++) call('probe_async_echo', { value: { round, i } }) }
      call('probe_async_echo', { value: { late: true }, delay_ms: 22000 })
      call('measure_performance', { url: leaving }); call('measure_performance', { url: plain }); burst(0)
      setTimeout(() => { call('measure_performance', { url: leaving }); burst(1) }, 1500)
      setTimeout(() => burst(2), 3000)
      setTimeout(() => { burst(3); Promise.all(pending).then((all) => { window.__overlapAnswers = all }) }, 4500)`,
    [`${server.base}/leaving.html`, `${server.base}/plain.html`])
    await session.waitFor('return Array.isArray(window.__overlapAnswers)', 90000)
    const answers = await session.execute('return window.__overlapAnswers')
    const measured = answers.filter((a) => a.name === 'measure_performance')
    assert.equal(measured.length, 3)
    // On a busy machine a measurement may time out: an answer either way, and a figure is the page's own.
    for (const m of measured) {
      assert.ok(m.value || m.error, `the measurement of ${m.args.url} answered`)
      if (m.value) assert.equal(m.value.url, m.args.url)
    }
    const echoes = answers.filter((a) => a.name === 'probe_async_echo')
    assert.equal(echoes.length, 41)
    for (const e of echoes) assert.deepEqual(e.value, { value: e.args.value, onMainThread: false })
    assert.deepEqual(await invoke(session, 'base64_encode', { data: 'alive' }), { value: 'YWxpdmU=' })
  })

  test('a remote page in a hidden window cannot reach the command channel', async () => {
    const r = await invoke(session, 'probe_hidden_window', { url: `${server.base}/page.html` })
    assert.ok(r.value, r.error)
    assert.equal(r.value.bridgeGlobal, 'undefined')
    assert.equal(r.value.handlers, 'undefined')
    assert.equal(r.value.handlerCall, 'refused')
    assert.equal(r.value.confirmed, false)
    assert.equal(r.value.animationFrame, true)
    assert.equal(r.value.visibility, 'visible')
    assert.equal(r.value.userAgent, 'QuorvaneProbe/1.0')
    assert.equal(r.value.title, 'Remote page')
    assert.ok(server.seen.some((s) => s.userAgent === 'QuorvaneProbe/1.0'))
  })

  test('the main window does not navigate away from the interface', async () => {
    await session.execute(`location.href = '${server.base}/page.html'`)
    await new Promise((r) => setTimeout(r, 500))
    assert.equal(await session.currentUrl(), 'app://quorvane/index.html')
  })

  test('closing main ends the process with code 0, with local storage on disk', async () => {
    // The page may be gone before the driver's answer is: only the exit code counts here.
    await session.execute("localStorage.setItem('qv-e2e', 'kept'); setTimeout(() => window.close(), 0)").catch(() => {})
    assert.equal(await waitForExit(profile.exitFile), 0)
    await session.delete()
    session = null
    driver.stop()

    driver = await startDriver({ ...profile.env, QV_E2E_APP: app, QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, binary)
    await session.waitFor(mounted)
    assert.equal(await session.execute("return localStorage.getItem('qv-e2e')"), 'kept')
  })
  test("the web view's folders and files are the user's alone, and once the window runs the program's own files get the user's usual rights again", async () => {
    await session.waitFor(mounted)
    const open = []
    let files = 0
    const walk = (path) => {
      const st = lstatSync(path)
      if (st.isSymbolicLink()) return
      if ((st.mode & 0o077) !== 0) open.push(`${path} ${(st.mode & 0o777).toString(8)}`)
      if (st.isDirectory()) for (const name of readdirSync(path)) walk(join(path, name))
      else files++
    }
    for (const folder of ['cache', 'data']) walk(join(profile.root, folder, 'quorvane'))
    assert.deepEqual(open, [])
    assert.ok(files > 0, 'the web view has stored files')
    const umaskOf = (pid) => /Umask:\s*([0-7]+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]
    const driven = drivenInstances(profile)
    assert.equal(driven.length, 1)
    assert.equal(umaskOf(driven[0]), umaskOf('self'))
  })

  test('closing the window right after a settings change keeps the change', async () => {
    await session.waitFor(mounted)
    rmSync(profile.exitFile, { force: true })  // the previous start's code
    await session.clickOn('[data-menu="settings"]')
    await session.clickOn('[data-menu-item="general"]')
    await session.waitFor("return !!document.querySelector('[data-general-tab=\"theme\"]')")
    await session.clickOn('[data-general-tab="theme"]')
    // The change and the close within the settings' 200 ms save delay, as a quick user makes them.
    await session.execute(`window.__QUORVANE__.invoke('probe_close_main_window', {});
      document.querySelector('[data-theme-option="neon"]').click()`).catch(() => {})
    assert.equal(await waitForExit(profile.exitFile), 0)
    await session.delete()
    session = null
    driver.stop()

    driver = await startDriver({ ...profile.env, QV_E2E_APP: app, QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, binary)
    await session.waitFor(mounted)
    assert.equal(await session.execute("return JSON.parse(localStorage.getItem('app-settings')).theme"), 'neon')
    assert.equal(await session.execute('return document.documentElement.dataset.theme'), 'neon')
  })
  test('restart_app starts a new instance of the program and ends this one with code 0', async () => {
    await session.waitFor(mounted)
    rmSync(profile.exitFile, { force: true })
    await invoke(session, 'restart_app', {}).catch(() => {})
    assert.equal(await waitForExit(profile.exitFile), 0)
    let started = []
    for (let i = 0; i < 200 && started.length === 0; i++) {
      started = restartedInstances(profile)
      if (started.length === 0) await sleep(50)
    }
    for (const pid of started) process.kill(pid, 'SIGKILL')
    assert.equal(started.length, 1)
    await session.delete()
    session = null
  })
})

// A small W3C WebDriver client for WebKitWebDriver, and the plumbing of a test run: free ports,
// temporary profile folders, a loopback HTTP server. Only 127.0.0.1 is ever contacted.
import { spawn } from 'node:child_process'
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs'
import { createServer } from 'node:http'
import net from 'node:net'
import { tmpdir } from 'node:os'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'
export const here = dirname(fileURLToPath(import.meta.url))

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer()
    srv.once('error', reject)
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address()
      srv.close(() => resolve(port))
    })
  })
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

/**
 * Where the update check goes unless a test serves updates itself: a loopback port that nothing
 * listens on (port 1 is reserved and never served here), so the check the interface makes at
 * start-up fails at once and never leaves this computer, whatever the environment or a `.env`
 * file further up would name.
 */
export const CLOSED_UPDATE_SERVICE = 'http://127.0.0.1:1'

/** A profile of its own: the program's web view data never touches the user's folders. */
export function makeProfile() {
  const root = mkdtempSync(join(tmpdir(), 'qv-e2e-'))
  return {
    root,
    env: {
      HOME: root,
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CACHE_HOME: join(root, 'cache'),
      XDG_CONFIG_HOME: join(root, 'config'),
      UPDATE_API_BASE: CLOSED_UPDATE_SERVICE,
    },
    exitFile: join(root, 'exit-code'),
    // The engine's helper processes may still be writing caches for a moment after the program ends.
    remove: () => {
      try { rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }) } catch {}
    },
  }
}

/** Starts WebKitWebDriver on a free port with the given environment (the program inherits it). */
export async function startDriver(env) {
  const port = await freePort()
  const proc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'inherit'],
  })
  // A test that fails before stopping its driver must not keep the test run alive until the time-out.
  proc.unref()
  process.once('exit', () => proc.kill('SIGKILL'))
  const base = `http://127.0.0.1:${port}`
  for (let i = 0; i < 200; i++) {
    try {
      const r = await fetch(`${base}/status`, { signal: AbortSignal.timeout(1000) })
      if (r.ok) return { base, stop: () => proc.kill('SIGTERM') }
    } catch {}
    await sleep(25)
  }
  proc.kill('SIGKILL')
  throw new Error('WebKitWebDriver did not start')
}

async function request(method, url, body, timeoutMs = 60000) {
  const r = await fetch(url, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  })
  const data = await r.json().catch(() => ({}))
  if (!r.ok) {
    const v = data.value || {}
    throw new Error(`${method} ${url}: ${r.status} ${v.error || ''} ${v.message || ''}`)
  }
  return data.value
}

/**
 * Script expression: the rows of the crawl grid, as the grid states them to assistive technology
 * (its aria-rowcount less its header rows); -1 while the grid is not drawn.
 */
export const GRID_ROWS = `(() => {
  const grid = document.querySelector('[data-view="url-crawl"] .ag-root[aria-rowcount]')
  if (!grid) return -1
  const header = Math.max(0, ...[...grid.querySelectorAll('.ag-header-row')].map((r) => Number(r.getAttribute('aria-rowindex'))))
  return Number(grid.getAttribute('aria-rowcount')) - header
})()`

export class Session {
  static async create(driver, binary) {
    const value = await request('POST', `${driver.base}/session`, {
      capabilities: { alwaysMatch: { browserName: 'quorvane', 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
    }, 60000)
    return new Session(driver.base, value.sessionId)
  }

  constructor(base, id) {
    this.url = `${base}/session/${id}`
  }

  currentUrl() { return request('GET', `${this.url}/url`) }
  title() { return request('GET', `${this.url}/title`) }
  execute(script, args = []) { return request('POST', `${this.url}/execute/sync`, { script, args }) }
  /** Runs an async function body; its resolution (or {error}) is the answer. */
  run(body, args = []) {
    return request('POST', `${this.url}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
               (async (...a) => { ${body} })(...Array.from(arguments).slice(0, -1))
                 .then((value) => done({ value }), (error) => done({ error: typeof error === 'string' ? error : String(error && error.message || error) }));`,
      args,
    })
  }
  async find(css) {
    const v = await request('POST', `${this.url}/element`, { using: 'css selector', value: css })
    return v[ELEMENT]
  }
  text(element) { return request('GET', `${this.url}/element/${element}/text`) }
  click(element) { return request('POST', `${this.url}/element/${element}/click`, {}) }
  /** The trimmed text of the first element matching `css`, or null. */
  textOf(css) { return this.execute('return document.querySelector(arguments[0])?.textContent.trim() ?? null', [css]) }
  /** The trimmed texts of every element matching `css`. */
  textsOf(css) { return this.execute('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())', [css]) }
  async clickOn(css) { return this.click(await this.find(css)) }
  /** Types into a field the way a user's input reaches the views: the value, then input and change events. */
  fill(css, value) {
    return this.execute(
      `const e = document.querySelector(arguments[0]); e.value = arguments[1];
       e.dispatchEvent(new Event('input', { bubbles: true })); e.dispatchEvent(new Event('change', { bubbles: true }))`,
      [css, value],
    )
  }
  screenshot() { return request('GET', `${this.url}/screenshot`) }
  async waitFor(script, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs
    while (Date.now() < end) {
      if (await this.execute(script)) return
      await sleep(50)
    }
    throw new Error(`timed out waiting for: ${script}`)
  }
  async delete() {
    try { await request('DELETE', this.url, undefined, 10000) } catch {}
  }
}

/** Waits for the recorded exit code of the program (see run_recording_exit.sh). */
export async function waitForExit(exitFile, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs
  while (Date.now() < end) {
    if (existsSync(exitFile)) {
      const text = readFileSync(exitFile, 'utf8').trim()
      if (text !== '') return Number(text)
    }
    await sleep(50)
  }
  throw new Error('the program did not exit')
}

/** A loopback HTTP server answering from a table of path → [content type, body]. */
export async function startServer(routes) {
  const seen = []
  const server = createServer((req, res) => {
    seen.push({ url: req.url, userAgent: req.headers['user-agent'] })
    const route = routes[req.url.split('?')[0]]
    if (!route) { res.writeHead(404); res.end(); return }
    res.writeHead(200, { 'Content-Type': route[0] })
    res.end(route[1])
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return { base: `http://127.0.0.1:${server.address().port}`, seen, close: () => new Promise((r) => server.close(r)) }
}

// The settings dialog's model test and WordPress site test in the real program under Xvfb, against
// a fake OpenAI-compatible model server and a fake WordPress site on loopback: the interface calls
// chat_completion and wp_verify_connection, the program asks the fakes. Run inside
// scripts/with-test-keyring; QV_E2E_APP = the program, QV_E2E_OUT = a folder for the screenshots
// (looked at by a person, never compared).
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { Session, here, makeProfile, sleep, startDriver } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')
const binary = join(here, 'run_recording_exit.sh')

const USER = 'editor'
const PASSWORD = 'abcd efgh ijkl mnop'

/** One loopback server for both fakes; it records what it was asked. */
async function startFakes() {
  const seen = []
  const server = createServer((req, res) => {
    let body = ''
    req.on('data', (chunk) => (body += chunk))
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, authorization: req.headers.authorization ?? null, body })
      const reply = (status, value) => {
        res.writeHead(status, { 'Content-Type': 'application/json' })
        res.end(JSON.stringify(value))
      }
      if (req.method === 'POST' && req.url === '/v1/chat/completions')
        return reply(200, { choices: [{ message: { role: 'assistant', content: 'pong from the fake model' } }] })
      if (req.url === '/blog/wp-json/wp/v2/users/me') {
        const expected = 'Basic ' + Buffer.from(`${USER}:${PASSWORD}`).toString('base64')
        return req.headers.authorization === expected
          ? reply(200, { id: 1, name: 'Editor E2E', slug: 'editor' })
          : reply(401, { code: 'incorrect_password' })
      }
      reply(404, { code: 'rest_no_route' })
    })
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return { base: `http://127.0.0.1:${server.address().port}`, seen, close: () => new Promise((r) => server.close(r)) }
}

describe('model and WordPress connection tests in the program window', () => {
  const profile = makeProfile()
  let driver, session, fakes

  const text = (css) => session.textOf(css)
  const click = (css) => session.clickOn(css)
  const fill = (css, value) => session.fill(css, value)
  const openSettings = async (section) => {
    await click('[data-menu="settings"]')
    await click(`[data-menu-item="${section}"]`)
    await session.waitFor(
      `const e = document.querySelector('.settings-dialog[data-section="${section}"]'); return !!e && getComputedStyle(e).opacity === '1'`,
    )
  }
  const screenshot = async (name) => {
    await session.waitFor("return document.getAnimations().every((a) => a.playState !== 'running')", 30000)
    await sleep(100)
    writeFileSync(join(out, name), Buffer.from(await session.screenshot(), 'base64'))
  }

  before(async () => {
    fakes = await startFakes()
    driver = await startDriver({ ...profile.env, QV_E2E_APP: app, QV_E2E_EXIT_FILE: profile.exitFile, NO_COLOR: '1' })
    session = await Session.create(driver, binary)
    await session.waitFor("return document.querySelectorAll('.tab-button').length === 9", 30000)
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await fakes?.close()
    profile.remove()
  })

  test('the model test asks the configured server and shows its reply', async () => {
    await openSettings('ai')
    await fill('[data-field="llm-base-url"]', `${fakes.base}/v1//`)
    await fill('[data-field="llm-api-key"]', '  sk-e2e  ')
    await click('[data-action="llm-test"]')
    await session.waitFor("return !!document.querySelector('[data-field=\"llm-test-result\"]')")
    assert.equal(await text('[data-field="llm-test-result"]'), 'Connection successful. Model reply: pong from the fake model')
    const asked = fakes.seen.filter((r) => r.url === '/v1/chat/completions')
    assert.equal(asked.length, 1)
    assert.equal(asked[0].authorization, 'Bearer sk-e2e')
    const sent = JSON.parse(asked[0].body)
    assert.deepEqual(Object.keys(sent), ['messages', 'model', 'stream', 'temperature'])
    assert.equal(sent.stream, false)
    await session.execute("document.querySelector('[data-field=\"llm-test-result\"]').scrollIntoView({ block: 'end' })")
    await screenshot('publishing-settings-llm-test.png')
    await click('[data-action="settings-close"]')
    await session.waitFor("return !document.querySelector('.settings-dialog')")
  })

  test('a WordPress site is tested with its application password', async () => {
    await openSettings('wordpress')
    await click('[data-action="wp-add"]')
    await fill('[data-field="wp-url"]', ` ${fakes.base}/blog/ `)
    await fill('[data-field="wp-user"]', USER)
    await fill('[data-field="wp-password"] input', 'wrong password')
    await click('[data-action="wp-form-test"]')
    await session.waitFor("return /401/.test(document.querySelector('[data-field=\"wp-form-message\"]')?.textContent ?? '')")
    assert.equal(await text('[data-field="wp-form-message"]'), 'WP returned error 401 Unauthorized: {"code":"incorrect_password"}')

    await fill('[data-field="wp-password"] input', PASSWORD)
    await click('[data-action="wp-form-test"]')
    await session.waitFor("return /Editor E2E/.test(document.querySelector('[data-field=\"wp-form-message\"]')?.textContent ?? '')")
    assert.equal(await text('[data-field="wp-form-message"]'), 'Connected successfully, user: Editor E2E')
    const asked = fakes.seen.filter((r) => r.url === '/blog/wp-json/wp/v2/users/me')
    assert.equal(asked.length, 2)
    await screenshot('publishing-settings-wp-test.png')
  })
})

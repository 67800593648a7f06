// The update check of the real program under Xvfb: a fake update service on loopback offers a
// newer release, and the interface shows the update dialog after it has mounted. Run inside
// scripts/with-test-keyring; QV_E2E_APP = the program, QV_E2E_OUT = a folder for the screenshot.
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { Session, here, makeProfile, startDriver } from './webdriver.mjs'

const app = process.env.QV_E2E_APP
const out = process.env.QV_E2E_OUT || '.'
assert.ok(app, 'QV_E2E_APP must name the program')
const binary = join(here, 'run_recording_exit.sh')

const release = {
  version: '1.4.0',
  title: 'Faster crawls',
  changelog: '- Crawls resume where they stopped\n- Exports are written in one step\n- 更快的关键词分析',
  file_size: '48.2 MB',
  published_at: '2025-06-01',
  download_url: 'files/quorvane-1.4.0.tar.gz',
}

/** The update service, answering /api/version/latest with `release` and recording each query. */
async function startUpdateService() {
  const queries = []
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1')
    if (url.pathname !== '/api/version/latest') {
      res.writeHead(404)
      res.end()
      return
    }
    queries.push({ params: Object.fromEntries(url.searchParams), userAgent: req.headers['user-agent'] })
    res.writeHead(200, { 'Content-Type': 'application/json' })
    res.end(JSON.stringify(release))
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  const base = `http://127.0.0.1:${server.address().port}/api`
  return { base, queries, close: () => new Promise((r) => server.close(r)) }
}

describe('the update check in the program window', () => {
  const profile = makeProfile()
  let driver, session, service

  before(async () => {
    service = await startUpdateService()
    driver = await startDriver({
      ...profile.env,
      QV_E2E_APP: app,
      QV_E2E_EXIT_FILE: profile.exitFile,
      NO_COLOR: '1',
      UPDATE_API_BASE: `${service.base}/`,
      UPDATE_CHANNEL: 'stable',
    })
    session = await Session.create(driver, binary)
  })

  after(async () => {
    if (session) await session.delete()
    driver?.stop()
    await service?.close()
    profile.remove()
  })

  test('a newer release from the service opens the update dialog after start-up', async () => {
    await session.waitFor("return !!document.querySelector('.update-panel')", 30000)
    assert.equal(service.queries.length, 1)
    assert.deepEqual(service.queries[0].params, { name: 'quorvane', current: '1.0.0', channel: 'stable' })
    assert.equal(service.queries[0].userAgent, undefined)

    const shown = await session.execute(`
      const text = (s) => document.querySelector(s)?.textContent.trim() ?? null
      return {
        title: text('.update-header__title'),
        current: text('.update-version--current'),
        latest: text('.update-version--latest'),
        releaseTitle: text('.update-release-title'),
        changelog: document.querySelector('.update-changelog__text').textContent,
        size: text('.update-size__value'),
        closable: !!document.querySelector('.update-close'),
        later: !!document.querySelector('.update-button--secondary'),
        updateNowEnabled: !document.querySelector('.update-button--primary').disabled,
      }`)
    assert.deepEqual(shown, {
      title: 'Software Update',
      current: 'Current Version v1.0.0',
      latest: 'Latest Version v1.4.0',
      releaseTitle: 'Faster crawls',
      changelog: release.changelog,
      size: '48.2 MB',
      closable: true,
      later: true,
      updateNowEnabled: true,
    })

    // The answer behind it, with the download address joined to the service's base.
    const answer = await session.run("return await window.__QUORVANE__.invoke('check_update', {})")
    assert.equal(answer.value.downloadUrl, `${service.base}/files/quorvane-1.4.0.tar.gz`)
    assert.equal(answer.value.error, null)

    // The overlay's fade-in has finished (it waits for animation frames, which come slowly here).
    await session.waitFor(
      "const o = document.querySelector('.update-overlay'); return !o.className.includes('enter') && getComputedStyle(o).opacity === '1'",
    )
    const png = await session.screenshot()
    writeFileSync(join(out, 'update-dialog.png'), Buffer.from(png, 'base64'))

    await session.execute("document.querySelector('.update-button--secondary').click()")
    await session.waitFor("return !document.querySelector('.update-panel')")
  })
})

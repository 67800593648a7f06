// Start-up time: from asking for the program (WebKitWebDriver spawns it) to the interface mounted
// in the main window; median of 5 runs with one profile (the second run on is the usual case).
//
//   xvfb-run -a -s "-screen 0 1400x900x24" node bench/startup.mjs build/release/quorvane
import { resolve } from 'node:path'
import { Session, makeProfile, startDriver, sleep } from '../tests/e2e/webdriver.mjs'

const binary = resolve(process.argv[2] || 'build/release/quorvane')
const runs = Number(process.env.RUNS || 5)
const mounted = "const a = document.getElementById('app'); return !!a && a.children.length > 0 && !document.getElementById('app-loading')"

const profile = makeProfile()
const times = []
try {
  for (let i = 0; i < runs; i++) {
    const driver = await startDriver(profile.env)
    const t0 = performance.now()
    const session = await Session.create(driver, binary)
    while (!(await session.execute(mounted))) await sleep(5)
    times.push(performance.now() - t0)
    await session.delete()
    driver.stop()
    await sleep(300)
  }
} finally {
  profile.remove()
}
const sorted = [...times].sort((a, b) => a - b)
console.log(`start-up to mounted interface, ms: ${times.map((t) => t.toFixed(0)).join(', ')}`)
console.log(`median of ${runs}: ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms`)

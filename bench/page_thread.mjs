// The window's page thread as the kernel sees it, so a benchmark can split a stall into the page's
// own work and the time it waited for a CPU that other programs had.
import { readFileSync, readdirSync } from 'node:fs'

// The main view's web process: the program's first WebKitWebProcess (the crawl renders nothing
// in static mode, so it is the only one).
export function findWebProcess(root) {
  const todo = [root]
  while (todo.length) {
    const pid = todo.shift()
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) return pid
      for (const task of readdirSync(`/proc/${pid}/task`))
        todo.push(...readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number))
    } catch {}
  }
  return 0
}

// The page's thread as the kernel saw it (time on a CPU, time runnable but waiting for one), in
// small steps, so a stall can be split into the page's own work and the machine's other load.
export function sampleThread(pid) {
  const samples = []
  const read = () => {
    try {
      const [cpu, wait] = readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ').map(Number)
      samples.push({ at: Date.now(), cpu: cpu / 1e6, wait: wait / 1e6 })
    } catch {}
  }
  const timer = setInterval(read, 5)
  return {
    stop: () => clearInterval(timer),
    /** On a CPU, waiting for one, and neither (asleep), in ms, between two wall-clock times. */
    split(from, to) {
      const first = samples.find((s) => s.at >= from)
      const last = samples.findLast((s) => s.at <= to)
      if (!first || !last || last.at <= first.at) return null
      const cpu = last.cpu - first.cpu
      const wait = last.wait - first.wait
      return { cpu, wait, asleep: Math.max(0, last.at - first.at - cpu - wait) }
    },
  }
}

export function findPid(binary) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').startsWith(binary)) return Number(name)
    } catch {}
  }
  return 0
}


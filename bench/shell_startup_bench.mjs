// Start-up to first paint and idle memory of the desktop shell with the interface,
// each as a ratio against the same shell showing a blank page in the same run, so the
// cost of our page and bridge shows apart from WebKit's own. Goal: at most 1.5x.
//
// Run under a display, e.g.:  xvfb-run -a node bench/shell_startup_bench.mjs [build dir]
import { spawn } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'

const buildDir = resolve(process.argv[2] ?? 'build')
const shell = join(buildDir, 'veloxa-test-shell')
const RUNS = Number(process.env.RUNS ?? 5)
const IDLE_MS = 2000

const variants = {
  interface: ['--report-first-paint'],
  blank: ['--report-first-paint', '--page-set=test', '--start-page=blank.html'],
}

function descendants(root) {
  const parents = new Map()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8')
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      parents.set(Number(name), ppid)
    } catch {
      /* the process ended meanwhile */
    }
  }
  const found = [root]
  for (let i = 0; i < found.length; i++) {
    for (const [pid, ppid] of parents) if (ppid === found[i]) found.push(pid)
  }
  return found
}

function pssKiB(pid) {
  try {
    const match = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)
    return match ? Number(match[1]) : 0
  } catch {
    return 0
  }
}

async function runOnce(args) {
  const data = mkdtempSync(join(tmpdir(), 'veloxa-bench-'))
  const started = process.hrtime.bigint()
  const child = spawn(shell, args, {
    env: { ...process.env, XDG_DATA_HOME: data, GSETTINGS_BACKEND: 'memory' },
    stdio: ['ignore', 'pipe', 'ignore'],
  })
  const paintMs = await new Promise((res, rej) => {
    let out = ''
    const timer = setTimeout(() => rej(new Error('no first paint within 30 s')), 30000)
    child.stdout.on('data', (d) => {
      out += d
      if (out.includes('first-paint')) {
        clearTimeout(timer)
        res(Number(process.hrtime.bigint() - started) / 1e6)
      }
    })
    child.on('exit', () => rej(new Error('the shell exited before painting')))
  })
  await sleep(IDLE_MS)
  const pids = descendants(child.pid)
  const memoryMiB = pids.reduce((sum, pid) => sum + pssKiB(pid), 0) / 1024
  child.kill('SIGTERM')
  await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)))
  rmSync(data, { recursive: true, force: true })
  return { paintMs, memoryMiB }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
  console.error('No display: run under xvfb-run -a')
  process.exit(1)
}
const results = {}
for (const name of Object.keys(variants)) results[name] = { paint: [], memory: [] }
for (let run = 0; run < RUNS; run++) {
  // Alternate the two so that caches and machine load affect both alike.
  for (const [name, args] of Object.entries(variants)) {
    const { paintMs, memoryMiB } = await runOnce(args)
    results[name].paint.push(paintMs)
    results[name].memory.push(memoryMiB)
  }
}
const paint = { interface: median(results.interface.paint), blank: median(results.blank.paint) }
const memory = { interface: median(results.interface.memory), blank: median(results.blank.memory) }
console.log(`start-up to first paint: interface ${paint.interface.toFixed(0)} ms, blank ${paint.blank.toFixed(0)} ms, ratio ${(paint.interface / paint.blank).toFixed(2)}x (goal <= 1.5x)`)
console.log(`idle memory (PSS, program + web processes): interface ${memory.interface.toFixed(0)} MiB, blank ${memory.blank.toFixed(0)} MiB, ratio ${(memory.interface / memory.blank).toFixed(2)}x (goal <= 1.5x)`)

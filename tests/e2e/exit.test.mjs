// The program's exit codes: 0 after the window closes, 128 + the signal after SIGTERM or
// SIGINT (also when a call outlasts the shutdown, and at once on a second signal; GPU
// detection ends with the shutdown), 101 with the reason on standard error when the
// application cannot run.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, execFileSync } from 'node:child_process'
import { chmodSync, closeSync, existsSync, mkdirSync, openSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { makeSandbox, BUILD_DIR, TEST_SHELL } from './lib/session.mjs'

// How long a test waits for a state that the program reaches in moments (its shutdown
// limit is 5 s): room for a slow machine, after which the test fails instead of waiting on.
const PATIENCE_MS = 30000

/** Waits until `predicate` holds, checking every 50 ms; throws after PATIENCE_MS. */
async function waitUntil(predicate, what) {
  const end = Date.now() + PATIENCE_MS
  for (;;) {
    const value = predicate()
    if (value) return value
    if (Date.now() > end) throw new Error(`${what} (waited ${PATIENCE_MS / 1000} s)`)
    await sleep(50)
  }
}

function start(sandbox, env, args = []) {
  const child = spawn(TEST_SHELL, ['--page-set=test', ...args], {
    env: { ...process.env, XDG_DATA_HOME: sandbox.dataHome, GSETTINGS_BACKEND: 'memory', ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  })
  let stderr = ''
  child.stderr.on('data', (d) => (stderr += d))
  let ended = null
  child.once('exit', (code) => (ended = { code, stderr }))
  return {
    child,
    /** The program's exit code and error output, once it has ended. */
    exited: () => waitUntil(() => ended, 'the program did not exit'),
    hasExited: () => ended !== null,
  }
}

function waitForWindow(child) {
  return waitUntil(() => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid), '--name', '^Veloxa$'])
        .toString().trim().split('\n')[0]
    } catch {
      return null // xdotool exits 1 while nothing matches
    }
  }, 'the window did not show')
}

test('a normal close ends the program with exit code 0', async () => {
  const sandbox = makeSandbox()
  const { child, exited } = start(sandbox, {})
  try {
    const window = await waitForWindow(child)
    execFileSync(join(BUILD_DIR, 'veloxa-request-close'), [window])
    assert.equal((await exited()).code, 0)
  } finally {
    child.kill()
    sandbox.remove()
  }
})

test('SIGTERM and SIGINT end the program with 128 + the signal', async () => {
  for (const [signal, code] of [['SIGTERM', 143], ['SIGINT', 130]]) {
    const sandbox = makeSandbox()
    const { child, exited } = start(sandbox, {})
    try {
      await waitForWindow(child)
      child.kill(signal)
      assert.equal((await exited()).code, code, signal)
    } finally {
      child.kill('SIGKILL')
      sandbox.remove()
    }
  }
})

test('a call that outlasts the shutdown: the program ends at the limit, or at once on a second signal', async () => {
  for (const { signals, code } of [
    { signals: ['SIGTERM'], code: 143 },
    { signals: ['SIGTERM', 'SIGINT'], code: 130 },
  ]) {
    const sandbox = makeSandbox()
    // A licence text that never finishes reading (a named pipe whose writer, the test,
    // sends nothing): its copy is file work that nothing at the shutdown stops.
    const licences = join(sandbox.root, 'resources', 'licenses')
    mkdirSync(licences, { recursive: true })
    execFileSync('mkfifo', [join(licences, 'LICENSE.txt')])
    const writer = openSync(join(licences, 'LICENSE.txt'), 'r+')
    const temp = join(sandbox.root, 'tmp')
    mkdirSync(temp)
    const page = `index.html?call=open_bundled_license&args=${encodeURIComponent('{"license":"VeloxaLicense"}')}`
    const { child, exited, hasExited } = start(
      sandbox,
      { VELOXA_RESOURCE_DIR: join(sandbox.root, 'resources'), TMPDIR: temp },
      [`--start-page=${page}`],
    )
    try {
      const window = await waitForWindow(child)
      // The copy has begun once its temporary file stands in the folder.
      await waitUntil(() => readdirSync(temp).length > 0, 'the licence copy did not start')
      for (const [i, signal] of signals.entries()) {
        // Each signal comes while the program still waits for the copy; a second one once
        // the program has taken the first, which closes the window (two pending at once
        // would be taken in the order of their numbers).
        if (i > 0) await windowGone(child, window)
        assert.ok(!hasExited(), `the program ended before ${signal}`)
        child.kill(signal)
      }
      assert.equal((await exited()).code, code, signals.join(' then '))
    } finally {
      child.kill('SIGKILL')
      closeSync(writer)
      sandbox.remove()
    }
  }
})

/** Waits until the window is no longer shown. */
async function windowGone(child, window) {
  const shown = () => {
    try {
      // Quietly: a window that goes during the search makes xdotool print an X error.
      return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid), '--name', '^Veloxa$'], {
        stdio: 'pipe',
      }).toString().trim().split('\n').includes(window)
    } catch {
      return false // xdotool exits 1 when nothing matches
    }
  }
  await waitUntil(() => !shown(), 'the window did not go')
}

// Whether the process runs: it exists and has not exited (a zombie has).
function processLives(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    return stat[stat.lastIndexOf(')') + 2] !== 'Z'
  } catch {
    return false
  }
}

test('a shutdown during GPU detection ends the running tool with the child it started', async () => {
  const sandbox = makeSandbox()
  // Stands in for ffmpeg: an encoder listing that starts a child of its own, records both
  // process ids, and waits.
  const pids = join(sandbox.root, 'pids')
  mkdirSync(join(sandbox.root, 'resources', 'binaries'), { recursive: true })
  const ffmpeg = join(sandbox.root, 'resources', 'binaries', 'ffmpeg')
  writeFileSync(ffmpeg, `#!/bin/sh\necho $$ >> '${pids}'; sleep 60 & echo $! >> '${pids}'; wait\n`)
  chmodSync(ffmpeg, 0o755)
  const page = `index.html?call=get_gpu_info&args=${encodeURIComponent('{}')}`
  const { child, exited } = start(sandbox, { VELOXA_RESOURCE_DIR: join(sandbox.root, 'resources') }, [
    `--start-page=${page}`,
  ])
  try {
    const recorded = () => (existsSync(pids) ? readFileSync(pids, 'utf8').split('\n').filter(Boolean) : [])
    await waitUntil(() => recorded().length >= 2, 'the encoder listing did not start')
    child.kill('SIGTERM')
    assert.equal((await exited()).code, 143)
    // The stand-in's processes would run for 60 s, past the wait's limit.
    await waitUntil(() => !recorded().some(processLives), 'a process of the encoder listing still runs')
  } finally {
    child.kill('SIGKILL')
    sandbox.remove()
  }
})

test('without a display the program ends with exit code 101 and says why', async () => {
  const sandbox = makeSandbox()
  try {
    const { exited } = start(sandbox, { DISPLAY: '', WAYLAND_DISPLAY: '' })
    const { code, stderr } = await exited()
    assert.equal(code, 101)
    assert.match(stderr, /^error while running the Veloxa application: /)
  } finally {
    sandbox.remove()
  }
})

// The program's exit codes: 0 after the window closes, 128 + the signal after SIGTERM or
// SIGINT (also when a call outlasts the shutdown, and at once on a second signal), 101
// with the reason on standard error when the application cannot run.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, writeFileSync, chmodSync } from 'node:fs'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { makeSandbox, BUILD_DIR, TEST_SHELL } from './lib/session.mjs'

function start(sandbox, env, args = []) {
  const child = spawn(TEST_SHELL, ['--page-set=test', ...args], {
    env: { ...process.env, XDG_DATA_HOME: sandbox.dataHome, GSETTINGS_BACKEND: 'memory', ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  })
  let stderr = ''
  child.stderr.on('data', (d) => (stderr += d))
  let ended = false
  const exited = new Promise((res) =>
    child.once('exit', (code) => {
      ended = true
      res({ code, stderr })
    }),
  )
  return { child, exited, hasExited: () => ended }
}

async function waitForWindow(child) {
  for (let i = 0; ; i++) {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid), '--name', '^Veloxa$'])
        .toString().trim().split('\n')[0]
    } catch {
      if (i > 200) throw new Error('the window did not show')
      await sleep(50)
    }
  }
}

test('a normal close ends the program with exit code 0', async () => {
  const sandbox = makeSandbox()
  const { child, exited } = start(sandbox, {})
  try {
    const window = await waitForWindow(child)
    execFileSync(join(BUILD_DIR, 'veloxa-request-close'), [window])
    assert.equal((await exited).code, 0)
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
      assert.equal((await exited).code, code, signal)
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
    // Stands in for ffmpeg: an encoder listing that hangs, which the GPU detection waits for
    // longer than the shutdown does (nothing at the shutdown stops it).
    const started = join(sandbox.root, 'listing-started')
    mkdirSync(join(sandbox.root, 'resources', 'binaries'), { recursive: true })
    const ffmpeg = join(sandbox.root, 'resources', 'binaries', 'ffmpeg')
    writeFileSync(ffmpeg, `#!/bin/sh\necho started > '${started}'\nexec sleep 60\n`)
    chmodSync(ffmpeg, 0o755)
    const page = `index.html?call=get_gpu_info&args=${encodeURIComponent('{}')}`
    const { child, exited, hasExited } = start(sandbox, { VELOXA_RESOURCE_DIR: join(sandbox.root, 'resources') }, [
      `--start-page=${page}`,
    ])
    try {
      for (let i = 0; !existsSync(started); i++) {
        if (i > 400) throw new Error('the encoder listing did not start')
        await sleep(50)
      }
      for (const signal of signals) {
        // Each signal comes while the program still waits for the listing.
        await sleep(300)
        assert.ok(!hasExited(), `the program ended before ${signal}`)
        child.kill(signal)
      }
      assert.equal((await exited).code, code, signals.join(' then '))
    } finally {
      child.kill('SIGKILL')
      sandbox.remove()
    }
  }
})

test('without a display the program ends with exit code 101 and says why', async () => {
  const sandbox = makeSandbox()
  try {
    const { exited } = start(sandbox, { DISPLAY: '', WAYLAND_DISPLAY: '' })
    const { code, stderr } = await exited
    assert.equal(code, 101)
    assert.match(stderr, /^error while running the Veloxa application: /)
  } finally {
    sandbox.remove()
  }
})

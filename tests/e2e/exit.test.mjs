// The program's exit codes: 0 after the window closes, 101 with the reason on standard
// error when the application cannot run.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { makeSandbox, BUILD_DIR, TEST_SHELL } from './lib/session.mjs'

function start(sandbox, env) {
  const child = spawn(TEST_SHELL, ['--page-set=test'], {
    env: { ...process.env, XDG_DATA_HOME: sandbox.dataHome, GSETTINGS_BACKEND: 'memory', ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  })
  let stderr = ''
  child.stderr.on('data', (d) => (stderr += d))
  const exited = new Promise((res) => child.once('exit', (code) => res({ code, stderr })))
  return { child, exited }
}

test('a normal close ends the program with exit code 0', async () => {
  const sandbox = makeSandbox()
  const { child, exited } = start(sandbox, {})
  try {
    let window
    for (let i = 0; !window; i++) {
      try {
        window = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid), '--name', '^Veloxa$'])
          .toString().trim().split('\n')[0]
      } catch {
        if (i > 200) throw new Error('the window did not show')
        await sleep(50)
      }
    }
    execFileSync(join(BUILD_DIR, 'veloxa-request-close'), [window])
    assert.equal((await exited).code, 0)
  } finally {
    child.kill()
    sandbox.remove()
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

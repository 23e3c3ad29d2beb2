// The window tests' own support: a session's end leaves nothing running that could still
// write into its sandbox.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { rmSync } from 'node:fs'
import { makeSandbox, running, Session } from './lib/session.mjs'

test('ending a session waits until the program and the processes it started have ended', async () => {
  const sandbox = makeSandbox()
  const s = await Session.start({ sandbox })
  const processes = s.processes()
  await s.end()
  assert.deepEqual(processes.filter(running), [])
  // Nothing writes into the sandbox any more: it goes at the first try.
  rmSync(sandbox.root, { recursive: true })
})

// The settings store across a restart of the program.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { Session, makeSandbox } from './lib/session.mjs'

test('settings written in one run are read back in the next', async () => {
  const sandbox = makeSandbox()
  try {
    let s = await Session.start({ args: ['--page-set=test'], sandbox })
    const rid = (await s.invoke('plugin:store|load', { path: 'settings.json' })).ok
    assert.deepEqual(await s.invoke('plugin:store|get_store', { path: 'settings.json' }), { ok: rid })
    await s.invoke('plugin:store|set', { rid, key: 'inputFolder', value: '/videos/à trier' })
    await s.invoke('plugin:store|set', { rid, key: 'customFps', value: null })
    await s.end()

    const file = JSON.parse(readFileSync(join(sandbox.appData, 'settings.json'), 'utf8'))
    assert.deepEqual(file, { customFps: null, inputFolder: '/videos/à trier' })

    s = await Session.start({ args: ['--page-set=test'], sandbox })
    assert.deepEqual(await s.invoke('plugin:store|get_store', { path: 'settings.json' }), { ok: null })
    const again = (await s.invoke('plugin:store|load', { path: 'settings.json' })).ok
    assert.deepEqual(await s.invoke('plugin:store|get', { rid: again, key: 'inputFolder' }), {
      ok: ['/videos/à trier', true],
    })
    assert.deepEqual(await s.invoke('plugin:store|get', { rid: again, key: 'customFps' }), { ok: [null, true] })
    assert.deepEqual(await s.invoke('plugin:store|get', { rid: again, key: 'useGpu' }), { ok: [null, false] })
    await s.end()
  } finally {
    sandbox.remove()
  }
})

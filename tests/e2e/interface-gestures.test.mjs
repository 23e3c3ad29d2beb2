// One gesture does one thing in the real window, under the real keyboard and pointer of
// the X server: a held key or a quick second click never chooses a folder and never opens
// a second folder picker.
import { test, describe, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { makeSandbox } from './lib/session.mjs'
import { startInterface, state, clearRecords, dialogWindow, xClick, xKeys } from './lib/interface.mjs'

async function pickerRequests(s) {
  return (await s.messages()).filter((m) => m.cmd === 'plugin:dialog|open')
}

/** Presses Escape in every open picker until each picker request has its answer. */
function cancelPickers(s) {
  return s.waitFor(async () => {
    const picker = dialogWindow(s)
    if (picker) {
      try {
        execFileSync('xdotool', ['windowfocus', '--sync', picker, 'key', 'Escape'], { timeout: 5000 })
      } catch {
        /* the picker closed meanwhile */
      }
      return false
    }
    return (await pickerRequests(s)).every((m) => m.done)
  }, 'every picker to be cancelled')
}

describe('the folder fields of a fresh profile', () => {
  let sandbox
  let s

  before(async () => {
    sandbox = makeSandbox()
    s = await startInterface(sandbox)
  })

  after(async () => {
    await s?.end()
    sandbox?.remove()
  })

  test('Enter held in a folder field opens one picker, on its release, and chooses no folder', async () => {
    // The picker opens in the user's home, where an Enter that reaches it chooses that folder.
    for (const [field, seconds] of [['.output-folder input', '2'], ['.input-folder input', '1.5']]) {
      await clearRecords(s)
      await xKeys(s, field, ['keydown', 'Return', 'sleep', seconds, 'keyup', 'Return'])
      // Opened on the release, the picker waits for the user; one opened while the key was
      // down has had the key's repeats.
      await s.waitFor(async () => {
        const requests = await pickerRequests(s)
        return dialogWindow(s) || (requests.length > 0 && requests.every((m) => m.done))
      }, `the picker of ${field}`)
      await cancelPickers(s)
      const { inputFolder, outputFolder } = await state(s)
      assert.deepEqual(
        { inputFolder, outputFolder, pickers: (await pickerRequests(s)).length },
        { inputFolder: '', outputFolder: '', pickers: 1 },
        `Enter held ${seconds} s in ${field}`,
      )
    }
  })

  test('a double click on a folder field, however quick, opens one picker', async () => {
    for (const gapMs of [20, 40]) {
      await clearRecords(s)
      await xClick(s, '.output-folder input', { count: 2, gapMs })
      await s.waitFor(() => dialogWindow(s), 'the picker')
      // The clicks came before the Escape: by the time the picker answers, the page has had both.
      await cancelPickers(s)
      assert.equal((await pickerRequests(s)).length, 1, `clicks ${gapMs} ms apart`)
      assert.equal((await state(s)).outputFolder, '')
    }
  })
})

// One gesture does one thing in the real window, under the real keyboard and pointer of
// the X server: a held key or a quick second press or click never chooses a folder, never
// starts and then stops a run, and never opens a second folder picker; Stop looks inactive
// while it takes no press, keeping the focus; the same notice given again is not stacked
// over the list.
import { test, describe, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { makeSandbox } from './lib/session.mjs'
import {
  message,
  makeClip,
  startInterface,
  startWithVideos,
  writeSettings,
  state,
  calls,
  clearRecords,
  goToProcessing,
  notices,
  closeNotices,
  dialogWindow,
  xClick,
  xKeys,
  heldFfmpeg,
  actionTakesPresses,
  STATE,
} from './lib/interface.mjs'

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

/** Starts counting, in the page, the releases of Enter and Space. */
function countKeyReleases(s) {
  return s.execute(`window.__releases = 0
    if (!window.__countingReleases) {
      window.__countingReleases = true
      document.addEventListener('keyup', (e) => {
        if (e.key === 'Enter' || e.key === ' ') window.__releases += 1
      }, true)
    }`)
}

function keyReleasesSeen(s, count) {
  return s.waitFor(() => s.execute('return window.__releases >= arguments[0]', [count]), `${count} key release(s) in the page`)
}

function actionEnabled(s) {
  return s.waitFor(() => s.execute(`return !document.querySelector('.action-button').disabled`), 'Convert to be enabled')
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

/**
 * Notes, in the page, each change of what the action button reads, whether it takes presses
 * and whether it has the focus, checked whenever the button changes, however briefly a
 * state lasts.
 */
function recordActionButton(s) {
  return s.execute(`
    const button = document.querySelector('.action-button')
    const sample = () => {
      const now = { text: button.textContent.trim(), takesPresses: !button.disabled && button.getAttribute('aria-disabled') !== 'true',
        looksInactive: getComputedStyle(button).cursor === 'not-allowed', focused: document.activeElement === button }
      const last = window.__actionSeen.at(-1)
      if (!last || Object.keys(now).some((key) => now[key] !== last[key])) window.__actionSeen.push(now)
    }
    window.__actionSeen = []
    window.__actionObserver?.disconnect()
    window.__actionObserver = new MutationObserver(sample)
    window.__actionObserver.observe(button, { attributes: true, childList: true, characterData: true, subtree: true })
    sample()`)
}

function actionSeen(s) {
  return s.execute('return window.__actionSeen')
}

describe("a run whose file's conversion is held", () => {
  const en = (key) => message('en', key)
  const convert = () => en('mainView.processing.convert')
  const stop = () => en('mainView.processing.stop')
  let sandbox
  let s

  before(async () => {
    sandbox = makeSandbox()
    // The conversion of b.mp4 holds at its first progress report: every run lasts until Stop.
    const ffmpeg = heldFfmpeg(sandbox.root, { conversionOf: 'b.mp4' })
    const fill = (videos) => makeClip(join(videos, 'b.mp4'), { seconds: 2 })
    s = (await startWithVideos(sandbox, fill, {}, { VELOXA_RESOURCE_DIR: ffmpeg.resources })).s
    await s.waitFor(async () => (await state(s)).videoFiles.length === 1, 'the start-up scan')
    await goToProcessing(s)
  })

  after(async () => {
    await s?.end()
    sandbox?.remove()
  })

  /** Closes the notices of the last run and waits until Convert takes presses again. */
  async function readyToConvert() {
    await closeNotices(s)
    await actionTakesPresses(s, convert())
    await clearRecords(s)
  }

  async function waitForCancel(what) {
    await s.waitFor(async () => (await notices(s)).includes(en('errors.1')), 'the cancellation warning', 15000)
    assert.deepEqual((await calls(s)).map((c) => c.cmd), ['convert_videos', 'cancel_conversion'], what)
  }

  test('Enter pressed twice or held on Convert leaves the run going; one press of Enter or Space stops it', async () => {
    const gestures = [
      ['two presses 120 ms apart', ['key', '--delay', '120', 'Return', 'Return'], 2, 'Return'],
      ['a press held 1.8 s', ['keydown', 'Return', 'sleep', '1.8', 'keyup', 'Return'], 1, 'space'],
    ]
    for (const [gesture, steps, presses, stopKey] of gestures) {
      await readyToConvert()
      await countKeyReleases(s)
      await xKeys(s, '.action-button', steps)
      await keyReleasesSeen(s, presses)
      assert.deepEqual((await calls(s)).map((c) => c.cmd), ['convert_videos'], gesture)
      assert.equal(await s.text('.action-button'), stop(), gesture)

      // Stop kept the focus that Convert had: the key goes to it where the focus is.
      await actionTakesPresses(s, stop())
      await xKeys(s, null, ['key', stopKey])
      await waitForCancel(`${gesture}, then ${stopKey}`)
    }
  })

  test('Stop looks inactive and keeps the focus for its first 500 ms, then takes a click that stops the run', async () => {
    await readyToConvert()
    await recordActionButton(s)
    await xClick(s, '.action-button')
    await s.waitFor(
      async () => (await actionSeen(s)).some((b) => b.text === stop() && b.takesPresses),
      'Stop to take presses',
    )
    const seen = await actionSeen(s)
    assert.deepEqual([seen[0].text, seen[0].takesPresses, seen[0].looksInactive], [convert(), true, false])
    // From the moment it reads Stop: inactive, then active by itself, the focus on it throughout.
    assert.deepEqual(seen.slice(seen.findIndex((b) => b.text === stop())), [
      { text: stop(), takesPresses: false, looksInactive: true, focused: true },
      { text: stop(), takesPresses: true, looksInactive: false, focused: true },
    ])
    assert.deepEqual((await calls(s)).map((c) => c.cmd), ['convert_videos'])

    await xClick(s, '.action-button')
    await waitForCancel('one click on Stop')
  })
})

test('a warning given three times shows once, and a different notice still shows beside it', async () => {
  const de = (key) => message('de', key)
  const sandbox = makeSandbox()
  const videos = join(sandbox.root, 'videos')
  mkdirSync(videos)
  for (const name of ['a.mp4', 'b.mp4', 'c.mp4']) writeFileSync(join(videos, name), 'not a video')
  // An emptied custom frame rate: the back end refuses every conversion at once.
  writeSettings(sandbox, { inputFolder: videos, userLocale: 'de', targetFps: 0, useCustomFps: true, customFps: null })
  const s = await startInterface(sandbox)
  try {
    await s.waitFor(async () => (await state(s)).videoFiles.length === 3, 'the start-up scan')
    await goToProcessing(s)
    await clearRecords(s)
    for (let refused = 1; refused <= 3; refused++) {
      await actionEnabled(s)
      await xClick(s, '.action-button')
      await s.waitFor(async () => {
        const answered = (await calls(s)).filter((c) => c.cmd === 'convert_videos' && c.done).length
        return answered === refused && !(await state(s)).processing
      }, `refusal ${refused}`)
    }
    await s.waitFor(async () => (await notices(s)).length > 0, 'the warning')
    assert.deepEqual(await notices(s), [de('errors.0')])

    // With a frame rate the run goes ahead; none of the stand-in files converts.
    await s.execute(`${STATE}.customFps = 30`)
    await actionEnabled(s)
    await xClick(s, '.action-button')
    const failures = de('mainView.processing.operationCompletedWithErrors')
    await s.waitFor(async () => (await notices(s)).includes(failures), 'the warning of the run', 20000)
    assert.deepEqual(await notices(s), [de('errors.0'), failures])
  } finally {
    await s.end()
    sandbox.remove()
  }
})

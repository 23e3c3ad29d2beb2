// One gesture does one thing in the real window, under the real keyboard and pointer of
// the X server: a held key or a quick second press or click never chooses a folder, never
// starts and then stops a run (also when the page stalls between two presses), and never
// opens a second folder picker; the action button looks inactive exactly while it takes no
// press, and keeps the keyboard's focus through Convert, Stop and a run's end; the same
// notice given again is not stacked over the list.
import { test, describe, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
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
  webProcesses,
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
 * Notes, in the page, the action button at every animation frame: what it reads, whether it
 * takes presses, how it looks (its computed opacity and background colour, whether it has
 * the toolkit's disabled class) and which control has the focus; and the time of every
 * click in the page (a click from a key carries the key's time).
 */
function sampleActionFrames(s) {
  return s.execute(`
    const button = document.querySelector('.action-button')
    window.__frames = []
    window.__clicks = []
    if (!window.__clickTimes) {
      window.__clickTimes = true
      document.addEventListener('click', (e) => window.__clicks.push(e.timeStamp), true)
    }
    const sample = () => {
      const style = getComputedStyle(button)
      const focus = document.activeElement
      window.__frames.push({
        at: performance.now(),
        text: button.textContent.trim(),
        takesPresses: !button.disabled && button.getAttribute('aria-disabled') !== 'true',
        opacity: Number(style.opacity),
        colour: style.backgroundColor,
        disabledClass: button.classList.contains('n-button--disabled'),
        focus: focus === button ? 'action' : focus?.classList.contains('back-button') ? 'back' : focus?.tagName,
      })
      if (window.__sampling) requestAnimationFrame(sample)
    }
    window.__sampling = true
    requestAnimationFrame(sample)
    window.__disabledOpacity = Number(getComputedStyle(button).getPropertyValue('--n-opacity-disabled'))`)
}

/** Stops the sampling; the frames, the clicks' times and the toolkit's opacity of a disabled button. */
function sampledFrames(s) {
  return s.execute(`window.__sampling = false
    return { frames: window.__frames, clicks: window.__clicks, disabledOpacity: window.__disabledOpacity }`)
}

/** Splits frames into runs of the same text and the same answer to presses. */
function phases(frames) {
  const runs = []
  for (const frame of frames) {
    const last = runs.at(-1)
    if (last && last.text === frame.text && last.takesPresses === frame.takesPresses) last.frames.push(frame)
    else runs.push({ text: frame.text, takesPresses: frame.takesPresses, frames: [frame] })
  }
  return runs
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

  /** Presses Enter on Stop once it takes presses and waits until the run has ended. */
  async function stopWithEnter() {
    await actionTakesPresses(s, stop())
    await xKeys(s, '.action-button', ['key', 'Return'])
    await s.waitFor(async () => !(await state(s)).processing, 'the run to stop', 15000)
  }

  test('the button looks inactive in exactly the frames in which it ignores presses, after Convert and after Stop', async () => {
    await readyToConvert()
    await sampleActionFrames(s)
    await xClick(s, '.action-button')
    await actionTakesPresses(s, stop())
    await xClick(s, '.action-button')
    await waitForCancel('a click on Convert, then one on Stop')
    await actionTakesPresses(s, convert())
    const { frames, clicks, disabledOpacity } = await sampledFrames(s)
    const runs = phases(frames)
    assert.deepEqual(runs.map((r) => [r.text, r.takesPresses]), [
      [convert(), true],
      [stop(), false],
      [stop(), true],
      [convert(), false],
      [convert(), true],
    ])
    // From the first click on (before it the pointer comes onto Convert, which fades in its
    // hover colour): the full look exactly while the button takes presses, the toolkit's
    // disabled look, unchanging, exactly while it ignores them, and the focus on the button.
    for (const run of runs.slice(1)) {
      const expected = run.takesPresses
        ? { opacity: 1, disabledClass: false, focus: 'action' }
        : { opacity: disabledOpacity, disabledClass: true, focus: 'action', colour: run.frames[0].colour }
      const wrong = run.frames.filter((f) => Object.keys(expected).some((key) => f[key] !== expected[key]))
      assert.deepEqual(wrong, [], `${run.text} ${run.takesPresses ? 'taking' : 'ignoring'} presses`)
    }
    // Each press is ignored for 500 ms from when it was made.
    assert.equal(clicks.length, 2)
    assert.ok(runs[2].frames[0].at >= clicks[0] + 500, `Stop took presses ${runs[2].frames[0].at - clicks[0]} ms after Convert`)
    assert.ok(runs[4].frames[0].at >= clicks[1] + 500, `Convert took presses ${runs[4].frames[0].at - clicks[1]} ms after Stop`)
  })

  test('Enter on Convert, Enter on Stop once it takes presses, then Enter starts the next run: the focus stays on the button', async () => {
    await readyToConvert()
    await s.execute(`document.querySelector('.action-button').focus()`)
    await countKeyReleases(s)
    await sampleActionFrames(s)
    await xKeys(s, null, ['key', 'Return'])
    await stopWithEnter()
    await actionTakesPresses(s, convert())
    await xKeys(s, null, ['key', 'Return'])
    await keyReleasesSeen(s, 3)
    await s.waitFor(async () => (await calls(s)).length === 3, 'the third press to act')
    assert.deepEqual((await calls(s)).map((c) => c.cmd), ['convert_videos', 'cancel_conversion', 'convert_videos'])
    const { frames } = await sampledFrames(s)
    assert.deepEqual([...new Set(frames.map((f) => f.focus))], ['action'])
    await stopWithEnter()
  })

  /**
   * Presses Enter on Convert twice, 200 ms apart, and holds the page still for `stallMs` from
   * the moment it has taken the first press. Answers when each press was made and handled.
   */
  async function twoPressesAcrossAStall(stallMs) {
    await readyToConvert()
    await countKeyReleases(s)
    await s.execute(`window.__keydowns = []
      if (!window.__keydownTimes) {
        window.__keydownTimes = true
        document.addEventListener('keydown', (e) => window.__keydowns.push({ made: e.timeStamp, handled: performance.now() }), true)
      }`)
    await xKeys(s, '.action-button', ['sleep', '0'])
    // One xdotool makes both presses, so that nothing of this machine's speed comes between them.
    const typist = spawn('xdotool', ['key', 'Return', 'sleep', '0.2', 'key', 'Return'], { stdio: 'ignore' })
    const typed = new Promise((resolve) => typist.on('exit', resolve))
    await s.waitFor(async () => (await state(s)).processing, 'the first press to start the run')
    const pages = webProcesses(s)
    assert.ok(pages.length > 0, 'the web process')
    const stopped = performance.now()
    for (const pid of pages) process.kill(pid, 'SIGSTOP')
    try {
      await sleep(stopped + stallMs - performance.now())
    } finally {
      for (const pid of pages) process.kill(pid, 'SIGCONT')
    }
    assert.equal(await typed, 0, 'xdotool')
    await keyReleasesSeen(s, 2)
    const [first, second] = await s.execute('return window.__keydowns')
    return { first, second }
  }

  test('Enter twice 200 ms apart starts a run that goes on, however long the page stalls between the presses', async () => {
    // The page takes the first press, then is held still while the second is made; it gets
    // to the second only after the first's 500 ms are over by the clock. Whether a timer due
    // meanwhile runs before the second press is the web engine's choice: each length is
    // tried twice. A try in which this machine made the second press late, or the page took
    // it before the stall, shows nothing and is made again.
    for (const stallMs of [700, 800, 900, 1000, 1100, 1200, 1300].flatMap((ms) => [ms, ms])) {
      for (let tries = 1; ; tries++) {
        const { first, second } = await twoPressesAcrossAStall(stallMs)
        if (second.made - first.made < 500 && second.handled >= first.made + 500) break
        assert.ok(tries < 5, `a stall of ${stallMs} ms: presses ${second.made - first.made} ms apart, the second taken after ${second.handled - first.made} ms`)
        if ((await state(s)).processing) await stopWithEnter()
      }
      assert.deepEqual((await calls(s)).map((c) => c.cmd), ['convert_videos'], `a stall of ${stallMs} ms`)
      assert.equal(await s.text('.action-button'), stop())
      await stopWithEnter()
    }
  })
})

describe('runs that end by themselves', () => {
  const en = (key) => message('en', key)
  let sandbox
  let s
  let videos

  before(async () => {
    sandbox = makeSandbox()
    // a.mp4 converts; z.mp4 is not a video, and fails until the test makes it one.
    const fill = (folder) => {
      makeClip(join(folder, 'a.mp4'), { seconds: 1 })
      writeFileSync(join(folder, 'z.mp4'), 'not a video')
    }
    ;({ videos, s } = await startWithVideos(sandbox, fill))
    await s.waitFor(async () => (await state(s)).videoFiles.length === 2, 'the start-up scan')
    await goToProcessing(s)
  })

  after(async () => {
    await s?.end()
    sandbox?.remove()
  })

  test('Convert keeps the focus after a run with a failure, and Enter starts the next; with nothing left to convert the focus goes to Back', async () => {
    await actionTakesPresses(s, en('mainView.processing.convert'))
    await s.execute(`document.querySelector('.action-button').focus()`)
    await clearRecords(s)
    await sampleActionFrames(s)
    await xKeys(s, null, ['key', 'Return'])
    const failures = en('mainView.processing.operationCompletedWithErrors')
    await s.waitFor(async () => (await notices(s)).includes(failures), 'the warning of the first run', 30000)
    await actionTakesPresses(s, en('mainView.processing.convert'))
    makeClip(join(videos, 'z.mp4'), { seconds: 1 })
    await xKeys(s, null, ['key', 'Return'])
    const done = en('mainView.processing.conversionCompleted')
    await s.waitFor(async () => (await notices(s)).includes(done), 'the success notice of the second run', 30000)
    await s.waitFor(() => s.execute(`return document.querySelector('.action-button').disabled`), 'Convert to be disabled')

    const sent = (await calls(s)).filter((c) => c.cmd === 'convert_videos').map((c) => c.args.params.files)
    assert.deepEqual(sent, [[join(videos, 'a.mp4'), join(videos, 'z.mp4')], [join(videos, 'z.mp4')]])
    const { frames } = await sampledFrames(s)
    const focus = frames.map((f) => f.focus).filter((f, i, all) => f !== all[i - 1])
    assert.deepEqual(focus, ['action', 'back'])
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
      await actionTakesPresses(s, de('mainView.processing.convert'))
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
    await actionTakesPresses(s, de('mainView.processing.convert'))
    await xClick(s, '.action-button')
    const failures = de('mainView.processing.operationCompletedWithErrors')
    await s.waitFor(async () => (await notices(s)).includes(failures), 'the warning of the run', 20000)
    assert.deepEqual(await notices(s), [de('errors.0'), failures])
  } finally {
    await s.end()
    sandbox.remove()
  }
})

// A row's preview under the real pointer and keyboard of the X server: no click on the eye
// button or on the open preview, loading or shown, changes which files are converted, and
// the keyboard that opened a preview closes it again with the focus kept in the row.
import { test, describe, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { makeSandbox } from './lib/session.mjs'
import {
  message,
  makeClip,
  startWithVideos,
  state,
  calls,
  clearRecords,
  clickLabelled,
  countEvents,
  eventsSeen,
  goToProcessing,
  heldFfmpeg,
  settle,
  shown,
  xClick,
  xKeys,
} from './lib/interface.mjs'

const en = (key, params) => message('en', key, params)
const NAMES = ['a.mp4', 'b.mp4', 'c.mp4']

/**
 * Types `steps` (one key press and release) on the real keyboard, into the element matching
 * `css` or (null) the focused one, and waits until the page has had the release.
 */
async function typeKey(s, css, steps) {
  await countEvents(s, 'keyup')
  await xKeys(s, css, steps)
  await eventsSeen(s, 'keyup', 1)
}

/** The selection as the screen and the store have it. */
async function selection(s) {
  return { text: await s.text('.selection-text'), convert: (await state(s)).videoFiles.map((r) => r.convert) }
}

const ALL_SELECTED = { text: en('mainView.processing.videoSelected', { num: 3 }), convert: [true, true, true] }

/** What the first row shows: 'closed', or what its open preview shows. */
function firstPreview(s) {
  return s.execute(`const preview = document.querySelector('#vi_0 .preview')
    return !preview ? 'closed' : preview.querySelector('.thumbnail') ? 'picture'
      : preview.querySelector('.preview-not-available') ? 'unavailable' : 'loading'`)
}

/** Where the focus is: the row slot that holds it and the focused element's class. */
function focus(s) {
  return s.execute(`const e = document.activeElement
    return { row: e.closest('.row-slot')?.id ?? null, element: e.getAttribute('class') }`)
}

describe("a row's preview under the real pointer and keyboard", () => {
  let sandbox
  let s
  // Holds each thumbnail render until released, so that a preview stays loading as long as
  // a test needs.
  let ffmpeg

  /** Lets every held render finish, then holds the next ones. */
  async function releaseRenders() {
    ffmpeg.release()
    await s.waitFor(async () => (await calls(s)).every((c) => c.cmd !== 'get_video_thumbnail' || c.done), 'the renders')
    ffmpeg.hold()
  }

  /** Shows the processing screen anew: all rows selected, every preview closed and not yet loaded. */
  async function freshList() {
    await releaseRenders()
    if (await shown(s, '.action-button')) {
      await clickLabelled(s, '.back-button', en('common.back'))
      await s.waitFor(() => shown(s, '.next-button'), 'the setup screen')
    }
    await goToProcessing(s)
    await clearRecords(s)
    assert.deepEqual(await selection(s), ALL_SELECTED)
  }

  before(async () => {
    sandbox = makeSandbox()
    ffmpeg = heldFfmpeg(sandbox.root, { renders: true })
    const fill = (videos) => NAMES.forEach((name) => makeClip(join(videos, name), { seconds: 2 }))
    const env = { VELOXA_RESOURCE_DIR: ffmpeg.resources }
    s = (await startWithVideos(sandbox, fill, {}, env)).s
    await s.waitFor(async () => (await state(s)).videoFiles.length === 3, 'the start-up scan')
  })

  after(async () => {
    await s?.end()
    sandbox?.remove()
  })

  // The first click opens the preview; the second lands on it while its picture still loads
  // (quick ones before the row has grown to its open height).
  for (const gapMs of [40, 100, 200, 300, 450]) {
    test(`a double click on the eye button, ${gapMs} ms apart, keeps the selection`, async () => {
      await freshList()
      await countEvents(s, 'click')
      await xClick(s, '#vi_0 .eye', { count: 2, gapMs })
      await eventsSeen(s, 'click', 2)
      const requests = (await calls(s)).filter((c) => c.cmd === 'get_video_thumbnail')
      assert.deepEqual(requests.map((c) => c.done), [false], 'one render, still held')
      assert.deepEqual(await selection(s), ALL_SELECTED)
    })
  }

  test('a click on the loading preview closes it and keeps the selection', async () => {
    await freshList()
    await xClick(s, '#vi_0 .eye')
    await s.waitFor(async () => (await firstPreview(s)) === 'loading', 'the loading preview')
    await countEvents(s, 'click')
    await xClick(s, '#vi_0 .preview')
    await eventsSeen(s, 'click', 1)
    assert.deepEqual(await selection(s), ALL_SELECTED)
    await s.waitFor(async () => (await firstPreview(s)) === 'closed', 'the preview to close')
  })

  // The first click closes the preview and the row shrinks back: the second lands on the
  // shrinking row, or once it has shrunk (350 ms) on the row below.
  for (const gapMs of [100, 350]) {
    test(`a double click on the shown picture, ${gapMs} ms apart, closes the preview and keeps the selection`, async () => {
      await freshList()
      await xClick(s, '#vi_0 .eye')
      ffmpeg.release()
      await s.waitFor(async () => (await firstPreview(s)) === 'picture', 'the picture')
      await settle(s)
      await countEvents(s, 'click')
      await xClick(s, '#vi_0 .thumbnail', { count: 2, gapMs })
      await eventsSeen(s, 'click', 2)
      assert.deepEqual(await selection(s), ALL_SELECTED)
      assert.equal(await firstPreview(s), 'closed')
    })
  }

  // The preview opened by a key on the eye button takes the focus; the closing key, pressed
  // where the focus went, gives it back to the eye button.
  const keyCases = [
    ['Enter, then Enter', ['key', 'Return'], ['key', 'Return']],
    ['Space, then Space', ['key', 'space'], ['key', 'space']],
    ['Enter, then Escape', ['key', 'Return'], ['key', 'Escape']],
    ['Space, then Enter held 1 s', ['key', 'space'], ['keydown', 'Return', 'sleep', '1', 'keyup', 'Return']],
  ]
  for (const [keys, open, close] of keyCases) {
    test(`${keys} on the eye button opens and closes the preview, the focus staying in the row`, async () => {
      await freshList()
      await typeKey(s, '#vi_0 .eye', open)
      assert.notEqual(await firstPreview(s), 'closed', 'opened')
      assert.deepEqual(await focus(s), { row: 'vi_0', element: 'preview' }, 'open')

      await typeKey(s, null, close)
      assert.equal(await firstPreview(s), 'closed', 'closed')
      assert.deepEqual(await focus(s), { row: 'vi_0', element: 'eye' }, 'closed')
      assert.deepEqual(await selection(s), ALL_SELECTED)
    })
  }
})

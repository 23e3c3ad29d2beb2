// The interface's whole road in the real program with the real back end and ffmpeg: the
// saved folder scanned at start, the processing screen, a batch with per-row progress, Stop
// in the middle and a second Convert, and screenshots of both screens in both themes.
import { test, describe, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { makeSandbox } from './lib/session.mjs'
import {
  makeClip,
  frameCount,
  streamTypes,
  message,
  writeSettings,
  startInterface,
  state,
  calls,
  progressEvents,
  clearRecords,
  clickLabelled,
  rows,
  watchRows,
  seenRows,
  notices,
  closeNotices,
  goToProcessing,
  shown,
  screenshot,
  xClick,
  heldFfmpeg,
  actionTakesPresses,
} from './lib/interface.mjs'

const en = (key, params) => message('en', key, params)
const DARK_BODY = 'rgb(18, 24, 33)'
const LIGHT_BODY = 'rgb(248, 248, 248)'

/** Percentages shown by a row before its check mark never fall, and the check mark comes last. */
function assertRisesToCheckMark(name, seen) {
  assert.ok(seen && seen.length >= 2, `${name} showed ${JSON.stringify(seen)}`)
  assert.equal(seen.at(-1), 'done', `${name} ends with its check mark`)
  const percents = seen.slice(0, -1)
  assert.equal(percents[0], 'nothing', `${name} starts without a status`)
  const values = percents.slice(1).map((p) => Number(p.replace('%', '')))
  assert.ok(values.length > 0, `${name} showed its progress before the check mark`)
  assert.deepEqual(values, [...values].sort((a, b) => a - b), `${name} progress never falls`)
}

describe('a batch in the real window', () => {
  let sandbox
  let s
  let videos
  const clips = [
    { name: 'clip 1.mp4', seconds: 1 },
    { name: 'clip 2.mp4', seconds: 2, audio: true },
    { name: 'clip 10.mp4', seconds: 3 },
  ]

  before(async () => {
    sandbox = makeSandbox()
    videos = join(sandbox.root, 'videos')
    mkdirSync(videos)
    for (const clip of clips) makeClip(join(videos, clip.name), clip)
    writeSettings(sandbox, { inputFolder: videos, targetFps: 24, keepAudio: true })
    s = await startInterface(sandbox)
  })

  after(async () => {
    await s?.end()
    sandbox?.remove()
  })

  test('the saved folder is scanned at start and Convert takes every row to a check mark', async () => {
    await s.waitFor(
      async () => (await s.text('.folder-note')) === en('mainView.setup.videosFound', { count: 3 }),
      'the start-up scan of the saved folder',
    )
    await goToProcessing(s)
    assert.equal(await s.text('.titled-header'), `${en('common.conversion')} • 24 fps`)
    const listed = await rows(s)
    // Natural order: "clip 2" before "clip 10".
    assert.deepEqual(
      listed.map((r) => [r.name, r.selected, r.shows]),
      clips.map((c) => [c.name, true, 'nothing']),
    )
    assert.equal(await s.text('.selection-text'), en('mainView.processing.videoSelected', { num: 3 }))

    await watchRows(s)
    await clearRecords(s)
    await s.click('.action-button')
    await s.waitFor(
      async () => (await notices(s)).includes(en('mainView.processing.conversionCompleted')),
      'the success notice',
      60000,
    )

    const seen = await seenRows(s)
    for (const clip of clips) assertRisesToCheckMark(clip.name, seen[clip.name])
    assert.deepEqual((await rows(s)).map((r) => r.shows), ['done', 'done', 'done'])
    assert.equal(await s.text('.status-text'), en('mainView.processing.allProcessed'))
    assert.equal(await s.text('.action-button'), en('mainView.processing.convert'))

    // The request carried the saved settings and every row.
    const [request] = (await calls(s)).filter((c) => c.cmd === 'convert_videos')
    assert.equal(request.args.params.target_fps, 24)
    assert.equal(request.args.params.keep_audio, true)
    assert.deepEqual(request.args.params.files, clips.map((c) => join(videos, c.name)))

    // The back end's own events went up to 100 per file, in order.
    for (const clip of clips) {
      const own = (await progressEvents(s)).filter((e) => e.current_file === clip.name)
      assert.deepEqual(own.map((e) => e.percentage), [...own.map((e) => e.percentage)].sort((a, b) => a - b))
      assert.deepEqual(own.at(-1), { ...own.at(-1), status: 'Success', percentage: 100 })
    }

    const output = join(videos, 'converted_videos_24fps')
    assert.deepEqual(readdirSync(output).sort(), ['clip 10_24fps.mp4', 'clip 1_24fps.mp4', 'clip 2_24fps.mp4'])
    for (const clip of clips) {
      const converted = join(output, clip.name.replace('.mp4', '_24fps.mp4'))
      assert.equal(frameCount(converted), frameCount(join(videos, clip.name)), clip.name)
    }
    assert.deepEqual(streamTypes(join(output, 'clip 2_24fps.mp4')).sort(), ['audio', 'video'])
    // The batch opened its output folder at the end.
    await s.waitFor(() => sandbox.opened().includes(output), 'the output folder to be opened')
  })

  test('screenshots of both screens in both themes', async () => {
    await closeNotices(s)
    await s.waitFor(async () => (await notices(s)).length === 0, 'the notices to close')
    // The theme button offers the other theme; the body colour shows the one in use.
    const switchTheme = async () => {
      const wasDark = await s.execute(
        `return [...document.querySelectorAll('.top-icon-button')].some((b) => b.getAttribute('aria-label') === arguments[0])`,
        [en('common.lightTheme')],
      )
      await clickLabelled(s, '.top-icon-button', wasDark ? en('common.lightTheme') : en('common.darkTheme'))
      const target = wasDark ? LIGHT_BODY : DARK_BODY
      await s.waitFor(
        () => s.execute(`return getComputedStyle(document.body).backgroundColor === arguments[0]`, [target]),
        'the new body colour',
      )
    }
    const shots = []
    shots.push(await screenshot(s, 'processing-dark'))
    await switchTheme()
    shots.push(await screenshot(s, 'processing-light'))
    await clickLabelled(s, '.back-button', en('common.back'))
    await s.waitFor(() => shown(s, '.next-button'), 'the setup screen')
    shots.push(await screenshot(s, 'setup-light'))
    await switchTheme()
    shots.push(await screenshot(s, 'setup-dark'))
    // Each is a PNG of the whole 450 by 680 window.
    for (const file of shots) {
      const png = readFileSync(file)
      assert.equal(png.subarray(1, 4).toString(), 'PNG')
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [450, 680])
    }
  })
})

test('Stop, even double-clicked, leaves the stopped row as it was; the next Convert sends only the rows not done', async () => {
  const sandbox = makeSandbox()
  const videos = join(sandbox.root, 'videos')
  mkdirSync(videos)
  makeClip(join(videos, 'a.mp4'), { seconds: 1 })
  makeClip(join(videos, 'b.mp4'), { seconds: 2 })
  makeClip(join(videos, 'c.mp4'), { seconds: 1 })
  writeSettings(sandbox, { inputFolder: videos })
  // b's conversion holds at its first progress report until released: Stop comes in its middle.
  const ffmpeg = heldFfmpeg(sandbox.root, { conversionOf: 'b.mp4' })
  const s = await startInterface(sandbox, { VELOXA_RESOURCE_DIR: ffmpeg.resources })
  try {
    await s.waitFor(async () => (await state(s)).videoFiles.length === 3 && !(await state(s)).folderScanning, 'the scan')
    await goToProcessing(s)
    await clearRecords(s)
    await s.click('.action-button')
    await s.waitFor(() => ffmpeg.heldConversion(), "b.mp4's conversion", 30000)
    await actionTakesPresses(s, en('mainView.processing.stop'))
    // A double click: Stop answers before the second click comes, and the button under it
    // reads Convert again by then.
    await xClick(s, '.action-button', { count: 2, gapMs: 150 })
    await s.waitFor(async () => (await notices(s)).includes(en('errors.1')), 'the cancellation warning', 15000)
    assert.deepEqual((await calls(s)).map((c) => c.cmd), ['convert_videos', 'cancel_conversion'])

    const stoppedAt = (await progressEvents(s)).filter((e) => e.current_file === 'b.mp4').at(-1)
    assert.equal(stoppedAt.status, 'Processing')
    assert.deepEqual(await rows(s), [
      { name: 'a.mp4', selected: true, shows: 'done' },
      { name: 'b.mp4', selected: true, shows: `${Math.floor(stoppedAt.percentage)}%` },
      { name: 'c.mp4', selected: true, shows: 'nothing' },
    ])
    assert.equal(await s.text('.action-button'), en('mainView.processing.convert'))
    const output = join(videos, 'converted_videos_30fps')
    // The partial output of b is gone; c never started.
    assert.deepEqual(readdirSync(output), ['a_30fps.mp4'])

    await closeNotices(s)
    await clearRecords(s)
    ffmpeg.release()
    // Convert is enabled again a moment after it took Stop's place.
    await actionTakesPresses(s, en('mainView.processing.convert'))
    await s.click('.action-button')
    await s.waitFor(
      async () => (await notices(s)).includes(en('mainView.processing.conversionCompleted')),
      'the success notice',
      60000,
    )
    const sent = (await calls(s)).filter((c) => c.cmd === 'convert_videos').map((c) => c.args.params.files)
    assert.deepEqual(sent, [[join(videos, 'b.mp4'), join(videos, 'c.mp4')]])
    assert.deepEqual(
      [...new Set((await progressEvents(s)).map((e) => e.current_file))],
      ['b.mp4', 'c.mp4'],
    )
    assert.deepEqual((await rows(s)).map((r) => r.shows), ['done', 'done', 'done'])
    assert.deepEqual(readdirSync(output).sort(), ['a_30fps.mp4', 'b_30fps.mp4', 'c_30fps.mp4'])
    assert.equal(frameCount(join(output, 'b_30fps.mp4')), 50)
  } finally {
    await s.end()
    sandbox.remove()
  }
})

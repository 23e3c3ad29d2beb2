// Ending the program during a conversion, in the real program with the real interface and
// ffmpeg: the close question's No keeps the conversion running, Yes cancels it and closes;
// SIGTERM cancels it and ends the program.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync, readdirSync, existsSync } from 'node:fs'
import { join } from 'node:path'
import { makeSandbox, running, BUILD_DIR } from './lib/session.mjs'
import { makeClip, writeSettings, startInterface, state, goToProcessing, heldFfmpeg } from './lib/interface.mjs'

let sandbox
let videos
let ffmpeg

before(() => {
  sandbox = makeSandbox()
  videos = join(sandbox.root, 'videos')
  mkdirSync(videos)
  makeClip(join(videos, 'clip.mp4'), { seconds: 2 })
  writeSettings(sandbox, { inputFolder: videos })
  // The conversion holds at its first progress report: it is still running while the test closes.
  ffmpeg = heldFfmpeg(sandbox.root, { conversionOf: 'clip.mp4' })
})

after(() => sandbox?.remove())

function start() {
  return startInterface(sandbox, { VELOXA_RESOURCE_DIR: ffmpeg.resources })
}

async function answerDialog(s, main, key) {
  const dialog = await s.waitFor(() => s.windows().find((w) => w !== main), 'the close question')
  execFileSync('xdotool', ['windowfocus', '--sync', dialog, 'key', '--clearmodifiers', key])
}

/** Starts the conversion and waits until it is held; the held ffmpeg's process id. */
async function startConversion(s) {
  await s.waitFor(async () => {
    const { videoFiles, folderScanning } = await state(s)
    return videoFiles.length === 1 && !folderScanning
  }, 'the start-up scan of the saved folder')
  // A scan would stop a conversion: Convert comes once the rescan after Next has answered.
  await goToProcessing(s)
  await s.waitFor(
    () => s.execute(`const b = document.querySelector('.action-button'); return !!b && !b.disabled`),
    'the file list',
  )
  await s.click('.action-button')
  return s.waitFor(() => ffmpeg.heldConversion(), 'the conversion', 20000)
}

function outputFiles() {
  const output = join(videos, 'converted_videos_30fps')
  return existsSync(output) ? readdirSync(output) : []
}

test('closing during a conversion asks first: No keeps it running, Yes stops it and closes', async () => {
  const s = await start()
  try {
    const pid = s.programPid()
    const converting = await startConversion(s)

    const [main] = s.windows()
    execFileSync(join(BUILD_DIR, 'veloxa-request-close'), [main])
    await answerDialog(s, main, 'Escape')
    // Once the page has the answer it has sent whatever it does about it: on No, neither
    // a cancel nor a window destroy.
    await s.waitFor(
      async () => (await s.messages()).some((m) => m.cmd === 'plugin:dialog|message' && m.done),
      'the answer to the close question',
    )
    const sent = (await s.messages()).map((m) => m.cmd)
    assert.deepEqual(sent.filter((cmd) => cmd === 'cancel_conversion' || cmd === 'plugin:window|destroy'), [])
    await s.waitFor(() => s.windows().length < 2, 'the close question to go')
    assert.deepEqual(s.windows(), [main])
    assert.ok(running(converting), 'the conversion goes on after No')

    execFileSync(join(BUILD_DIR, 'veloxa-request-close'), [main])
    await answerDialog(s, main, 'Return')
    await s.waitFor(() => s.windows().length === 0, 'the window to close')
    await s.waitForExit(pid, 15000)
    // Killed with the program's cancel: gone as soon as the kill has taken effect (held, it would never end).
    await s.waitFor(() => !running(converting), 'ffmpeg to end')
    // The cancelled conversion removed its partial output.
    assert.deepEqual(outputFiles(), [])
  } finally {
    await s.end()
  }
})

test('SIGTERM during a conversion stops it like Stop and ends the program', async () => {
  const s = await start()
  try {
    const pid = s.programPid()
    const converting = await startConversion(s)
    // ffmpeg writes under a name that is not the output's until it has finished.
    assert.deepEqual(outputFiles(), ['clip_30fps.mp4.partial'])
    process.kill(pid, 'SIGTERM')
    await s.waitForExit(pid, 15000)
    await s.waitFor(() => !running(converting), 'ffmpeg to end')
    assert.deepEqual(outputFiles(), [])
  } finally {
    await s.end()
  }
})

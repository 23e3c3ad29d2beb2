// Ending the program during a conversion, in the real program with the real interface and
// ffmpeg: the close question's No keeps the conversion running, Yes cancels it and closes;
// SIGTERM cancels it and ends the program.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync, readdirSync, existsSync } from 'node:fs'
import { join } from 'node:path'
import { makeSandbox, BUILD_DIR } from './lib/session.mjs'
import { makeClip, writeSettings, startInterface, state, goToProcessing } from './lib/interface.mjs'

let sandbox
let videos

before(() => {
  sandbox = makeSandbox()
  videos = join(sandbox.root, 'videos')
  mkdirSync(videos)
  // Long and large enough that its conversion is still running while the test closes.
  makeClip(join(videos, 'clip.mp4'), { seconds: 40, size: '1280x720' })
  writeSettings(sandbox, { inputFolder: videos })
})

after(() => sandbox?.remove())

function ffmpegRunning(s) {
  try {
    execFileSync('pgrep', ['-P', String(s.programPid()), 'ffmpeg'])
    return true
  } catch {
    return false
  }
}

async function answerDialog(s, main, key) {
  const dialog = await s.waitFor(() => s.windows().find((w) => w !== main), 'the close question')
  execFileSync('xdotool', ['windowfocus', '--sync', dialog, 'key', '--clearmodifiers', key])
}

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
  await s.waitFor(() => ffmpegRunning(s), 'ffmpeg to start', 20000)
}

function outputFiles() {
  const output = join(videos, 'converted_videos_30fps')
  return existsSync(output) ? readdirSync(output) : []
}

test('closing during a conversion asks first: No keeps it running, Yes stops it and closes', async () => {
  const s = await startInterface(sandbox)
  try {
    const pid = s.programPid()
    await startConversion(s)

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
    assert.ok(ffmpegRunning(s), 'the conversion goes on after No')

    execFileSync(join(BUILD_DIR, 'veloxa-request-close'), [main])
    await answerDialog(s, main, 'Return')
    await s.waitFor(() => s.windows().length === 0, 'the window to close')
    await s.waitForExit(pid, 15000)
    // The cancelled conversion removed its partial output.
    assert.deepEqual(outputFiles(), [])
  } finally {
    await s.end()
  }
})

test('SIGTERM during a conversion stops it like Stop and ends the program', async () => {
  const s = await startInterface(sandbox)
  try {
    const pid = s.programPid()
    await startConversion(s)
    // ffmpeg writes under a name that is not the output's until it has finished.
    await s.waitFor(() => outputFiles().length > 0, 'the partial output')
    assert.deepEqual(outputFiles(), ['clip_30fps.mp4.partial'])
    process.kill(pid, 'SIGTERM')
    await s.waitForExit(pid, 15000)
    assert.ok(!ffmpegRunning(s), 'ffmpeg outlived the program')
    assert.deepEqual(outputFiles(), [])
  } finally {
    await s.end()
  }
})

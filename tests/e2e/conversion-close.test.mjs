// Ending the program during a conversion, in the real program with the real interface and
// ffmpeg: the close question's No keeps the conversion running, Yes cancels it and closes;
// SIGTERM cancels it and ends the program.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync, writeFileSync, readdirSync, existsSync } from 'node:fs'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { Session, makeSandbox, BUILD_DIR, VELOXA } from './lib/session.mjs'

let sandbox
let videos

before(() => {
  sandbox = makeSandbox()
  videos = join(sandbox.root, 'videos')
  mkdirSync(videos)
  // Long and large enough that its conversion is still running while the test closes.
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=30:duration=40',
    '-c:v', 'libx264', '-preset', 'ultrafast', join(videos, 'clip.mp4')])
  mkdirSync(sandbox.appData, { recursive: true })
  writeFileSync(join(sandbox.appData, 'settings.json'), JSON.stringify({ inputFolder: videos }))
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
  await s.waitFor(() => s.execute(`return !!document.querySelector('.next-button')`), 'the setup screen')
  await sleep(500) // the saved input folder is loaded and scanned
  await s.click('.next-button')
  await s.waitFor(
    () => s.execute(`const b = document.querySelector('.action-button'); return !!b && !b.disabled`),
    'the file list',
  )
  await sleep(1000) // the screen change scans once more (after 300 ms); a scan would stop a conversion
  await s.click('.action-button')
  await s.waitFor(() => ffmpegRunning(s), 'ffmpeg to start', 20000)
}

function outputFiles() {
  const output = join(videos, 'converted_videos_30fps')
  return existsSync(output) ? readdirSync(output) : []
}

test('closing during a conversion asks first: No keeps it running, Yes stops it and closes', async () => {
  const s = await Session.start({ binary: VELOXA, sandbox })
  try {
    const pid = s.programPid()
    await startConversion(s)

    const [main] = s.windows()
    execFileSync(join(BUILD_DIR, 'veloxa-request-close'), [main])
    await answerDialog(s, main, 'Escape')
    await sleep(1000)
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
  const s = await Session.start({ binary: VELOXA, sandbox })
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

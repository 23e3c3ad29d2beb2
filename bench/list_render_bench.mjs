// The processing screen with 10,000 rows against the same screen with 100 rows, in the
// real program and web engine: the time from Next to the painted list, and the longest
// frame while the list is shown, while every row is deselected and a few selected again,
// and while a real conversion of three clips among the rows sends its progress events
// (ffmpeg reports twice a second). Goals: no frame over 50 ms, and the list painted after
// Next within 1.5 times the time it takes with 100 rows.
//
// Frames are measured in the page as the gaps between requestAnimationFrame callbacks
// (WebKit has no 'longtask' entries). The folder holds three real clips, named to sort
// first, and tiny stand-in files of varied sizes named *.mp4, which the list shows like
// any video.
//
// Run under a display, e.g.:
//   xvfb-run -a -s "-screen 0 1280x900x24" node bench/list_render_bench.mjs [build dir]
import { closeSync, mkdirSync, openSync, ftruncateSync } from 'node:fs'
import { join, resolve } from 'node:path'

process.env.VELOXA_BUILD_DIR = resolve(process.argv[2] ?? process.env.VELOXA_BUILD_DIR ?? 'build')
const { makeSandbox } = await import('../tests/e2e/lib/session.mjs')
const { makeClip, message, writeSettings, startInterface, STATE, notices, calls } = await import(
  '../tests/e2e/lib/interface.mjs'
)

const SIZES = [100, 10000]
const REAL_CLIPS = ['0 clip 1.mp4', '0 clip 2.mp4', '0 clip 3.mp4']
const GOAL_MS = 50
const LIST_RATIO_GOAL = 1.5

function fillFolder(folder, count) {
  mkdirSync(folder)
  // Two seconds of encoding or so each, so that progress events keep arriving.
  for (const name of REAL_CLIPS) makeClip(join(folder, name), { seconds: 15, size: '640x360' })
  let seed = 12345
  const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31
  for (let i = REAL_CLIPS.length; i < count; i++) {
    const fd = openSync(join(folder, `video ${String(i).padStart(5, '0')}.mp4`), 'w')
    // Sparse files: sizes from bytes to gigabytes cost no disk space.
    ftruncateSync(fd, Math.floor(2 ** (random() * 32)))
    closeSync(fd)
  }
}

// In the page: the gaps between animation frames since the last reset.
const FRAME_MONITOR = `
  window.__frames = { last: 0, longest: 0, count: 0, over: 0 }
  if (!window.__frameLoop) {
    window.__frameLoop = true
    const tick = (now) => {
      const f = window.__frames
      if (f.last) {
        const gap = now - f.last
        f.longest = Math.max(f.longest, gap)
        f.count += 1
        if (gap > ${GOAL_MS}) f.over += 1
      }
      f.last = now
      requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
  }`

const resetFrames = (s) => s.execute(`${FRAME_MONITOR}`)
const frames = (s) => s.execute('return window.__frames')

/**
 * Clicks Next and answers the time from the click's event to the end of the first frame
 * that shows a row. The page notes both times itself; the click is WebDriver's. The rows
 * may be in the page before they are shown: a row counts once it can be seen.
 */
async function timeToList(s) {
  await s.execute(`window.__next = { clicked: 0, shown: 0 }
    document.addEventListener('click', (e) => {
      if (e.target.closest('.next-button') && !window.__next.clicked) window.__next.clicked = performance.now()
    }, { capture: true })
    const wait = () => {
      if (window.__next.clicked && document.querySelector('.video-item')?.checkVisibility({ visibilityProperty: true }))
        requestAnimationFrame(() => (window.__next.shown = performance.now()))
      else requestAnimationFrame(wait)
    }
    requestAnimationFrame(wait)`)
  await s.click('.next-button')
  const next = await s.waitFor(() => s.execute('return window.__next.shown ? window.__next : null'), 'the list', 60000)
  return next.shown - next.clicked
}

async function measure(count) {
  const sandbox = makeSandbox()
  const folder = join(sandbox.root, 'videos')
  fillFolder(folder, count)
  writeSettings(sandbox, { inputFolder: folder })
  const s = await startInterface(sandbox)
  try {
    await s.waitFor(
      () => s.execute(`const st = ${STATE}; return st.videoFiles.length === ${count} && !st.folderScanning`),
      'the start-up scan',
      60000,
    )
    const result = { count }

    // Next: the list is painted from the start-up scan, then replaced by the rescan.
    await resetFrames(s)
    const mark = (await calls(s)).length
    result.listMs = await timeToList(s)
    await s.waitFor(async () => {
      const scans = (await calls(s)).slice(mark).filter((c) => c.cmd === 'get_video_files')
      // Only the flag is read: copying the whole store out of the page would itself cost
      // a long frame while the frames are being measured.
      return scans.length > 0 && scans.every((c) => c.done) && !(await s.execute(`return ${STATE}.folderScanning`))
    }, 'the rescan after Next', 60000)
    await new Promise((r) => setTimeout(r, 500))
    result.showFrame = (await frames(s)).longest

    // Selection: deselect every row, then select the three real clips at the top.
    await resetFrames(s)
    await s.click('.select-all')
    await s.waitFor(async () => (await s.text('.selection-text')) === message('en', 'mainView.processing.noSelection'), 'no selection')
    for (const name of REAL_CLIPS) {
      const row = await s.execute(
        `return [...document.querySelectorAll('.video-item')].find((r) => r.querySelector('.name').textContent === arguments[0])`,
        [name],
      )
      await s.command('POST', `/element/${Object.values(row)[0]}/click`, {})
    }
    await s.waitFor(
      async () => (await s.text('.selection-text')) === message('en', 'mainView.processing.videoSelected', { num: 3 }),
      'three rows selected',
    )
    result.selectFrame = (await frames(s)).longest

    // Conversion: progress events at ffmpeg's rate while the list is on screen.
    await resetFrames(s)
    await s.execute('window.__progress.length = 0')
    const started = Date.now()
    await s.click('.action-button')
    await s.waitFor(
      async () => (await notices(s)).includes(message('en', 'mainView.processing.conversionCompleted')),
      'the conversion',
      120000,
    )
    const seconds = (Date.now() - started) / 1000
    const f = await frames(s)
    result.convertFrame = f.longest
    result.convertOver = f.over
    result.convertFrames = f.count
    result.events = await s.execute('return window.__progress.length')
    result.eventRate = result.events / seconds
    return result
  } finally {
    await s.end()
    sandbox.remove()
  }
}

if (!process.env.DISPLAY) {
  console.error('No display: run under xvfb-run -a -s "-screen 0 1280x900x24"')
  process.exit(1)
}
const results = {}
for (const count of SIZES) results[count] = await measure(count)
const a = results[SIZES[0]]
const b = results[SIZES[1]]
const ms = (v) => `${v.toFixed(1)} ms`
const line = (what, key) =>
  console.log(`${what}: ${b.count} rows ${ms(b[key])}, ${a.count} rows ${ms(a[key])}, ratio ${(b[key] / a[key]).toFixed(2)}x`)
line('Next to painted list', 'listMs')
line('longest frame while the list is shown and rescanned', 'showFrame')
line('longest frame while deselecting all and selecting three', 'selectFrame')
line('longest frame during the conversion', 'convertFrame')
console.log(
  `conversion: ${b.events} progress events (${b.eventRate.toFixed(1)}/s), ${b.convertOver} of ${b.convertFrames} frames over ${GOAL_MS} ms with ${b.count} rows; ${a.convertOver} of ${a.convertFrames} with ${a.count} rows`,
)
const worst = Math.max(b.showFrame, b.selectFrame, b.convertFrame)
console.log(`goal: no frame over ${GOAL_MS} ms with ${b.count} rows: ${worst <= GOAL_MS ? 'met' : 'missed'} (longest ${ms(worst)})`)
const listRatio = b.listMs / a.listMs
console.log(
  `goal: Next to painted list within ${LIST_RATIO_GOAL}x of ${a.count} rows: ${listRatio <= LIST_RATIO_GOAL ? 'met' : 'missed'} (${listRatio.toFixed(2)}x)`,
)

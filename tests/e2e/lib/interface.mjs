// Helpers for driving the real interface: clips, message texts, the page's traffic with
// the back end, row states and screenshots.
import { execFileSync } from 'node:child_process'
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { Session, BUILD_DIR, VELOXA } from './session.mjs'

const REPO = resolve(import.meta.dirname, '../../..')

export const ARTIFACTS_DIR = resolve(process.env.VELOXA_E2E_ARTIFACTS ?? join(BUILD_DIR, 'e2e-artifacts'))
export const LICENSE_TEXT = join(REPO, 'resources/licenses/LICENSE.txt')

/** A small test-pattern clip (25 fps), with a sine tone when `audio` is set. */
export function makeClip(path, { seconds, size = '160x120', audio = false, preset = 'ultrafast' }) {
  const args = ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=25:duration=${seconds}`]
  if (audio) args.push('-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`, '-c:a', 'aac', '-shortest')
  args.push('-c:v', 'libx264', '-preset', preset, '-pix_fmt', 'yuv420p', path)
  execFileSync('ffmpeg', args)
}

/** The state letter of a process ('R', 'S', 'T' for stopped, ...), or null once it is gone. */
function processState(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    return stat[stat.lastIndexOf(')') + 2]
  } catch {
    return null
  }
}

/**
 * A resource folder in `root` whose ffprobe is the real one and whose ffmpeg runs the real
 * one but holds some of its runs until the test releases them (tests/support/held_ffmpeg.sh):
 * with `renders`, each thumbnail render before it starts; with `conversionOf` a file name,
 * the conversion of that source at its first progress report, so that it is still running
 * whenever the test acts. `release` lets the held runs go on, `hold` holds the next ones,
 * and `heldConversion` is the process id of the conversion held now (or null).
 */
export function heldFfmpeg(root, { renders = false, conversionOf = '' } = {}) {
  const resources = join(root, 'resources')
  const releaseFile = join(root, 'release-ffmpeg')
  const heldFile = join(root, 'held-conversion')
  const binaries = join(resources, 'binaries')
  mkdirSync(binaries, { recursive: true })
  const which = (tool) => execFileSync('sh', ['-c', `command -v ${tool}`]).toString().trim()
  const quoted = (text) => `'${text.replaceAll("'", "'\\''")}'`
  const settings = {
    real: which('ffmpeg'),
    release: releaseFile,
    hold_renders: renders ? '1' : '',
    hold_conversion_of: conversionOf,
    held: heldFile,
  }
  const lines = Object.entries(settings).map(([name, value]) => `${name}=${quoted(value)}`)
  writeFileSync(
    join(binaries, 'ffmpeg'),
    ['#!/bin/bash', ...lines, `. ${quoted(join(REPO, 'tests/support/held_ffmpeg.sh'))}`, ''].join('\n'),
  )
  chmodSync(join(binaries, 'ffmpeg'), 0o755)
  symlinkSync(which('ffprobe'), join(binaries, 'ffprobe'))
  return {
    resources,
    release: () => writeFileSync(releaseFile, ''),
    hold: () => rmSync(releaseFile, { force: true }),
    heldConversion: () => {
      // The file may name a conversion held earlier and killed since: only a stopped one counts.
      const pid = Number(existsSync(heldFile) ? readFileSync(heldFile, 'utf8') : '')
      return pid > 0 && processState(pid) === 'T' ? pid : null
    },
  }
}

function probe(path, entries, extra = []) {
  return execFileSync('ffprobe', ['-v', 'error', ...extra, '-show_entries', entries, '-of', 'json', path]).toString()
}

export function frameCount(path) {
  const { streams } = JSON.parse(probe(path, 'stream=nb_read_frames', ['-select_streams', 'v:0', '-count_frames']))
  return Number(streams[0].nb_read_frames)
}

export function streamTypes(path) {
  return JSON.parse(probe(path, 'stream=codec_type')).streams.map((s) => s.codec_type)
}

const tables = new Map()

/** A text of the interface's message table for a language, with its placeholders filled. */
export function message(code, key, params = {}) {
  if (!tables.has(code)) tables.set(code, JSON.parse(readFileSync(join(REPO, 'ui/src/locales', `${code}.json`), 'utf8')))
  const text = key.split('.').reduce((node, part) => node?.[part], tables.get(code))
  if (typeof text !== 'string') throw new Error(`no message ${key} in ${code}`)
  return text.replace(/\{(\w+)\}/g, (_, name) => String(params[name]))
}

export function writeSettings(sandbox, content) {
  mkdirSync(sandbox.appData, { recursive: true })
  writeFileSync(join(sandbox.appData, 'settings.json'), typeof content === 'string' ? content : JSON.stringify(content))
}

export function readSettings(sandbox) {
  return JSON.parse(readFileSync(join(sandbox.appData, 'settings.json'), 'utf8'))
}

// Records, in the page, every conversion-progress event it receives (the messages it sends
// are recorded by the session: see Session.recordMessages).
const PROGRESS_RECORDER = `
  if (!window.__progress) {
    window.__progress = []
    const emit = window.__veloxaEmit
    window.__veloxaEmit = (event, payload) => {
      if (event === 'conversion-progress') window.__progress.push(payload)
      emit(event, payload)
    }
  }`

/** The interface's store state (Pinia's public state object of the store "index"). */
export const STATE = `document.querySelector('#app').__vue_app__.config.globalProperties.$pinia.state.value.index`

/**
 * Starts the real program with the real interface and waits until the saved settings are
 * loaded. Temporary files of the program go to the sandbox; `env` adds to its environment.
 */
export async function startInterface(sandbox, env = {}) {
  const tmp = join(sandbox.root, 'tmp')
  mkdirSync(tmp, { recursive: true })
  const s = await Session.start({ binary: VELOXA, sandbox, env: { TMPDIR: tmp, ...env } })
  await s.waitFor(
    () => s.execute(`try { return ${STATE}.storeInitialized === true } catch { return false }`),
    'the saved settings to load',
  )
  await s.recordMessages()
  await s.execute(PROGRESS_RECORDER)
  return s
}

/**
 * Starts the program with a saved input folder "videos" in the sandbox, which `fill` (given
 * its path) fills first; `settings` are saved with it, and `env` adds to its environment.
 */
export async function startWithVideos(sandbox, fill, settings = {}, env = {}) {
  const videos = join(sandbox.root, 'videos')
  mkdirSync(videos)
  fill(videos)
  writeSettings(sandbox, { inputFolder: videos, ...settings })
  return { videos, s: await startInterface(sandbox, env) }
}

export function state(s) {
  return s.execute(`return JSON.parse(JSON.stringify(${STATE}))`)
}

/**
 * The application commands sent since start (or since the last `clearRecords`), each with
 * its arguments and whether it has been answered.
 */
export function calls(s) {
  return s.execute(`return window.__sent.filter((m) => typeof m.cmd === 'string' && !m.cmd.startsWith('plugin:'))`)
}

export function progressEvents(s) {
  return s.execute('return window.__progress')
}

export function clearRecords(s) {
  return s.execute('window.__sent.length = 0; window.__progress.length = 0')
}

/**
 * Waits until no transition or finite animation runs: menus and dialogs grow into place,
 * and a click during that lands where the element is not yet.
 */
export function settle(s) {
  return s.waitFor(
    () =>
      s.execute(`return document.getAnimations().every((a) => a.playState !== 'running' ||
        (!(a instanceof CSSTransition) && a.effect?.getComputedTiming().iterations === Infinity))`),
    'the animations to end',
  )
}

/** Clicks the first element matching `css` whose trimmed text or aria-label is `label`. */
export async function clickLabelled(s, css, label) {
  await settle(s)
  const ref = await s.waitFor(
    () =>
      s.execute(
        `return [...document.querySelectorAll(arguments[0])].find((e) =>
           e.textContent.trim() === arguments[1] || e.getAttribute('aria-label') === arguments[1]) ?? null`,
        [css, label],
      ),
    `${css} "${label}"`,
  )
  return s.command('POST', `/element/${Object.values(ref)[0]}/click`, {})
}

/** Each visible row: its name, whether it is selected, and what its status column shows. */
export function rows(s) {
  return s.execute(`return [...document.querySelectorAll('.video-item')].map((row) => {
    const has = (id) => !!row.querySelector('[data-testid=' + id + ']')
    return {
      name: row.querySelector('.name').textContent,
      selected: !row.classList.contains('deselected'),
      shows: has('row-success') ? 'done' : has('row-error') ? 'failed'
        : has('row-progress') ? row.querySelector('.percent').textContent : 'nothing',
    }
  })`)
}

/**
 * Notes every change of what a row's status column shows, as the page makes it: a state
 * that lasts less than a frame (a fast machine) or that no frame painted (a busy one) is
 * noted too.
 */
export function watchRows(s) {
  return s.execute(`
    window.__seen = {}
    window.__rowWatch?.disconnect()
    const sample = () => {
      for (const row of document.querySelectorAll('.video-item')) {
        const name = row.querySelector('.name').textContent
        const shows = row.querySelector('[data-testid=row-success]') ? 'done'
          : row.querySelector('[data-testid=row-error]') ? 'failed'
          : row.querySelector('.percent')?.textContent ?? 'nothing'
        const seen = (window.__seen[name] ??= [])
        if (seen.at(-1) !== shows) seen.push(shows)
      }
    }
    window.__rowWatch = new MutationObserver(sample)
    window.__rowWatch.observe(document.body, { childList: true, subtree: true, characterData: true })
    sample()`)
}

/** Stops the watch and returns what it saw. */
export function seenRows(s) {
  return s.execute('window.__rowWatch?.disconnect(); return window.__seen')
}

/** The texts of the notices on screen. */
export function notices(s) {
  return s.execute(`return [...document.querySelectorAll('.n-message__content')].map((e) => e.textContent.trim())`)
}

export function closeNotices(s) {
  return s.execute(`for (const b of document.querySelectorAll('.n-message__close')) b.click()
    return document.querySelectorAll('.n-message').length`)
}

/**
 * Clicks Next and waits until the rescan that the screen change starts has answered. Call
 * it once the start-up scan has answered, so that the next scan is the rescan.
 */
export async function goToProcessing(s) {
  await s.waitFor(async () => {
    const { folderScanning, scanQueued } = await state(s)
    return !folderScanning && !scanQueued
  }, 'the scan before Next')
  const before = (await calls(s)).length
  await s.click('.next-button')
  await s.waitFor(async () => {
    const scans = (await calls(s)).slice(before).filter((c) => c.cmd === 'get_video_files')
    return scans.length > 0 && scans.every((c) => c.done) && !(await state(s)).folderScanning
  }, 'the rescan after Next')
}

/**
 * What the action button reads (Convert or Stop), whether it takes presses now (for a moment
 * after it changed it does not, and only looks disabled, saying so with aria-disabled; Convert
 * with nothing to convert is disabled) and whether it has the focus.
 */
export function actionButton(s) {
  return s.execute(`const b = document.querySelector('.action-button')
    return { text: b.textContent.trim(), takesPresses: !b.disabled && b.getAttribute('aria-disabled') !== 'true',
      focused: document.activeElement === b }`)
}

/** Waits until the action button reads `text` and takes presses. */
export function actionTakesPresses(s, text) {
  return s.waitFor(async () => {
    const button = await actionButton(s)
    return button.text === text && button.takesPresses
  }, `${text} to take presses`)
}

/** The program's web processes, which run the page. */
export function webProcesses(s) {
  return s.processes().filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProc')
    } catch {
      return false // ended meanwhile
    }
  })
}

/** Whether the element matching `css` is in the page and can be seen (a screen not shown may stay in the page). */
export function shown(s, css) {
  return s.execute(
    `const e = document.querySelector(arguments[0]); return !!e && e.checkVisibility({ visibilityProperty: true })`,
    [css],
  )
}

/**
 * Moves the real pointer and presses its button as a user would: each step is
 * ['move', css] (to the element's centre), ['click'] or ['pause', ms]. Each call starts
 * with the pointer at the page's top-left corner.
 */
export async function pointer(s, steps) {
  const actions = []
  for (const [kind, arg] of steps) {
    if (kind === 'move') {
      const element = await s.find(arg)
      actions.push({ type: 'pointerMove', duration: 0, origin: { 'element-6066-11e4-a52e-4f735466cecf': element }, x: 0, y: 0 })
    } else if (kind === 'click') {
      actions.push({ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 })
    } else {
      actions.push({ type: 'pause', duration: arg })
    }
  }
  await s.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] })
  await s.command('DELETE', '/actions')
}

/**
 * Clicks with the real pointer through the X server (xdotool) at the centre of the element
 * matching `css`: `count` clicks, `gapMs` apart. The clicks carry the X server's own times,
 * so two within the double-click time make a double click however long the page takes over
 * the first (WebDriver's actions wait for the page between steps, which stretches a gap).
 */
export async function xClick(s, css, { count = 1, gapMs = 0 } = {}) {
  const [x, y] = await s.execute(
    `const box = document.querySelector(arguments[0]).getBoundingClientRect()
     return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)]`,
    [css],
  )
  const [main] = s.windows()
  execFileSync('xdotool', ['mousemove', '--window', main, String(x), String(y),
    'click', '--repeat', String(count), '--delay', String(gapMs), '1'])
}

/** A visible window of the program other than its main window (a dialog it opened), or undefined. */
export function dialogWindow(s) {
  const [main] = s.windows()
  try {
    const all = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(s.programPid())]).toString()
    return all.trim().split('\n').find((w) => w && w !== main)
  } catch {
    return undefined // xdotool exits 1 when nothing matches
  }
}

/**
 * Gives the main window the keyboard, focuses the element matching `css` in the page (with
 * `css` null, the focus stays where it is) and types on the real keyboard through the X
 * server (xdotool), so that a held key repeats as on a desktop: `steps` are xdotool's
 * commands, e.g. ['keydown', 'Return', 'sleep', '2', 'keyup', 'Return'].
 */
export async function xKeys(s, css, steps) {
  const [main] = s.windows()
  execFileSync('xdotool', ['windowfocus', '--sync', main])
  if (css) await s.execute('document.querySelector(arguments[0]).focus()', [css])
  execFileSync('xdotool', steps)
}

/** Starts counting, in the page, the events of a type (e.g. 'click', 'keyup') that reach it. */
export function countEvents(s, type) {
  return s.execute(`const [type] = arguments
    const counts = (window.__eventCounts ??= {})
    if (!(type in counts)) document.addEventListener(type, () => (counts[type] += 1), true)
    counts[type] = 0`, [type])
}

/** Waits until the page has had `count` events of a type since `countEvents`. */
export function eventsSeen(s, type, count) {
  return s.waitFor(() => s.execute('return window.__eventCounts[arguments[0]] >= arguments[1]', [type, count]),
    `${count} ${type} event(s) in the page`)
}

/** WebDriver's values of keys that have no character of their own. */
export const KEY = { enter: '\uE007', escape: '\uE00C' }

/** Presses and releases a key on the real keyboard, in the element that has the focus. */
export async function pressKey(s, key) {
  const actions = [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }]
  await s.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] })
  await s.command('DELETE', '/actions')
}

/**
 * Saves a full-window screenshot as a PNG test artefact; returns its path. WebKit takes it
 * after the page's next paint, and an idle page never paints: meanwhile the page's opacity
 * flips between 1 and 0.999 every frame, which repaints without a visible change.
 */
export async function screenshot(s, name) {
  mkdirSync(ARTIFACTS_DIR, { recursive: true })
  // Colours change with short transitions (a theme switch); show the settled screen.
  await settle(s)
  await s.execute(`window.__repaint = true
    if (!window.__flipping) {
      window.__flipping = true
      const flip = () => {
        const style = document.documentElement.style
        if (!window.__repaint) {
          window.__flipping = false
          return style.removeProperty('opacity')
        }
        window.__flips = (window.__flips ?? 0) + 1
        style.opacity = window.__flips % 2 ? '0.999' : ''
        requestAnimationFrame(flip)
      }
      requestAnimationFrame(flip)
    }`)
  try {
    const png = Buffer.from(await s.command('GET', '/screenshot'), 'base64')
    const file = join(ARTIFACTS_DIR, `${name}.png`)
    writeFileSync(file, png)
    return file
  } finally {
    await s.execute('window.__repaint = false')
  }
}

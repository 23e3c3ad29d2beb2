// The controls as a user's pointer and keyboard meet them in the real window: double clicks
// on Next, the lower edge of the bottom buttons, a preview left open on Back, the top
// buttons' tooltips under a resting pointer and beside a notice, the colour of a row's
// progress ring in each theme, and what the rows and folder fields offer the keyboard and
// assistive technology.
import { test, describe, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { makeSandbox } from './lib/session.mjs'
import {
  message,
  startWithVideos,
  state,
  calls,
  clearRecords,
  clickLabelled,
  goToProcessing,
  settle,
  shown,
  pointer,
  xClick,
  pressKey,
  KEY,
  notices,
  closeNotices,
  dialogWindow,
  countEvents,
  eventsSeen,
} from './lib/interface.mjs'

const en = (key, params) => message('en', key, params)

/** Waits until no scan is asked for or running. */
function scanDone(s) {
  return s.waitFor(async () => {
    const { folderScanning, scanQueued } = await state(s)
    return !folderScanning && !scanQueued
  }, 'the scan to end')
}

/** What lies at points along the lower edge of a button: 'button', or what covers it there. */
function lowerEdge(s, css) {
  return s.execute(
    `const button = document.querySelector(arguments[0])
     const box = button.getBoundingClientRect()
     const y = Math.ceil(box.bottom) - 1
     return [box.left + 2, (box.left + box.right) / 2, box.right - 2].map((x) => {
       const hit = document.elementFromPoint(x, y)
       return button.contains(hit) ? 'button' : hit?.className || hit?.tagName
     })`,
    [css],
  )
}

/**
 * Waits until the page has handled both clicks counted since countEvents(s, 'pointerup'): a
 * click on a disabled button has no click event, but it has its pointerup, in the same task
 * as the click of an enabled one, whose conversion request is sent at once.
 */
function clicksHandled(s) {
  return eventsSeen(s, 'pointerup', 2)
}

/** Shows the processing screen, from whichever screen is shown. */
async function toProcessing(s) {
  if (!(await shown(s, '.action-button'))) await goToProcessing(s)
}

/** Shows the setup screen, from whichever screen is shown. */
async function toSetup(s) {
  if (await shown(s, '.next-button')) return
  await clickLabelled(s, '.back-button', en('common.back'))
  await s.waitFor(() => shown(s, '.next-button'), 'the setup screen')
}

const TOP_BUTTONS = ['.top-buttons > :nth-child(1) button', '.top-buttons > :nth-child(2) button', '.top-buttons > :nth-child(3) button']
const [HELP, THEME, GLOBE] = TOP_BUTTONS

/** Whether a tooltip with this text is in the page. */
function tooltipShown(s, text) {
  return s.execute(`return [...document.querySelectorAll('.n-tooltip')].some((t) => t.textContent.trim() === arguments[0])`, [text])
}

/**
 * Waits until no tooltip with this text is in the page: a tooltip that hides fades out and
 * leaves the page a moment after its fade, later on a busy machine. One that stays fails.
 */
function tooltipGone(s, text) {
  return s.waitFor(async () => !(await tooltipShown(s, text)), `the tooltip "${text}" to go`)
}

/** What lies at the centre of each top button: 'button', or what covers it there. */
function topButtonsHit(s) {
  return s.execute(
    `return arguments[0].map((css) => {
       const button = document.querySelector(css)
       const box = button.getBoundingClientRect()
       const hit = document.elementFromPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2)
       return button.contains(hit) ? 'button' : hit?.className || hit?.tagName
     })`,
    [TOP_BUTTONS],
  )
}

async function chooseLanguage(s, label) {
  await s.click(GLOBE)
  await clickLabelled(s, '.n-dropdown-option', label)
}

describe('the controls under a real pointer and keyboard', () => {
  let sandbox
  let s

  before(async () => {
    sandbox = makeSandbox()
    // The list shows any *.mp4; nothing here is converted.
    const fill = (videos) => {
      for (const name of ['a.mp4', 'b.mp4', 'c.mp4']) writeFileSync(join(videos, name), 'not a video')
    }
    s = (await startWithVideos(sandbox, fill)).s
    await s.waitFor(async () => (await state(s)).videoFiles.length === 3, 'the start-up scan')
    await scanDone(s)
  })

  after(async () => {
    await s?.end()
    sandbox?.remove()
  })

  test('no part of the footer lies over the lower edge of Next, Back or Convert', async () => {
    assert.deepEqual(await lowerEdge(s, '.next-button'), ['button', 'button', 'button'])
    await goToProcessing(s)
    assert.deepEqual(await lowerEdge(s, '.back-button'), ['button', 'button', 'button'])
    assert.deepEqual(await lowerEdge(s, '.action-button'), ['button', 'button', 'button'])
    await clickLabelled(s, '.back-button', en('common.back'))
    await s.waitFor(() => shown(s, '.next-button'), 'the setup screen')
  })

  test('a double click on Next, quick or slow, or Convert right after the rescan button, starts no conversion', async () => {
    // Convert takes Next's place on the new screen, where the second click lands: while the
    // rescan waits (120 ms), or once it has answered and Convert is enabled (350 ms, still
    // within the double-click time).
    for (const gapMs of [120, 350]) {
      await toSetup(s)
      await scanDone(s)
      await settle(s)
      await clearRecords(s)
      await countEvents(s, 'pointerup')
      await xClick(s, '.next-button', { count: 2, gapMs })
      await s.waitFor(async () => (await calls(s)).some((c) => c.cmd === 'get_video_files' && c.done), 'the rescan')
      await scanDone(s)
      await clicksHandled(s)
      assert.deepEqual((await calls(s)).map((c) => c.cmd), ['get_video_files'], `clicks ${gapMs} ms apart`)
    }
    assert.equal(await shown(s, '.action-button'), true)

    await clearRecords(s)
    await countEvents(s, 'pointerup')
    await pointer(s, [['move', '.list-footer .rescan-button'], ['click'], ['pause', 120], ['move', '.action-button'], ['click']])
    await s.waitFor(async () => (await calls(s)).some((c) => c.cmd === 'get_video_files' && c.done), 'the rescan')
    await scanDone(s)
    await clicksHandled(s)
    assert.deepEqual((await calls(s)).map((c) => c.cmd), ['get_video_files'])
    // Once the list is in, Convert works again.
    assert.equal(await s.execute(`return document.querySelector('.action-button').disabled`), false)
  })

  test('Back drops an open preview: the next visit shows the rows closed', async () => {
    await toProcessing(s)
    await s.click('#vi_0 .eye')
    await s.waitFor(() => s.execute(`return !!document.querySelector('#vi_0 .preview')`), 'the preview')
    await clickLabelled(s, '.back-button', en('common.back'))
    await s.waitFor(() => shown(s, '.next-button'), 'the setup screen')
    await goToProcessing(s)
    assert.equal(await s.execute(`return !!document.querySelector('#vi_0 .preview')`), false)
  })

  test("a row's progress ring fills with the theme's progress colour", async () => {
    await toProcessing(s)
    await s.execute(`window.__veloxaEmit('conversion-progress',
      { current_file: 'b.mp4', current_file_index: 1, total_files: 3, percentage: 40, status: 'Processing' })`)
    const arc = () =>
      s.waitFor(
        () => s.execute(`const arc = document.querySelector('#vi_1 .ring-arc'); return arc && getComputedStyle(arc).stroke`),
        'the ring',
      )
    assert.equal(await arc(), 'rgb(47, 178, 255)')
    await clickLabelled(s, '.top-icon-button', en('common.lightTheme'))
    await s.waitFor(async () => (await arc()) === 'rgb(25, 118, 210)', 'the light theme primary colour')
    await clickLabelled(s, '.top-icon-button', en('common.darkTheme'))
    await s.waitFor(async () => (await arc()) === 'rgb(47, 178, 255)', 'the dark theme progress colour')
  })

  test('the language menu shows its first entry whole under a pointer resting on the globe', async () => {
    await settle(s)
    // The click comes before the tooltip's delay has passed; the pointer stays where it is.
    await pointer(s, [['move', GLOBE], ['pause', 200], ['click'], ['pause', 900]])
    await settle(s)
    const first = await s.execute(
      `const label = document.querySelector('.n-dropdown-option-body__label')
       const box = label.getBoundingClientRect()
       const hit = document.elementFromPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2)
       return { text: label.textContent.trim(), hit: label.contains(hit) }`,
    )
    assert.deepEqual(first, { text: 'Беларуская', hit: true })
    await tooltipGone(s, en('common.language'))

    // Closed again, the button keeps its tooltip for the next hover.
    await pointer(s, [['click'], ['move', '.screen'], ['pause', 100], ['move', GLOBE], ['pause', 800]])
    await s.waitFor(() => tooltipShown(s, en('common.language')), 'the tooltip on a new hover')
  })

  test("the Help button's tooltip hides while the help dialog it opened is shown", async () => {
    await settle(s)
    // The tooltip is up when the click comes, and the pointer stays on the button.
    await pointer(s, [['move', '.screen'], ['move', HELP], ['pause', 800]])
    await s.waitFor(() => tooltipShown(s, en('common.help')), 'the tooltip')
    // A new action sequence starts from the page's corner: move to where the pointer rests.
    await pointer(s, [['move', HELP], ['click'], ['pause', 900]])
    await s.waitFor(() => shown(s, '.help-card'), 'the help dialog')
    await tooltipGone(s, en('common.help'))

    // Closed again, the button keeps its tooltip for the next hover.
    await pressKey(s, KEY.escape)
    await s.waitFor(async () => !(await shown(s, '.help-card')), 'the dialog to close')
    await pointer(s, [['move', '.screen'], ['pause', 100], ['move', HELP], ['pause', 800]])
    await s.waitFor(() => tooltipShown(s, en('common.help')), 'the tooltip on a new hover')
    await pointer(s, [['move', '.screen']])
  })

  test('a notice leaves the top buttons clickable', async () => {
    const ru = (key) => message('ru', key)
    // A language whose warning is wide enough to reach the theme button.
    await chooseLanguage(s, 'Русский')
    await toProcessing(s)
    await scanDone(s)
    await closeNotices(s)
    await clickLabelled(s, '.action-button', ru('mainView.processing.convert'))
    // None of the stand-in files converts: the run ends with the 10 s warning.
    const warning = ru('mainView.processing.operationCompletedWithErrors')
    await s.waitFor(async () => (await notices(s)).includes(warning), 'the warning', 20000)
    await settle(s)
    assert.deepEqual(await topButtonsHit(s), ['button', 'button', 'button'])

    const themeLabel = () => s.execute('return document.querySelector(arguments[0]).getAttribute("aria-label")', [THEME])
    assert.equal(await themeLabel(), ru('common.lightTheme'))
    await pointer(s, [['move', THEME], ['click']])
    await s.waitFor(async () => (await themeLabel()) === ru('common.darkTheme'), 'the light theme')
    assert.deepEqual(await notices(s), [warning])

    await pointer(s, [['move', THEME], ['click'], ['move', '.screen']])
    await s.waitFor(async () => (await themeLabel()) === ru('common.lightTheme'), 'the dark theme')
    await closeNotices(s)
    await chooseLanguage(s, 'English')
  })

  test('the rows and the folder fields serve the keyboard and assistive technology', async () => {
    await toProcessing(s)
    await scanDone(s)
    const readRows = () =>
      s.execute(`return [...document.querySelectorAll('.video-item')].map((row) => {
        const check = row.querySelector('.row-check')
        return {
          role: check.getAttribute('role'),
          checked: check.getAttribute('aria-checked'),
          name: check.getAttribute('aria-label'),
          tabIndex: check.tabIndex,
          eye: row.querySelector('.eye').getAttribute('aria-label'),
        }
      })`)
    const eye = en('mainView.processing.showPreview')
    assert.deepEqual(
      await readRows(),
      ['a.mp4', 'b.mp4', 'c.mp4'].map((name) => ({ role: 'checkbox', checked: 'true', name, tabIndex: 0, eye })),
    )

    // Space on the focused check box toggles its row, both ways.
    await s.execute(`document.querySelector('#vi_1 .row-check').focus()`)
    for (const checked of ['false', 'true']) {
      await pressKey(s, ' ')
      await s.waitFor(async () => (await readRows())[1].checked === checked, `aria-checked ${checked}`)
      assert.deepEqual((await state(s)).videoFiles.map((r) => r.convert), [true, checked === 'true', true])
    }

    // Enter or Space in a folder field opens the folder picker; Escape closes it unchanged.
    await toSetup(s)
    const folders = await state(s)
    for (const [field, key] of [['.input-folder input', KEY.enter], ['.output-folder input', ' ']]) {
      await clearRecords(s)
      await s.execute(`document.querySelector(arguments[0]).focus()`, [field])
      await pressKey(s, key)
      const picker = await s.waitFor(() => dialogWindow(s), `the folder picker from ${field}`)
      execFileSync('xdotool', ['windowfocus', '--sync', picker, 'key', 'Escape'])
      await s.waitFor(async () => (await s.messages()).some((m) => m.cmd === 'plugin:dialog|open' && m.done), 'the picker to answer')
    }
    const after = await state(s)
    assert.deepEqual([after.inputFolder, after.outputFolder], [folders.inputFolder, folders.outputFolder])
  })
})

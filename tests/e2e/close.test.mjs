// Closing the window: the page that listens to the close request decides, a page that
// does not closes at once. The close button is pressed the way a window manager does it.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { Session, makeSandbox, BUILD_DIR } from './lib/session.mjs'

const requestClose = (window) => execFileSync(join(BUILD_DIR, 'veloxa-request-close'), [window])

/**
 * Whether a test page that was not marked replaced (see the reload below) is shown and
 * ready, read in one step: a document being replaced answers nothing or false.
 */
async function testPageReady(s) {
  try {
    return await s.execute(`return !window.__replaced && document.querySelector('#status')?.textContent === 'ready'`)
  } catch {
    return false
  }
}

async function withTestPage(body) {
  const sandbox = makeSandbox()
  const s = await Session.start({ args: ['--page-set=test'], sandbox })
  try {
    await s.waitFor(() => testPageReady(s), 'the test page')
    await body(s)
  } finally {
    await s.end()
    sandbox.remove()
  }
}

/** Presses a key in the program's message box once it shows. */
async function answerDialog(s, key) {
  const [main] = s.windows()
  const dialog = await s.waitFor(() => s.windows().find((w) => w !== main), 'the message box')
  execFileSync('xdotool', ['windowfocus', '--sync', dialog, 'key', '--clearmodifiers', key])
}

test('without a close listener the window closes at once', async () => {
  await withTestPage(async (s) => {
    const [main] = s.windows()
    requestClose(main)
    await s.waitFor(() => s.windows().length === 0, 'the window to close')
  })
})

test('with a close listener the page is asked, and No keeps the window open', async () => {
  await withTestPage(async (s) => {
    await s.executeAsync('window.askBeforeClose().then(arguments[0])')
    const [main] = s.windows()
    requestClose(main)
    await answerDialog(s, 'Escape')
    await s.waitFor(() => s.execute('return window.closeAnswers.length === 1'), 'the answer')
    assert.deepEqual(await s.execute('return window.closeAnswers'), ['No'])
    const events = await s.execute('return window.received.map((e) => e.event)')
    assert.deepEqual(events, ['veloxa://close-requested'])
    // The page has its answer and on No sends nothing more: what stays once the message
    // box has gone stays open.
    await s.waitFor(() => s.windows().length < 2, 'the message box to go')
    assert.deepEqual(s.windows(), [main])
  })
})

test('with a close listener, Yes and window destroy end the program', async () => {
  await withTestPage(async (s) => {
    await s.executeAsync('window.askBeforeClose().then(arguments[0])')
    const pid = s.programPid()
    requestClose(s.windows()[0])
    await answerDialog(s, 'Return')
    await s.waitFor(() => s.windows().length === 0, 'the window to close')
    await s.waitForExit(pid)
  })
})

test('a close listener of a page that is gone does not keep the window open', async () => {
  await withTestPage(async (s) => {
    assert.equal(typeof (await s.executeAsync('window.listenTo("veloxa://close-requested").then(arguments[0])')), 'number')
    // The page is loaded anew; its new document does not listen.
    await s.execute('window.__replaced = true; location.reload()')
    await s.waitFor(() => testPageReady(s), 'the reloaded page')
    requestClose(s.windows()[0])
    await s.waitFor(() => s.windows().length === 0, 'the window to close')
  })
})

// Languages, themes, the footer heart, the help dialog's licence link and the settings
// file, in the real program with the real interface.
import { test, describe, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { makeSandbox } from './lib/session.mjs'
import {
  LICENSE_TEXT,
  makeClip,
  message,
  writeSettings,
  readSettings,
  startInterface,
  startWithVideos,
  state,
  clickLabelled,
  goToProcessing,
  settle,
} from './lib/interface.mjs'

const DARK_BODY = 'rgb(18, 24, 33)'
const LIGHT_BODY = 'rgb(248, 248, 248)'

/** The texts of a screen as they are painted in one frame, read after the next frame. */
function painted(s, readers) {
  return s.executeAsync(
    `const done = arguments[arguments.length - 1]
     const readers = arguments[0]
     requestAnimationFrame(() => {
       const out = {}
       for (const [name, [css, attribute]] of Object.entries(readers)) {
         const element = document.querySelector(css)
         out[name] = !element ? null : attribute ? element.getAttribute(attribute) : element.textContent.trim()
       }
       done(out)
     })`,
    [readers],
  )
}

const SETUP_TEXTS = {
  next: ['.next-button'],
  inputLabel: ['.setup .info-label > span'],
  folderNote: ['.folder-note'],
  languageButton: ['.top-buttons > :last-child button', 'aria-label'],
}

function setupTexts(code) {
  return {
    next: message(code, 'common.next'),
    inputLabel: message(code, 'mainView.setup.inputFolder'),
    folderNote: message(code, 'mainView.setup.videosFound', { count: 1 }),
    languageButton: message(code, 'common.language'),
  }
}

const PROCESSING_TEXTS = {
  title: ['.titled-header'],
  selectAll: ['.select-all'],
  selection: ['.selection-text'],
  status: ['.status-text'],
  back: ['.back-button'],
  convert: ['.action-button'],
}

function processingTexts(code) {
  return {
    title: `${message(code, 'common.conversion')} • 30 fps`,
    selectAll: message(code, 'mainView.processing.selectAll'),
    selection: message(code, 'mainView.processing.videoSelected', { num: 1 }),
    status: message(code, 'mainView.processing.processingStatus', { completed: 0, total: 1 }),
    back: message(code, 'common.back'),
    convert: message(code, 'mainView.processing.convert'),
  }
}

async function chooseLanguage(s, label) {
  await s.click('.top-buttons > :last-child button')
  await clickLabelled(s, '.n-dropdown-option', label)
}

function bodyColour(s) {
  return s.execute('return getComputedStyle(document.body).backgroundColor')
}

describe('languages, themes, the heart and the help dialog', () => {
  let sandbox
  let s

  before(async () => {
    sandbox = makeSandbox()
    s = (await startWithVideos(sandbox, (videos) => makeClip(join(videos, 'clip.mp4'), { seconds: 1 }))).s
    await s.waitFor(async () => (await state(s)).videoFiles.length === 1, 'the start-up scan')
  })

  after(async () => {
    await s?.end()
    sandbox?.remove()
  })

  test('a language switch re-renders the visible texts at once, on both screens', async () => {
    assert.deepEqual(await painted(s, SETUP_TEXTS), setupTexts('en'))
    await chooseLanguage(s, 'Deutsch')
    assert.deepEqual(await painted(s, SETUP_TEXTS), setupTexts('de'))

    await goToProcessing(s)
    assert.deepEqual(await painted(s, PROCESSING_TEXTS), processingTexts('de'))
    await chooseLanguage(s, 'Русский')
    assert.deepEqual(await painted(s, PROCESSING_TEXTS), processingTexts('ru'))
  })

  test("the footer's heart shows the current language's thank-you phrases in order", async () => {
    const phrases = message('ru', 'common.ty').split('$')
    // Each bubble is noted as it appears: it is gone again after a second.
    await s.execute(`window.__bubbles = []
      new MutationObserver((changes) => {
        for (const change of changes)
          for (const node of change.addedNodes)
            if (node instanceof Element)
              for (const b of [node, ...node.querySelectorAll('.bubble')]) if (b.matches('.bubble')) window.__bubbles.push(b.textContent)
      }).observe(document.body, { childList: true, subtree: true })`)
    for (let count = 1; count <= 2; count++) {
      await s.click('.heart')
      await s.waitFor(() => s.execute('return window.__bubbles.length >= arguments[0]', [count]), `bubble ${count}`)
    }
    assert.deepEqual(await s.execute('return window.__bubbles'), phrases.slice(0, 2))
  })

  test('a theme switch changes the controls at once and the body colour after its fade, and back', async () => {
    // The toolkit's colour variable of the primary button changes in the same frame; the
    // body colour fades to the new one over a short transition.
    const primary = () => s.execute(`return getComputedStyle(document.querySelector('.action-button')).getPropertyValue('--n-color')`)
    const bodyBecomes = (colour) => s.waitFor(async () => (await bodyColour(s)) === colour, colour)
    assert.equal(await bodyColour(s), DARK_BODY)
    const darkPrimary = await primary()
    await clickLabelled(s, '.top-icon-button', message('ru', 'common.lightTheme'))
    assert.notEqual(await primary(), darkPrimary)
    await bodyBecomes(LIGHT_BODY)
    await clickLabelled(s, '.top-icon-button', message('ru', 'common.darkTheme'))
    assert.equal(await primary(), darkPrimary)
    await bodyBecomes(DARK_BODY)
  })

  test("the help dialog opens in the current language and its licence link reaches the opener", async () => {
    await clickLabelled(s, '.top-icon-button', message('ru', 'common.help'))
    await s.waitFor(() => s.execute(`return !!document.querySelector('.help-card')`), 'the help dialog')
    // The card's text is visible only once the dialog has grown in.
    const title = message('ru', 'common.helpTitle')
    await s.waitFor(async () => (await s.text('.help-card .n-card-header__main')) === title, 'the guide title')

    const before = sandbox.opened().length
    await settle(s)
    await s.click('.help-card a[href="VeloxaLicense"]')
    const [opened] = await s.waitFor(() => sandbox.opened().slice(before).length && sandbox.opened().slice(before), 'the opener')
    assert.ok(opened.startsWith(join(sandbox.root, 'tmp') + '/'), opened)
    assert.equal(readFileSync(opened, 'utf8'), readFileSync(LICENSE_TEXT, 'utf8'))
    // The page stayed where it was.
    assert.equal(await s.execute('return location.href'), 'veloxa://localhost/index.html')

    await clickLabelled(s, '.help-card .close-button', 'Close')
    await s.waitFor(() => s.execute(`return !document.querySelector('.help-card')`), 'the dialog to close')
  })
})

test('settings changed in the window survive a restart; a damaged settings file starts with defaults', async () => {
  const sandbox = makeSandbox()
  try {
    let s = await startInterface(sandbox)
    try {
      assert.equal(await bodyColour(s), DARK_BODY)
      await chooseLanguage(s, 'Français')
      await clickLabelled(s, '.top-icon-button', message('fr', 'common.lightTheme'))
      await s.click('.setup .n-checkbox')
      await s.waitFor(async () => (await state(s)).keepAudio === true, 'Keep Audio')
    } finally {
      await s.end()
    }
    const saved = readSettings(sandbox)
    assert.deepEqual([saved.userLocale, saved.useDarkTheme, saved.keepAudio], ['fr', false, true])

    s = await startInterface(sandbox)
    try {
      await s.waitFor(async () => (await s.text('.next-button')) === message('fr', 'common.next'), 'French')
      await s.waitFor(async () => (await bodyColour(s)) === LIGHT_BODY, 'the light theme')
      assert.equal(await s.execute(`return document.querySelector('.setup .n-checkbox').classList.contains('n-checkbox--checked')`), true)
    } finally {
      await s.end()
    }

    writeSettings(sandbox, '{"userLocale": "de", "useDarkTheme": fal')
    s = await startInterface(sandbox)
    try {
      const settled = await state(s)
      assert.equal(settled.keepAudio, false)
      assert.equal(settled.inputFolder, '')
      assert.equal(await s.text('.next-button'), message('en', 'common.next'))
      assert.equal(await bodyColour(s), DARK_BODY)
      assert.equal(await s.execute(`return document.querySelector('.next-button').disabled`), true)
    } finally {
      await s.end()
    }
  } finally {
    sandbox.remove()
  }
})

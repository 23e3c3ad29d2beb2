// The desktop window with the tests' own page: window, security, opener, IPC and events.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { Session, makeSandbox } from './lib/session.mjs'

const CSP = "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:"

let sandbox
let s

before(async () => {
  sandbox = makeSandbox()
  s = await Session.start({ args: ['--page-set=test'], sandbox })
  await s.waitFor(async () => (await s.text('#status')) === 'ready', 'the test page')
  await s.recordMessages()
})

after(async () => {
  await s?.end()
  sandbox?.remove()
})

test('the window opens centred at 450 by 680 and cannot be resized', async () => {
  const rect = await s.command('GET', '/window/rect')
  assert.equal(rect.width, 450)
  assert.equal(rect.height, 680)
  assert.equal(rect.x, (1280 - 450) / 2)
  assert.equal(rect.y, (900 - 680) / 2)
  // The window manager is told that the smallest and the largest size are both
  // 450 by 680: the user can neither resize nor maximize the window.
  const [main] = s.windows()
  const hints = execFileSync('xprop', ['-id', main, 'WM_NORMAL_HINTS']).toString()
  assert.match(hints, /program specified minimum size: 450 by 680/)
  assert.match(hints, /program specified maximum size: 450 by 680/)
})

test('the page runs inside the shell with its flag set before its scripts', async () => {
  assert.equal(await s.execute('return window.__VELOXA__'), true)
  assert.equal(await s.execute('return location.href'), 'veloxa://localhost/index.html')
})

test('the content security policy blocks an inline script', async () => {
  assert.equal(await s.text('#inline-ran'), 'no')
})

test('pages are served with the security policy, their MIME type, and 404 when missing', async () => {
  const heads = await s.executeAsync(
    `const done = arguments[0];
     Promise.all(['/index.html', '/page-script.js', '/missing.js'].map((p) => fetch(p).then((r) =>
       ({ status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy') }))))
       .then(done, (e) => done(String(e)))`,
  )
  assert.deepEqual(heads[0], { status: 200, type: 'text/html; charset=utf-8', csp: CSP })
  assert.deepEqual(heads[1], { status: 200, type: 'text/javascript; charset=utf-8', csp: CSP })
  assert.equal(heads[2].status, 404)
})

test('a plugin command outside the grant is refused with the exact text', async () => {
  assert.deepEqual(await s.invoke('plugin:fs|read_file', { path: '/etc/passwd' }), {
    err: 'Command plugin:fs|read_file not allowed by ACL',
  })
  assert.deepEqual(await s.invoke('plugin:opener|open_path', { path: '/etc' }), {
    err: 'Command plugin:opener|open_path not allowed by ACL',
  })
})

test('an unknown application command answers the not-found text', async () => {
  assert.deepEqual(await s.invoke('format_disk'), { err: 'Command format_disk not found' })
})

test('a command round trip delivers its event to the page', async () => {
  await s.execute('window.received = []')
  assert.deepEqual(await s.invoke('cancel_conversion'), { ok: null })
  const events = await s.waitFor(() => s.execute('return window.received.length ? window.received : null'), 'the event')
  assert.deepEqual(events, [
    {
      event: 'conversion-progress',
      payload: { current_file: '', current_file_index: 0, total_files: 0, percentage: 0, status: 'Cancelled' },
    },
  ])
})

test('an http link with target _blank goes to the opener, other links do not', async () => {
  await s.click('#blank-link')
  await s.waitFor(() => sandbox.opened().length > 0, 'xdg-open')
  assert.deepEqual(sandbox.opened(), ['https://example.org/page'])

  await s.click('#file-link')
  await s.click('#plain-link')
  // A link handed to the opener would be a message of the page, answered once xdg-open
  // has recorded it.
  await s.waitForAnswers()
  assert.deepEqual(sandbox.opened(), ['https://example.org/page'])
  // The plain link's navigation to a remote page is refused: the app's page stays.
  assert.equal(await s.execute('return location.href'), 'veloxa://localhost/index.html')
})

test('open_url opens only http, https, mailto and tel addresses', async () => {
  assert.deepEqual(await s.invoke('plugin:opener|open_url', { url: 'mailto:a@example.org' }), { ok: null })
  const refused = await s.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' })
  assert.match(refused.err, /^Not allowed to open url file:\/\/\/etc\/passwd/)
  assert.deepEqual(sandbox.opened(), ['https://example.org/page', 'mailto:a@example.org'])
})

test('the link rule: new-tab clicks on web, mail and phone links go to the opener, others stay', async () => {
  const cases = [
    { name: 'target _blank', href: 'https://example.org/blank', target: '_blank', opened: true },
    { name: 'Ctrl held', href: 'http://example.org/ctrl', init: { ctrlKey: true }, opened: true },
    { name: 'Shift held', href: 'https://example.org/shift', init: { shiftKey: true }, opened: true },
    { name: 'mail address', href: 'mailto:someone@example.org', target: '_blank', opened: true },
    { name: 'phone number', href: 'tel:+15550100', target: '_blank', opened: true },
    { name: 'click inside the link', href: 'https://example.org/inner', target: '_blank', inner: true, opened: true },
    { name: 'Alt held', href: 'https://example.org/alt', target: '_blank', init: { altKey: true }, opened: false },
    { name: 'Meta held', href: 'https://example.org/meta', target: '_blank', init: { metaKey: true }, opened: false },
    { name: 'middle button', href: 'https://example.org/middle', target: '_blank', init: { button: 1 }, opened: false },
    { name: 'cancelled by the page', href: 'https://example.org/cancelled', target: '_blank', cancel: true, opened: false },
    { name: 'no address', href: null, target: '_blank', opened: false },
    { name: 'other scheme', href: 'ftp://example.org/file', target: '_blank', opened: false },
    { name: 'plain link', href: 'https://example.org/plain-again', opened: false },
  ]
  const before = sandbox.opened().length
  const prevented = await s.execute(
    `return arguments[0].map((c) => {
       const link = document.createElement('a')
       if (c.href) link.href = c.href
       if (c.target) link.target = c.target
       link.textContent = c.name
       const inner = document.createElement('span')
       link.appendChild(inner)
       if (c.cancel) link.addEventListener('click', (e) => e.preventDefault())
       document.body.appendChild(link)
       const click = new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0, ...c.init })
       ;(c.inner ? inner : link).dispatchEvent(click)
       link.remove()
       return click.defaultPrevented
     })`,
    [cases],
  )
  // Each handed-over click is cancelled, so the web view does not follow it as well.
  assert.deepEqual(prevented, cases.map((c) => c.opened || Boolean(c.cancel)))
  const expected = cases.filter((c) => c.opened).map((c) => c.href)
  // Every handed-over link is answered once xdg-open has recorded it.
  await s.waitForAnswers()
  assert.deepEqual(sandbox.opened().slice(before).sort(), [...expected].sort())
  assert.equal(await s.execute('return location.href'), 'veloxa://localhost/index.html')
})

test('messages nested too deep are refused and the window stays up', async () => {
  const invalid = { err: 'invalid IPC message: expected JSON text {"cmd":name,"args":{...}}' }
  const answers = await s.executeAsync(
    `const done = arguments[arguments.length - 1]
     const deep = (n) => '['.repeat(n) + ']'.repeat(n)
     const messages = [
       '{"cmd":"cancel_conversion","args":' + deep(100000) + '}',
       '{"cmd":"plugin:event|emit","args":{"event":"x","payload":' + deep(50000) + '}}',
       '{"cmd":"plugin:store|set","args":{"rid":1,"key":"k","value":' + deep(50000) + '}}',
     ]
     Promise.all(messages.map((m) => window.webkit.messageHandlers.veloxa.postMessage(m).then(JSON.parse)))
       .then(done, (e) => done({ thrown: String(e) }))`,
  )
  assert.deepEqual(answers, [invalid, invalid, invalid])
  assert.deepEqual(await s.invoke('format_disk'), { err: 'Command format_disk not found' })
})

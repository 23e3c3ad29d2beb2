// Drives the real desktop program through WebKit's WebDriver server (WebKitWebDriver)
// with plain HTTP. Every session gets its own driver, its own application-data folder
// and a recording xdg-open first on PATH.
import { spawn, execFileSync } from 'node:child_process'
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, existsSync, chmodSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { createServer } from 'node:net'
import { setTimeout as sleep } from 'node:timers/promises'

export const BUILD_DIR = resolve(process.env.VELOXA_BUILD_DIR ?? 'build')
export const VELOXA = join(BUILD_DIR, 'veloxa')
export const TEST_SHELL = join(BUILD_DIR, 'veloxa-test-shell')

function freePort() {
  return new Promise((res, rej) => {
    const server = createServer()
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => res(port))
    })
    server.on('error', rej)
  })
}

// Records, in the page, every message it sends to the program: its command, its arguments
// and whether it has been answered. It lives as long as the document. The handler object
// is kept on the window: WebKit drops an unreferenced one and hands out a fresh one, without
// the recording postMessage.
const MESSAGE_RECORDER = `
  const handler = window.webkit.messageHandlers.veloxa
  if (!window.__sent) {
    window.__sent = []
    window.__recordedHandler = handler
    const post = handler.postMessage.bind(handler)
    handler.postMessage = (text) => {
      let message
      try {
        const { cmd = null, args = null } = JSON.parse(text)
        message = { cmd, args, done: false }
      } catch {
        message = { cmd: null, args: null, done: false } // not a message the program can read
      }
      window.__sent.push(message)
      const answer = post(text)
      answer.then(() => (message.done = true), () => (message.done = true))
      return answer
    }
  }`

/** The state letter and parent of a process, or null once it is gone. */
function processStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    // The name in parentheses may hold spaces and parentheses: the fields follow the last ')'.
    const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    return { state, ppid: Number(ppid) }
  } catch {
    return null
  }
}

/** Every process below `root`: its children, theirs, and so on. */
function descendants(root) {
  const children = new Map()
  for (const name of readdirSync('/proc')) {
    const stat = /^\d+$/.test(name) ? processStat(name) : null
    if (stat) children.set(stat.ppid, [...(children.get(stat.ppid) ?? []), Number(name)])
  }
  const found = []
  const queue = [root]
  while (queue.length > 0) {
    const below = children.get(queue.shift()) ?? []
    found.push(...below)
    queue.push(...below)
  }
  return found
}

/** Whether a process still runs; one that has ended but is not yet reaped does not. */
export function running(pid) {
  const state = processStat(pid)?.state
  return state !== undefined && state !== 'Z' && state !== 'X'
}

/** A temporary home for one test: application data, fake programs and their records. */
export function makeSandbox() {
  const root = mkdtempSync(join(tmpdir(), 'veloxa-e2e-'))
  const bin = join(root, 'bin')
  const dataHome = join(root, 'data')
  mkdirSync(bin)
  mkdirSync(dataHome)
  const openerLog = join(root, 'xdg-open.log')
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openerLog}'\nexit 0\n`)
  chmodSync(join(bin, 'xdg-open'), 0o755)
  return {
    root,
    dataHome,
    appData: join(dataHome, 'com.morvelle.veloxa'),
    bin,
    /** The targets handed to xdg-open so far. */
    opened() {
      return existsSync(openerLog) ? readFileSync(openerLog, 'utf8').split('\n').filter(Boolean) : []
    },
    /**
     * Removes the sandbox. End its sessions first; the retries cover a program whose session
     * could not be made, which nothing waits for.
     */
    remove() {
      rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 })
    },
  }
}

/** How long the program and its processes may take to end after their session. */
const PROCESS_END_MS = 20000

export class Session {
  static async start({ binary = TEST_SHELL, args = [], sandbox, env = {} }) {
    const port = await freePort()
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: {
        ...process.env,
        PATH: `${sandbox.bin}:${process.env.PATH}`,
        XDG_DATA_HOME: sandbox.dataHome,
        GSETTINGS_BACKEND: 'memory',
        WEBKIT_DISABLE_COMPOSITING_MODE: '1',
        ...env,
      },
      stdio: ['ignore', 'ignore', 'pipe'],
    })
    let driverErr = ''
    driver.stderr.on('data', (d) => (driverErr += d))
    const base = `http://127.0.0.1:${port}`
    for (let i = 0; ; i++) {
      try {
        const r = await fetch(`${base}/status`)
        if (r.ok) break
      } catch {
        /* not listening yet */
      }
      if (i > 100) throw new Error(`WebKitWebDriver did not start: ${driverErr}`)
      await sleep(50)
    }
    const created = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } },
        },
      }),
    }).then((r) => r.json())
    if (!created.value?.sessionId) {
      driver.kill()
      throw new Error(`no session: ${JSON.stringify(created)} ${driverErr}`)
    }
    return new Session(base, created.value.sessionId, driver)
  }

  constructor(base, id, driver) {
    this.base = base
    this.id = id
    this.driver = driver
  }

  async command(method, path, body) {
    const r = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = await r.json()
    if (json.value && json.value.error) throw new Error(`${method} ${path}: ${json.value.error}: ${json.value.message}`)
    return json.value
  }

  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args })
  }

  /** Runs an async function body; `done` is the last argument as WebDriver defines it. */
  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script, args })
  }

  /** Calls a command through the page's message handler; answers {ok} or {err}. */
  invoke(cmd, args = {}) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.veloxa.postMessage(JSON.stringify({cmd: arguments[0], args: arguments[1]}))
         .then((text) => done(JSON.parse(text)), (e) => done({ thrown: String(e) }))`,
      [cmd, args],
    )
  }

  /** From now on records, in the page, the messages it sends to the program. */
  recordMessages() {
    return this.execute(MESSAGE_RECORDER)
  }

  /** The messages recorded so far ({ cmd, args, done }), in the order they were sent. */
  messages() {
    return this.execute('return window.__sent')
  }

  /**
   * Waits until every recorded message has its answer. An open_url is answered once
   * xdg-open has ended, so the opener's records are complete by then.
   */
  waitForAnswers(timeoutMs) {
    const answered = () => this.execute('return window.__sent.every((m) => m.done)')
    return this.waitFor(answered, 'the answers to the page', timeoutMs)
  }

  async find(css) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: css })
    return Object.values(found)[0]
  }

  async click(css) {
    const element = await this.find(css)
    return this.command('POST', `/element/${element}/click`, {})
  }

  async text(css) {
    const element = await this.find(css)
    return this.command('GET', `/element/${element}/text`)
  }

  /** Waits until `predicate` answers a true value; the limit runs on a clock that the system's time setting cannot move. */
  async waitFor(predicate, what, timeoutMs = 10000) {
    const end = performance.now() + timeoutMs
    for (;;) {
      const value = await predicate()
      if (value) return value
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`)
      await sleep(50)
    }
  }

  /** Waits until the process `pid` (e.g. from programPid) has ended. */
  waitForExit(pid, timeoutMs = 10000) {
    const gone = () => {
      try {
        process.kill(pid, 0)
        return false
      } catch {
        return true
      }
    }
    return this.waitFor(gone, 'the program to exit', timeoutMs)
  }

  /** The process id of the program the driver started. */
  programPid() {
    const children = execFileSync('pgrep', ['-P', String(this.driver.pid)]).toString().trim().split('\n')
    return Number(children[0])
  }

  /** The program and the processes below it (WebKit's web and network processes, ffmpeg). */
  processes() {
    return descendants(this.driver.pid)
  }

  /** The program's visible top-level X11 windows titled Veloxa (main window first). */
  windows() {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(this.programPid()), '--name', '^Veloxa$'])
        .toString().trim().split('\n').filter(Boolean)
    } catch {
      return [] // xdotool exits 1 when nothing matches
    }
  }

  /**
   * Ends the session (which closes the program) and the driver, and waits until the program
   * and the processes it started (WebKit's web and network processes, ffmpeg) have ended:
   * until then they may still write into the sandbox, whose removal would then fail.
   */
  async end() {
    const started = this.processes()
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' })
    } catch {
      /* the driver may already be gone */
    }
    this.driver.kill()
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once('exit', r)))
    const ended = () => !started.some(running)
    try {
      await this.waitFor(ended, 'the program and its processes to end', PROCESS_END_MS)
    } catch {
      // A process that outlives its program this long is ended here, so that the next
      // session and the sandbox's removal do not meet it.
      for (const pid of started.filter(running)) {
        try {
          process.kill(pid, 'SIGKILL')
        } catch {
          /* ended meanwhile */
        }
      }
      await this.waitFor(ended, 'the killed processes to end')
    }
  }
}

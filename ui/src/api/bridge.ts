// The page side of the desktop shell's IPC bridge.
//
// Wire protocol (the native side lives in src/shell):
// - page -> native: window.webkit.messageHandlers.veloxa.postMessage(text), where text is
//   JSON {"cmd": name, "args": {...}}; the returned promise resolves to JSON text
//   {"ok": VALUE} or {"err": VALUE}.
// - native -> page: the shell evaluates window.__veloxaEmit(eventName, payload) for every
//   emitted event; it is delivered to every listener of that event in this page.
// - the shell sets window.__VELOXA__ = true before any page script runs.

export type UnlistenFn = () => void

export interface AppEvent<T> {
  event: string
  payload: T
}

export type EventCallback<T> = (event: AppEvent<T>) => void

/** Whose events a listener wants: any emitter, or one window by its label. */
export type ListenTarget = { kind: 'Any' } | { kind: 'Window'; label: string }

/** Event the shell emits when the user asks to close the window. */
export const CLOSE_REQUESTED_EVENT = 'veloxa://close-requested'

/** The label of the one window. */
export const MAIN_WINDOW_LABEL = 'main'

interface MessageHandler {
  postMessage(message: string): Promise<string>
}

declare global {
  interface Window {
    __VELOXA__?: boolean
    __veloxaEmit?: (event: string, payload: unknown) => void
    webkit?: { messageHandlers: Record<string, MessageHandler | undefined> }
  }
}

/** True when the page runs inside the desktop shell (false in a plain browser). */
export function isInApp(): boolean {
  return typeof window !== 'undefined' && window.__VELOXA__ === true
}

function handler(): MessageHandler {
  const h = window.webkit?.messageHandlers?.veloxa
  if (!h) throw new Error('IPC bridge not available')
  return h
}

/** Calls a back-end or plugin command; resolves with its value, rejects with its error value. */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const text = await handler().postMessage(JSON.stringify({ cmd, args }))
  const reply = JSON.parse(text) as { ok?: T; err?: unknown }
  if ('err' in reply) throw reply.err
  return reply.ok as T
}

interface Listener {
  event: string
  callback: EventCallback<unknown>
}

const listeners = new Map<number, Listener>()
let nextListenerId = 1

function deliver(event: string, payload: unknown): void {
  for (const l of [...listeners.values()]) {
    if (l.event !== event) continue
    try {
      l.callback({ event, payload })
    } catch (e) {
      console.error(e)
    }
  }
}

if (typeof window !== 'undefined') window.__veloxaEmit = deliver

/**
 * Listens to an event emitted by the back end. The shell is told through
 * "plugin:event|listen" so that it knows which events the page waits for.
 */
export async function listen<T>(
  event: string,
  callback: EventCallback<T>,
  target: ListenTarget = { kind: 'Any' },
): Promise<UnlistenFn> {
  const handlerId = nextListenerId++
  listeners.set(handlerId, { event, callback: callback as EventCallback<unknown> })
  let eventId: number
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target,
      handler: handlerId,
    })
  } catch (e) {
    listeners.delete(handlerId)
    throw e
  }
  return () => {
    listeners.delete(handlerId)
    void invoke('plugin:event|unlisten', { event, eventId }).catch((e) => console.error(e))
  }
}

export interface CloseRequestedEvent {
  preventDefault(): void
  isPreventDefault(): boolean
}

/**
 * Registers a close-request handler on the main window. When the handler ends without
 * calling preventDefault, the window is destroyed ("plugin:window|destroy").
 */
export async function onCloseRequested(
  handlerFn: (event: CloseRequestedEvent) => void | Promise<void>,
): Promise<UnlistenFn> {
  const onRequest = async () => {
    let prevented = false
    const evt: CloseRequestedEvent = {
      preventDefault: () => {
        prevented = true
      },
      isPreventDefault: () => prevented,
    }
    await handlerFn(evt)
    if (!prevented) await invoke('plugin:window|destroy', { label: MAIN_WINDOW_LABEL })
  }
  return listen(CLOSE_REQUESTED_EVENT, onRequest, { kind: 'Window', label: MAIN_WINDOW_LABEL })
}

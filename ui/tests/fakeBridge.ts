// A stand-in for the shell's IPC bridge: commands answer from handlers that a test sets,
// every call is recorded, and events can be emitted to the page's listeners.
import type { CloseRequestedEvent, EventCallback, UnlistenFn } from '@/api/bridge'

type Handler = (args: Record<string, unknown>) => unknown

export interface Call {
  cmd: string
  args: Record<string, unknown>
}

class FakeBridge {
  inApp = true
  calls: Call[] = []
  handlers = new Map<string, Handler>()
  listeners = new Map<number, { event: string; callback: EventCallback<unknown> }>()
  private nextId = 1

  reset(): void {
    this.inApp = true
    this.calls = []
    this.handlers.clear()
    this.listeners.clear()
  }

  on(cmd: string, handler: Handler): void {
    this.handlers.set(cmd, handler)
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args)
  }

  emit(event: string, payload: unknown): void {
    for (const l of [...this.listeners.values()]) if (l.event === event) l.callback({ event, payload })
  }

  async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ cmd, args })
    const handler = this.handlers.get(cmd)
    if (!handler) throw `Command ${cmd} not found`
    return (await handler(args)) as T
  }

  async listen<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
    const id = this.nextId++
    this.listeners.set(id, { event, callback: callback as EventCallback<unknown> })
    return () => {
      this.listeners.delete(id)
    }
  }
}

export const fake = new FakeBridge()

/** The module that replaces "@/api/bridge" in tests. */
export const fakeBridgeModule = {
  CLOSE_REQUESTED_EVENT: 'veloxa://close-requested',
  MAIN_WINDOW_LABEL: 'main',
  isInApp: () => fake.inApp,
  invoke: <T>(cmd: string, args?: Record<string, unknown>) => fake.invoke<T>(cmd, args),
  listen: <T>(event: string, cb: EventCallback<T>) => fake.listen<T>(event, cb),
  onCloseRequested: (handler: (e: CloseRequestedEvent) => void | Promise<void>) =>
    fake.listen('veloxa://close-requested', async () => {
      let prevented = false
      await handler({ preventDefault: () => (prevented = true), isPreventDefault: () => prevented })
      if (!prevented) await fake.invoke('plugin:window|destroy', { label: 'main' })
    }),
}

/** An in-memory settings store behind the store plugin's commands. */
export function installSettingsStore(saved: Record<string, unknown> = {}): Map<string, unknown> {
  const data = new Map(Object.entries(saved))
  let opened = false
  fake.on('plugin:store|get_store', () => (opened ? 7 : null))
  fake.on('plugin:store|load', () => {
    opened = true
    return 7
  })
  fake.on('plugin:store|get', (args) => {
    const key = args.key as string
    return [data.has(key) ? data.get(key) : null, data.has(key)]
  })
  fake.on('plugin:store|set', (args) => {
    data.set(args.key as string, args.value)
    return null
  })
  return data
}

/** Lets every pending promise callback and watcher run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await new Promise<void>((resolve) => queueMicrotask(resolve))
}

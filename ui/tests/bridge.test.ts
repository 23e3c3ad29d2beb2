// The page side of the shell's IPC bridge, over a stand-in for the WebKit message handler:
// the JSON that each call posts, how replies settle, and how emitted events reach listeners.
import { beforeEach, describe, expect, it } from 'vitest'
import { invoke, listen, onCloseRequested } from '@/api/bridge'
import { commandApi } from '@/api/commandApi'

let posted: { cmd: string; args: Record<string, unknown> }[] = []
let answer: (cmd: string) => unknown = () => ({ ok: null })

beforeEach(() => {
  posted = []
  answer = (cmd) => ({ ok: cmd === 'plugin:event|listen' ? 41 : null })
  window.webkit = {
    messageHandlers: {
      veloxa: {
        postMessage: async (text: string) => {
          const message = JSON.parse(text) as { cmd: string; args: Record<string, unknown> }
          posted.push(message)
          return JSON.stringify(answer(message.cmd))
        },
      },
    },
  }
})

function emit(event: string, payload: unknown): void {
  window.__veloxaEmit!(event, payload)
}

describe('the bridge', () => {
  it('resolves with the ok value and rejects with the error value unchanged', async () => {
    answer = (cmd) => (cmd === 'convert_videos' ? { err: { code: 20, details: '0' } } : { ok: [1, true] })
    await expect(invoke('plugin:store|get', { rid: 1, key: 'x' })).resolves.toEqual([1, true])
    await expect(invoke('convert_videos', { params: {} })).rejects.toEqual({ code: 20, details: '0' })
  })

  it.each([
    ['the progress event, from any emitter', () => commandApi.onConversionProgress(() => undefined), 'conversion-progress', { kind: 'Any' }],
    ['the close request, on the main window', () => onCloseRequested(() => undefined), 'veloxa://close-requested', { kind: 'Window', label: 'main' }],
  ])('listens to %s', async (_name, subscribe, event, target) => {
    const unlisten = await subscribe()
    expect(posted[0]).toMatchObject({ cmd: 'plugin:event|listen', args: { event, target } })
    unlisten()
    expect(posted[1]).toEqual({ cmd: 'plugin:event|unlisten', args: { event, eventId: 41 } })
  })

  it('hands each progress payload to its listener until it unlistens', async () => {
    const seen: unknown[] = []
    const unlisten = await listen<number>('conversion-progress', (e) => seen.push(e.payload))
    emit('conversion-progress', 1)
    emit('other-event', 2)
    unlisten()
    emit('conversion-progress', 3)
    expect(seen).toEqual([1])
  })

  it.each([
    ['destroys the window when the handler lets it close', false, ['plugin:window|destroy']],
    ['keeps the window when the handler cancels the request', true, []],
  ])('%s', async (_name, cancel, expected) => {
    const unlisten = await onCloseRequested((e) => {
      if (cancel) e.preventDefault()
    })
    posted = []
    emit('veloxa://close-requested', null)
    await new Promise((r) => setTimeout(r, 0))
    expect(posted.map((p) => p.cmd)).toEqual(expected)
    if (!cancel) expect(posted[0].args).toEqual({ label: 'main' })
    unlisten()
  })
})

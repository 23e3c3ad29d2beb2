import { beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent } from 'vue'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { fake } from './fakeBridge'

vi.mock('@/api/bridge', async () => (await import('./fakeBridge')).fakeBridgeModule)

const { i18n, i18nGlobal } = await import('@/i18n')
const { useAppStore } = await import('@/stores/appStore')
const { useCloseRequest } = await import('@/composables/useCloseRequest')

let pinia: Pinia

function closeHandler() {
  let handler!: ReturnType<typeof useCloseRequest>
  mount(
    defineComponent({
      setup() {
        handler = useCloseRequest()
        return () => null
      },
    }),
    { global: { plugins: [pinia, i18n] } },
  )
  return handler
}

function closeEvent() {
  let prevented = false
  return { preventDefault: () => (prevented = true), isPreventDefault: () => prevented }
}

beforeEach(() => {
  fake.reset()
  pinia = createPinia()
  setActivePinia(pinia)
  i18nGlobal.locale.value = 'en'
})

describe('closing the window', () => {
  it('closes at once when no conversion runs', async () => {
    const event = closeEvent()
    await closeHandler()(event)
    expect(event.isPreventDefault()).toBe(false)
    expect(fake.calls).toEqual([])
  })

  it('asks in the current language during a conversion and keeps running on No', async () => {
    i18nGlobal.locale.value = 'pl'
    useAppStore().processing = true
    fake.on('plugin:dialog|message', () => 'Nie')
    const event = closeEvent()
    await closeHandler()(event)
    expect(fake.callsOf('plugin:dialog|message')).toEqual([
      { message: i18nGlobal.t('common.closeAppDialogTitle'), buttons: { OkCancelCustom: ['Tak', 'Nie'] } },
    ])
    expect(event.isPreventDefault()).toBe(true)
    expect(fake.callsOf('cancel_conversion')).toEqual([])
    expect(useAppStore().processing).toBe(true)
  })

  it('cancels the conversion and closes on Yes', async () => {
    useAppStore().processing = true
    fake.on('plugin:dialog|message', () => 'Yes')
    fake.on('cancel_conversion', () => null)
    const event = closeEvent()
    await closeHandler()(event)
    expect(fake.callsOf('cancel_conversion')).toHaveLength(1)
    expect(event.isPreventDefault()).toBe(false)
    expect(useAppStore().processing).toBe(false)
  })

  it('fails, leaving the window open, when the cancel is refused', async () => {
    useAppStore().processing = true
    fake.on('plugin:dialog|message', () => 'Yes')
    fake.on('cancel_conversion', () => {
      throw { code: 4, details: 'boom' }
    })
    await expect(closeHandler()(closeEvent())).rejects.toEqual({ code: 4, details: 'boom' })
    expect(useAppStore().processing).toBe(true)
  })
})

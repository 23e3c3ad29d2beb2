import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { fake, installSettingsStore, settle } from './fakeBridge'

vi.mock('@/api/bridge', async () => (await import('./fakeBridge')).fakeBridgeModule)

const { usePersistentSettings, acceptsLoadedValue } = await import('@/composables/usePersistentSettings')
const { useAppStore } = await import('@/stores/appStore')
const { i18nGlobal } = await import('@/i18n')
const { darkThemeOverrides, lightThemeOverrides } = await import('@/theme/overrides')

beforeEach(() => {
  fake.reset()
  setActivePinia(createPinia())
  i18nGlobal.locale.value = 'en'
})

describe('the settings layer', () => {
  it('loads the saved values in table order, keeping a saved null and defaults for absent keys', async () => {
    installSettingsStore({ inputFolder: '/videos', customFps: null, useGpu: true })
    const s = usePersistentSettings({ useGpu: false, inputFolder: '', customFps: 30 as number | null, cpuLimit: 75 })
    await s.loadAllSettings()
    expect(fake.callsOf('plugin:store|get').map((a) => a.key)).toEqual(['useGpu', 'inputFolder', 'customFps', 'cpuLimit'])
    expect(fake.callsOf('plugin:store|load')).toEqual([{ path: 'settings.json' }])
    expect(s.useGpu.value).toBe(true)
    expect(s.inputFolder.value).toBe('/videos')
    expect(s.customFps.value).toBeNull()
    expect(s.cpuLimit.value).toBe(75)
  })

  it('reuses a store that the shell already has open', async () => {
    installSettingsStore()
    fake.on('plugin:store|get_store', () => 3)
    const s = usePersistentSettings({ cpuLimit: 75 })
    await s.loadAllSettings()
    expect(fake.callsOf('plugin:store|load')).toHaveLength(0)
    expect(fake.callsOf('plugin:store|get')[0]).toEqual({ rid: 3, key: 'cpuLimit' })
  })

  it('writes a changed setting at once under its key', async () => {
    const data = installSettingsStore()
    const s = usePersistentSettings({ outputFolder: '' })
    await s.loadAllSettings()
    s.outputFolder.value = '/out'
    await nextTick()
    await settle()
    expect(data.get('outputFolder')).toBe('/out')
  })

  it('neither loads nor saves outside the desktop shell', async () => {
    fake.inApp = false
    const s = usePersistentSettings({ cpuLimit: 75 })
    await s.loadAllSettings()
    s.cpuLimit.value = 50
    await nextTick()
    await settle()
    expect(fake.calls).toEqual([])
    expect(s.cpuLimit.value).toBe(50)
  })

  it.each([
    ['a number for a text', '', 5, false],
    ['a text for a number', 30, '30', false],
    ['null for a number', 30, null, true],
    ['null for a flag', true, null, false],
    ['an object for a text', '', {}, false],
    ['a flag for a flag', false, true, true],
  ])('takes a loaded value only with the default type: %s', (_name, def, value, accepted) => {
    expect(acceptsLoadedValue(def, value)).toBe(accepted)
  })
})

describe('the global store', () => {
  it('starts with the first-run defaults and loads nothing outside the shell', async () => {
    fake.inApp = false
    const store = useAppStore()
    await store.init()
    expect(store.isDarkTheme).toBe(true)
    expect(store.theme).toBe(darkThemeOverrides)
    expect(store.locale).toBe('en')
    expect(store.storeInitialized).toBe(true)
    expect([store.inputFolder, store.outputFolder, store.targetFps, store.keepAudio, store.audioBitrate]).toEqual(['', '', 30, false, 192])
    expect([store.useCustomVideoQuality, store.videoQuality, store.cpuLimit, store.useGpu]).toEqual([false, 16, 75, false])
    expect(fake.calls).toEqual([])
  })

  it('applies the saved language and theme once the settings are loaded', async () => {
    installSettingsStore({ userLocale: 'de', useDarkTheme: false })
    const store = useAppStore()
    expect(store.locale).toBe('en')
    await store.init()
    expect(store.locale).toBe('de')
    expect(i18nGlobal.t('common.yes')).toBe('Ja')
    expect(store.theme).toBe(lightThemeOverrides)
  })

  it('shows English for a saved language that has no table', async () => {
    installSettingsStore({ userLocale: 'xx' })
    const store = useAppStore()
    await store.init()
    expect(store.locale).toBe('xx')
    expect(i18nGlobal.t('common.no')).toBe('No')
  })

  it('leaves the store uninitialised and the language unapplied when a store call fails', async () => {
    installSettingsStore({ userLocale: 'de' })
    fake.on('plugin:store|get', () => {
      throw 'store broken'
    })
    const store = useAppStore()
    await expect(store.init()).rejects.toBe('store broken')
    expect(store.storeInitialized).toBe(false)
    expect(store.locale).toBe('en')
  })

  it('switches the theme, saves it and repaints the page body', async () => {
    const data = installSettingsStore()
    const store = useAppStore()
    await store.init()
    store.switchTheme()
    await settle()
    expect(store.isDarkTheme).toBe(false)
    expect(data.get('useDarkTheme')).toBe(false)
    expect(document.body.style.backgroundColor).toBe('rgb(248, 248, 248)')
  })

  it('saves the language chosen in the menu', async () => {
    const data = installSettingsStore()
    const store = useAppStore()
    await store.init()
    store.setLocale('ua')
    await settle()
    expect(data.get('userLocale')).toBe('ua')
    expect(i18nGlobal.t('common.no')).toBe('Ні')
  })

  it('resets every setting to its default and marks the store initialised again', async () => {
    installSettingsStore({ cpuLimit: 20, userLocale: 'fr', inputFolder: '/v' })
    const store = useAppStore()
    await store.init()
    await store.resetSettings()
    expect([store.cpuLimit, store.inputFolder, store.locale]).toEqual([75, '', 'en'])
    expect(store.storeInitialized).toBe(true)
  })
})

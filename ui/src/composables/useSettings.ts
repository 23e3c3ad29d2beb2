// The thirteen user settings with their defaults, the language switch and the reset.
import { nextTick } from 'vue'
import { i18nGlobal } from '@/i18n'
import { usePersistentSettings } from './usePersistentSettings'

/** Defaults, in the order in which the settings are loaded. */
export const SETTINGS_DEFAULTS = {
  useDarkTheme: true as boolean,
  userLocale: 'en' as string,
  inputFolder: '' as string,
  outputFolder: '' as string,
  targetFps: 30 as number | null,
  useCustomFps: false as boolean,
  customFps: 30 as number | null,
  keepAudio: false as boolean,
  audioBitrate: 192 as number | null,
  useCustomVideoQuality: false as boolean,
  videoQuality: 16 as number | null,
  cpuLimit: 75 as number | null,
  useGpu: false as boolean,
}

export type Settings = typeof SETTINGS_DEFAULTS

export function useSettings() {
  const settings = usePersistentSettings(SETTINGS_DEFAULTS)

  function setLocale(code: string): void {
    settings.userLocale.value = code
    i18nGlobal.locale.value = code
  }

  async function resetDefaults(callback?: () => void): Promise<void> {
    const keys = (Object.keys(SETTINGS_DEFAULTS) as (keyof Settings)[]).filter((k) => k !== 'userLocale')
    for (const key of keys) {
      ;(settings[key] as { value: unknown }).value = SETTINGS_DEFAULTS[key]
    }
    settings.userLocale.value = SETTINGS_DEFAULTS.userLocale
    setLocale(SETTINGS_DEFAULTS.userLocale)
    await nextTick()
    callback?.()
  }

  return { ...settings, setLocale, resetDefaults }
}

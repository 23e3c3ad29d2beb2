// The settings file "settings.json" through the shell's store plugin. This module is
// loaded on demand, only inside the desktop shell.
import { invoke } from '@/api/bridge'

export const SETTINGS_FILE = 'settings.json'

/** The resource id of the opened store; null until initSettingsStore has run. */
export let settingsStore: number | null = null

/** Opens the settings store: the already open one when there is one, else loads the file. */
export async function initSettingsStore(): Promise<void> {
  let rid = await invoke<number | null>('plugin:store|get_store', { path: SETTINGS_FILE })
  if (rid === null || rid === undefined) {
    rid = await invoke<number>('plugin:store|load', { path: SETTINGS_FILE })
  }
  settingsStore = rid
}

/** The saved value of a key (null included), or the default when the key is not saved. */
export async function loadSettings<T>(key: string, defaultValue: T): Promise<T> {
  if (settingsStore === null) return defaultValue
  const [value, exists] = await invoke<[unknown, boolean]>('plugin:store|get', {
    rid: settingsStore,
    key,
  })
  return exists ? (value as T) : defaultValue
}

/** Writes a key; the plugin saves the file shortly after the last change. */
export async function saveSettings(key: string, value: unknown): Promise<void> {
  if (settingsStore === null) return
  await invoke('plugin:store|set', { rid: settingsStore, key, value })
}

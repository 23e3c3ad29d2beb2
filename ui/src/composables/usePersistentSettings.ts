// Reactive settings that are loaded from and saved to the settings store.
import { ref, watch, type Ref } from 'vue'
import { isInApp } from '@/api/bridge'

type SettingsRefs<T> = { [K in keyof T]: Ref<T[K]> }

const loadPersistentStore = () => import('@/stores/persistentStore')

/**
 * A loaded value is taken when it has the default's JSON type; a number setting may also
 * hold null (an emptied number field). Anything else, from a damaged or hand-edited file,
 * leaves the default in place so that no screen meets a value it cannot show.
 */
export function acceptsLoadedValue(defaultValue: unknown, value: unknown): boolean {
  if (typeof defaultValue === 'number' && value === null) return true
  return typeof value === typeof defaultValue && value !== null
}

export function usePersistentSettings<T extends Record<string, unknown>>(defaults: T, watchChanges = true) {
  const values = {} as SettingsRefs<T>
  for (const key of Object.keys(defaults) as (keyof T)[]) {
    values[key] = ref(defaults[key]) as Ref<T[typeof key]>
  }

  async function saveSetting(key: keyof T & string, value: unknown): Promise<void> {
    if (!isInApp()) return
    const store = await loadPersistentStore()
    await store.saveSettings(key, value)
  }

  if (watchChanges) {
    for (const key of Object.keys(defaults) as (keyof T & string)[]) {
      watch(values[key], (value) => {
        saveSetting(key, value).catch((e) => console.error('Failed to save setting:', key, e))
      })
    }
  }

  /** Loads every key in order, one after the other; outside the shell nothing is loaded. */
  async function loadAllSettings(): Promise<void> {
    if (!isInApp()) return
    const store = await loadPersistentStore()
    await store.initSettingsStore()
    for (const key of Object.keys(defaults) as (keyof T & string)[]) {
      const value = await store.loadSettings<unknown>(key, defaults[key])
      if (acceptsLoadedValue(defaults[key], value)) values[key].value = value as T[typeof key]
    }
  }

  return { ...values, loadAllSettings, saveSetting }
}

// The single global store: settings, file list, busy flags and dialog state.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import type { GpuInfo, VideoRow } from '@/api/types'
import { i18nGlobal } from '@/i18n'
import { useSettings } from '@/composables/useSettings'
import { darkThemeOverrides, lightThemeOverrides } from '@/theme/overrides'

export const useAppStore = defineStore('index', () => {
  const settings = useSettings()
  const { useDarkTheme } = settings

  const theme = computed(() => (useDarkTheme.value ? darkThemeOverrides : lightThemeOverrides))
  const isDarkTheme = computed(() => useDarkTheme.value)
  const locale = computed(() => i18nGlobal.locale.value)
  const storeInitialized = ref(false)

  const gpuInfo = ref<GpuInfo | null>(null)
  const gpuDetecting = ref(false)
  // The rows are plain records, so that a long list costs no reactive object per row: the
  // list is replaced as a whole by a scan, and every change made to a row in place is
  // announced with `rowsChanged`, which moves `rowsVersion` on. Whatever shows a row's
  // fields reads `rowsVersion` too.
  const videoFiles = shallowRef<VideoRow[]>([])
  const rowsVersion = ref(0)
  const folderScanning = ref(false)
  // A scan has been asked for and waits out its debounce: it counts as scanning for the
  // controls that are disabled during a scan.
  const scanQueued = ref(false)
  const scanBusy = computed(() => folderScanning.value || scanQueued.value)
  const processing = ref(false)
  const processingPos = ref(0)
  const showHelp = ref(false)
  const heartIsBeating = ref(false)

  function rowsChanged(): void {
    rowsVersion.value += 1
  }

  async function init(): Promise<void> {
    await settings.loadAllSettings()
    storeInitialized.value = true
    settings.setLocale(settings.userLocale.value)
  }

  function switchTheme(): void {
    useDarkTheme.value = !useDarkTheme.value
    const bodyColor = theme.value.common?.bodyColor ?? ''
    if (typeof document !== 'undefined') document.body.style.backgroundColor = bodyColor
  }

  function setLocale(code: string): void {
    settings.setLocale(code)
  }

  async function resetSettings(): Promise<void> {
    storeInitialized.value = false
    await settings.resetDefaults(() => {
      storeInitialized.value = true
    })
  }

  return {
    theme,
    isDarkTheme,
    locale,
    storeInitialized,
    inputFolder: settings.inputFolder,
    outputFolder: settings.outputFolder,
    targetFps: settings.targetFps,
    useCustomFps: settings.useCustomFps,
    customFps: settings.customFps,
    keepAudio: settings.keepAudio,
    audioBitrate: settings.audioBitrate,
    useCustomVideoQuality: settings.useCustomVideoQuality,
    videoQuality: settings.videoQuality,
    cpuLimit: settings.cpuLimit,
    useGpu: settings.useGpu,
    gpuInfo,
    gpuDetecting,
    videoFiles,
    rowsVersion,
    folderScanning,
    scanQueued,
    scanBusy,
    processing,
    processingPos,
    showHelp,
    heartIsBeating,
    rowsChanged,
    init,
    switchTheme,
    setLocale,
    resetSettings,
  }
})

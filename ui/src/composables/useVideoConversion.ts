// The page's side of the work: folder scans, the conversion, stop, GPU detection and
// progress bookkeeping. Reads the settings from the store and writes rows and flags back.
import { computed } from 'vue'
import { commandApi } from '@/api/commandApi'
import type { UnlistenFn } from '@/api/bridge'
import {
  ConversionStatus,
  ErrorCode,
  type ConversionProgress,
  type GpuInfo,
  type VideoConversionParams,
  type VideoFile,
  type VideoRow,
} from '@/api/types'
import { useAppStore } from '@/stores/appStore'
import { debounce } from '@/utils/debounce'
import { effectiveFps } from '@/utils/frameRate'
import { LONG_NOTICE_MS, useNotice } from './useNotice'

export const SCAN_DEBOUNCE_MS = 300

export const GPU_FALLBACK: GpuInfo = {
  gpu_type: 'None',
  has_h264: false,
  has_h265: false,
  model_name: 'None',
}

function toRow(file: VideoFile, position: number): VideoRow {
  return { ...file, convert: true, progress: 0, position }
}

/** The error number of a rejection; plain-text rejections and code 0 count as None. */
const KNOWN_ERROR_CODES: ReadonlySet<number> = new Set(Object.values(ErrorCode))

export function rejectionCode(error: unknown): number {
  if (error !== null && typeof error === 'object' && 'code' in error) {
    const code = (error as { code: unknown }).code
    // A number without a message of its own reads as the generic one, never as a raw key.
    if (typeof code === 'number' && KNOWN_ERROR_CODES.has(code)) return code
  }
  return ErrorCode.None
}

export function useVideoConversion() {
  const store = useAppStore()
  const showNotice = useNotice()

  let scanGeneration = 0
  let unlistenProgress: UnlistenFn | undefined

  const selectedRows = computed(() => {
    void store.rowsVersion
    return store.videoFiles.filter((row) => row.convert)
  })

  async function scanRun(folder: string | null | undefined): Promise<void> {
    const generation = ++scanGeneration
    const isLatest = () => generation === scanGeneration
    if (!folder) {
      store.videoFiles = []
      return
    }
    if (store.folderScanning) {
      // An earlier scan still waits for its answer: stop it so this one can start.
      try {
        await commandApi.cancelConversion()
      } catch (e) {
        console.warn('Failed to cancel the running scan:', e)
      }
    }
    store.folderScanning = true
    try {
      const files = await commandApi.getVideoFiles(folder)
      if (isLatest()) store.videoFiles = files.map(toRow)
    } catch (e) {
      console.error('Scan failed:', e)
      if (isLatest()) store.videoFiles = []
    } finally {
      if (isLatest()) store.folderScanning = false
    }
  }

  const queuedScan = debounce((folder: string | null | undefined) => {
    // From here the run itself holds the scanning flag (or empties the list at once).
    store.scanQueued = false
    return scanRun(folder)
  }, SCAN_DEBOUNCE_MS)

  function scanFolder(folder: string | null | undefined): void {
    store.scanQueued = true
    queuedScan(folder)
  }

  function rescanFolder(): void {
    scanFolder(store.inputFolder)
  }

  function buildRequest(): VideoConversionParams {
    const request: VideoConversionParams = {
      input_folder: store.inputFolder,
      output_folder: store.outputFolder,
      target_fps: effectiveFps(store),
      cpu_limit: store.cpuLimit,
      keep_audio: store.keepAudio,
      audio_bitrate: store.audioBitrate,
      use_custom_video_quality: store.useCustomVideoQuality,
      video_quality: store.videoQuality,
      files: selectedRows.value.filter((row) => row.status !== ConversionStatus.Success).map((row) => row.path),
      use_gpu: store.useGpu,
    }
    const gpuType = store.gpuInfo?.gpu_type
    if (gpuType && gpuType !== 'None') request.gpu_type = gpuType
    return request
  }

  async function performConversion(): Promise<void> {
    if (selectedRows.value.length === 0) {
      showNotice('warning', 'mainView.processing.noSelection')
      return
    }
    store.processing = true
    try {
      await commandApi.convertVideos(buildRequest())
      const allSucceeded = selectedRows.value.every((row) => row.status === ConversionStatus.Success)
      if (allSucceeded) showNotice('success', 'mainView.processing.conversionCompleted')
      else showNotice('warning', 'mainView.processing.operationCompletedWithErrors', LONG_NOTICE_MS)
    } catch (e) {
      showNotice('warning', `errors.${rejectionCode(e)}`, LONG_NOTICE_MS)
    } finally {
      store.processing = false
      store.processingPos = 0
    }
  }

  async function cancelConversion(): Promise<void> {
    try {
      await commandApi.cancelConversion()
    } catch (e) {
      console.warn('Failed to cancel the conversion:', e)
    }
    store.processing = false
    store.processingPos = 0
  }

  async function detectGpu(): Promise<void> {
    if (store.gpuDetecting) return
    store.gpuDetecting = true
    try {
      store.gpuInfo = await commandApi.getGpuInfo()
    } catch (e) {
      console.error('GPU detection failed:', e)
      store.gpuInfo = { ...GPU_FALLBACK }
    } finally {
      store.gpuDetecting = false
    }
  }

  function applyProgress(progress: ConversionProgress | null | undefined): void {
    if (!progress || progress.status === ConversionStatus.Cancelled) return
    const row = store.videoFiles.find((r) => r.name === progress.current_file)
    if (!row) return
    const percent = Math.floor(progress.percentage)
    row.progress = Number.isNaN(percent) ? 0 : percent
    row.status = progress.status
    store.rowsChanged()
    store.processingPos = row.position ?? 0
  }

  async function setupProgressListener(): Promise<void> {
    unlistenProgress = await commandApi.onConversionProgress(applyProgress)
  }

  function cleanup(): void {
    unlistenProgress?.()
  }

  return {
    selectedRows,
    scanFolder,
    rescanFolder,
    performConversion,
    cancelConversion,
    detectGpu,
    setupProgressListener,
    cleanup,
  }
}

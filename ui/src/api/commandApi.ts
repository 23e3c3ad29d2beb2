// The six back-end commands and the progress event, the page's only road to the back end.
import { invoke, listen, type UnlistenFn } from './bridge'
import type { ConversionProgress, GpuInfo, LicenseType, VideoConversionParams, VideoFile } from './types'

export const PROGRESS_EVENT = 'conversion-progress'

export const commandApi = {
  getVideoFiles(folderPath: string): Promise<VideoFile[]> {
    return invoke<VideoFile[]>('get_video_files', { folderPath })
  },

  getVideoThumbnail(path: string): Promise<string | null> {
    return invoke<string | null>('get_video_thumbnail', { path })
  },

  convertVideos(params: VideoConversionParams): Promise<string> {
    return invoke<string>('convert_videos', { params })
  },

  async cancelConversion(): Promise<void> {
    await invoke('cancel_conversion', {})
  },

  async openLicense(license: LicenseType): Promise<void> {
    await invoke('open_bundled_license', { license })
  },

  getGpuInfo(): Promise<GpuInfo> {
    return invoke<GpuInfo>('get_gpu_info', {})
  },

  onConversionProgress(callback: (progress: ConversionProgress) => void): Promise<UnlistenFn> {
    return listen<ConversionProgress>(PROGRESS_EVENT, (event) => callback(event.payload))
  },
}

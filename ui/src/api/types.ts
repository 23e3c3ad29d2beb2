// The records and vocabularies that cross between the page and the back end.

export const ErrorCode = {
  None: 0,
  Cancelled: 1,
  FolderNotFound: 2,
  NoVideoFiles: 3,
  Io: 4,
  FfmpegNotFound: 10,
  FfprobeNotFound: 11,
  FfmpegSpawnFailed: 12,
  FfprobeFailed: 13,
  FfmpegFailed: 14,
  InvalidFps: 20,
  InvalidNewDuration: 21,
  EmptyInputFile: 22,
  VideoQualityOutOfRange: 23,
  AudioBitrateInvalid: 24,
  ReadMetadataFailed: 25,
  PathTraversalDetected: 26,
  InvalidInputPath: 27,
  LicenseNotFound: 28,
} as const
export type ErrorCode = (typeof ErrorCode)[keyof typeof ErrorCode]

export const ConversionStatus = {
  Processing: 'Processing',
  Success: 'Success',
  Error: 'Error',
  Cancelled: 'Cancelled',
} as const
export type ConversionStatus = (typeof ConversionStatus)[keyof typeof ConversionStatus]

export const LicenseType = {
  FFmpegNotice: 'FFmpegNotice',
  FFmpegLicense: 'FFmpegLicense',
  VeloxaLicense: 'VeloxaLicense',
} as const
export type LicenseType = (typeof LicenseType)[keyof typeof LicenseType]

export type GpuType = 'Nvidia' | 'Amd' | 'Intel' | 'Apple' | 'None'

export interface AppError {
  code: number
  details: string | null
}

export interface VideoFile {
  path: string
  name: string
  size: number
}

/** One row of the file list: a scanned file plus its selection and progress. */
export interface VideoRow extends VideoFile {
  convert: boolean
  progress: number
  position: number
  status?: ConversionStatus
}

export interface ConversionProgress {
  current_file: string
  current_file_index: number
  total_files: number
  percentage: number
  status: ConversionStatus
}

export interface GpuInfo {
  gpu_type: GpuType
  has_h264: boolean
  has_h265: boolean
  model_name: string
}

/** Numbers may be null: an emptied number field is sent as it is stored. */
export interface VideoConversionParams {
  input_folder: string
  output_folder: string
  target_fps: number | null
  cpu_limit: number | null
  keep_audio: boolean
  audio_bitrate: number | null
  use_custom_video_quality: boolean
  video_quality: number | null
  files: string[]
  use_gpu: boolean
  gpu_type?: string
}

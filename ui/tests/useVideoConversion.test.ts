import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { fake, settle } from './fakeBridge'

vi.mock('@/api/bridge', async () => (await import('./fakeBridge')).fakeBridgeModule)
const notices: { kind: string; key: string; duration: number }[] = []
vi.mock('@/composables/useNotice', () => ({
  DEFAULT_NOTICE_MS: 5000,
  LONG_NOTICE_MS: 10000,
  useNotice: () => (kind: string, key: string, duration = 5000) => notices.push({ kind, key, duration }),
}))

const { useVideoConversion } = await import('@/composables/useVideoConversion')
const { useAppStore } = await import('@/stores/appStore')

type Store = ReturnType<typeof useAppStore>

function files(...names: string[]) {
  return names.map((name, i) => ({ path: `/in/${name}`, name, size: 1000 + i }))
}

function progress(current_file: string, percentage: number, status: string) {
  return { current_file, current_file_index: 1, total_files: 1, percentage, status }
}

/** A command answer that the test releases by hand. */
function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

let store: Store
let conversion: ReturnType<typeof useVideoConversion>

beforeEach(() => {
  fake.reset()
  fake.inApp = false
  notices.length = 0
  setActivePinia(createPinia())
  store = useAppStore()
  conversion = useVideoConversion()
  vi.useFakeTimers()
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})

afterEach(() => {
  vi.useRealTimers()
})

describe('folder scans', () => {
  it('collapses changes within 300 ms into one scan of the last folder', async () => {
    fake.on('get_video_files', () => files('a.mp4', 'b.mp4'))
    conversion.scanFolder('/one')
    await vi.advanceTimersByTimeAsync(100)
    conversion.scanFolder('/two')
    await vi.advanceTimersByTimeAsync(100)
    conversion.scanFolder('/three')
    await vi.advanceTimersByTimeAsync(299)
    expect(fake.callsOf('get_video_files')).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(fake.callsOf('get_video_files')).toEqual([{ folderPath: '/three' }])
    expect(store.videoFiles).toEqual([
      { path: '/in/a.mp4', name: 'a.mp4', size: 1000, convert: true, progress: 0, position: 0 },
      { path: '/in/b.mp4', name: 'b.mp4', size: 1001, convert: true, progress: 0, position: 1 },
    ])
    expect(store.folderScanning).toBe(false)
  })

  it('cancels a running scan first and shows only the newer answer', async () => {
    const first = deferred<unknown>()
    const answers = [first.promise, Promise.resolve(files('new.mp4'))]
    fake.on('get_video_files', () => answers.shift())
    fake.on('cancel_conversion', () => null)

    conversion.scanFolder('/old')
    await vi.advanceTimersByTimeAsync(300)
    expect(store.folderScanning).toBe(true)
    conversion.scanFolder('/new')
    await vi.advanceTimersByTimeAsync(300)
    expect(fake.calls.map((c) => c.cmd)).toEqual(['get_video_files', 'cancel_conversion', 'get_video_files'])
    expect(store.videoFiles.map((r) => r.name)).toEqual(['new.mp4'])
    expect(store.folderScanning).toBe(false)

    first.resolve(files('stale.mp4'))
    await settle()
    expect(store.videoFiles.map((r) => r.name)).toEqual(['new.mp4'])
  })

  it('keeps the scanning flag of a newer scan when an older one ends with a rejection', async () => {
    const first = deferred<unknown>()
    const second = deferred<unknown>()
    const answers = [first.promise, second.promise]
    fake.on('get_video_files', () => answers.shift())
    fake.on('cancel_conversion', () => null)
    conversion.scanFolder('/old')
    await vi.advanceTimersByTimeAsync(300)
    conversion.scanFolder('/new')
    await vi.advanceTimersByTimeAsync(300)
    first.reject({ code: 1, details: null })
    await settle()
    expect(store.folderScanning).toBe(true)
    second.resolve(files('x.mp4'))
    await settle()
    expect(store.folderScanning).toBe(false)
    expect(store.videoFiles).toHaveLength(1)
  })

  it('counts a scan as busy from the request on, through its debounce, until its run ends', async () => {
    const answer = deferred<unknown>()
    fake.on('get_video_files', () => answer.promise)
    conversion.scanFolder('/in')
    expect(store.scanBusy).toBe(true)
    await vi.advanceTimersByTimeAsync(299)
    expect([store.scanQueued, store.folderScanning]).toEqual([true, false])
    await vi.advanceTimersByTimeAsync(1)
    expect([store.scanQueued, store.folderScanning]).toEqual([false, true])
    answer.resolve(files('a.mp4'))
    await settle()
    expect(store.scanBusy).toBe(false)

    conversion.scanFolder('')
    expect(store.scanBusy).toBe(true)
    await vi.advanceTimersByTimeAsync(300)
    expect(store.scanBusy).toBe(false)
  })

  it('empties the list for an empty folder without calling the back end', async () => {
    store.videoFiles = [{ path: '/a', name: 'a', size: 1, convert: true, progress: 0, position: 0 }]
    conversion.scanFolder('')
    await vi.advanceTimersByTimeAsync(300)
    expect(store.videoFiles).toEqual([])
    expect(fake.calls).toEqual([])
  })

  it('shows an empty list when the scan is refused', async () => {
    store.videoFiles = [{ path: '/a', name: 'a', size: 1, convert: true, progress: 0, position: 0 }]
    fake.on('get_video_files', () => {
      throw { code: 2, details: 'missing' }
    })
    conversion.scanFolder('/gone')
    await vi.advanceTimersByTimeAsync(300)
    expect(store.videoFiles).toEqual([])
    expect(store.folderScanning).toBe(false)
  })

  it('rescans the current input folder', async () => {
    fake.on('get_video_files', () => [])
    store.inputFolder = '/current'
    conversion.rescanFolder()
    await vi.advanceTimersByTimeAsync(300)
    expect(fake.callsOf('get_video_files')).toEqual([{ folderPath: '/current' }])
  })
})

describe('conversion', () => {
  async function scanned(...names: string[]) {
    fake.on('get_video_files', () => files(...names))
    conversion.scanFolder('/in')
    await vi.advanceTimersByTimeAsync(300)
  }

  it('sends the settings with exactly the request keys, in order', async () => {
    await scanned('a.mp4', 'b.mp4', 'c.mp4')
    Object.assign(store, {
      inputFolder: '/in',
      outputFolder: '',
      targetFps: 0,
      useCustomFps: true,
      customFps: 23.976,
      cpuLimit: 50,
      keepAudio: false,
      audioBitrate: 128,
      useCustomVideoQuality: true,
      videoQuality: 20,
      useGpu: true,
      gpuInfo: { gpu_type: 'Nvidia', has_h264: true, has_h265: true, model_name: 'GeForce' },
    })
    store.videoFiles[1].convert = false
    store.rowsChanged()
    fake.on('convert_videos', () => 'done')
    await conversion.performConversion()
    const [{ params }] = fake.callsOf('convert_videos') as { params: Record<string, unknown> }[]
    expect(Object.keys(params)).toEqual([
      'input_folder',
      'output_folder',
      'target_fps',
      'cpu_limit',
      'keep_audio',
      'audio_bitrate',
      'use_custom_video_quality',
      'video_quality',
      'files',
      'use_gpu',
      'gpu_type',
    ])
    expect(params).toEqual({
      input_folder: '/in',
      output_folder: '',
      target_fps: 23.976,
      cpu_limit: 50,
      keep_audio: false,
      audio_bitrate: 128,
      use_custom_video_quality: true,
      video_quality: 20,
      files: ['/in/a.mp4', '/in/c.mp4'],
      use_gpu: true,
      gpu_type: 'Nvidia',
    })
  })

  it.each([
    ['before detection', null],
    ['without a usable adapter', { gpu_type: 'None', has_h264: false, has_h265: false, model_name: 'None' }],
  ])('leaves gpu_type out %s and sends use_gpu as stored', async (_name, gpuInfo) => {
    await scanned('a.mp4')
    Object.assign(store, { gpuInfo, useGpu: true, targetFps: 60 })
    fake.on('convert_videos', () => 'done')
    await conversion.performConversion()
    const params = (fake.callsOf('convert_videos')[0] as { params: Record<string, unknown> }).params
    expect('gpu_type' in params).toBe(false)
    expect(params.use_gpu).toBe(true)
    expect(params.target_fps).toBe(60)
  })

  it('sends only the selected rows that did not succeed on a second run', async () => {
    await scanned('a.mp4', 'b.mp4', 'c.mp4')
    fake.on('convert_videos', () => {
      fake.emit('conversion-progress', progress('a.mp4', 100, 'Success'))
      fake.emit('conversion-progress', progress('b.mp4', 0, 'Error'))
      fake.emit('conversion-progress', progress('c.mp4', 40, 'Processing'))
      return 'done'
    })
    await conversion.setupProgressListener()
    await conversion.performConversion()
    await conversion.performConversion()
    const sent = fake.callsOf('convert_videos').map((a) => (a.params as { files: string[] }).files)
    expect(sent).toEqual([['/in/a.mp4', '/in/b.mp4', '/in/c.mp4'], ['/in/b.mp4', '/in/c.mp4']])
  })

  it('ends with a success notice when every selected row succeeded', async () => {
    await scanned('a.mp4')
    await conversion.setupProgressListener()
    fake.on('convert_videos', () => {
      expect(store.processing).toBe(true)
      fake.emit('conversion-progress', progress('a.mp4', 100, 'Success'))
      return 'done'
    })
    await conversion.performConversion()
    expect(notices).toEqual([{ kind: 'success', key: 'mainView.processing.conversionCompleted', duration: 5000 }])
    expect([store.processing, store.processingPos]).toEqual([false, 0])
  })

  it('warns for 10 s when a selected row did not succeed', async () => {
    await scanned('a.mp4', 'b.mp4')
    await conversion.setupProgressListener()
    fake.on('convert_videos', () => {
      fake.emit('conversion-progress', progress('a.mp4', 100, 'Success'))
      return 'done'
    })
    await conversion.performConversion()
    expect(notices).toEqual([{ kind: 'warning', key: 'mainView.processing.operationCompletedWithErrors', duration: 10000 }])
  })

  it.each([
    ['an error record', { code: 14, details: 'ffmpeg failed' }, 'errors.14'],
    ['plain text', 'invalid args `params` for command `convert_videos`: ...', 'errors.0'],
    ['code 0', { code: 0, details: null }, 'errors.0'],
    ['an unassigned code', { code: 7, details: null }, 'errors.0'],
  ])('shows the error message of a rejection with %s', async (_name, rejection, key) => {
    await scanned('a.mp4')
    fake.on('convert_videos', () => {
      throw rejection
    })
    await conversion.performConversion()
    expect(notices).toEqual([{ kind: 'warning', key, duration: 10000 }])
    expect(store.processing).toBe(false)
  })

  it('warns and sends nothing when no row is selected', async () => {
    await scanned('a.mp4')
    store.videoFiles[0].convert = false
    store.rowsChanged()
    await conversion.performConversion()
    expect(notices).toEqual([{ kind: 'warning', key: 'mainView.processing.noSelection', duration: 5000 }])
    expect(fake.callsOf('convert_videos')).toEqual([])
  })

  it('resets the flags when Stop is answered, then shows the cancellation warning', async () => {
    await scanned('a.mp4', 'b.mp4')
    await conversion.setupProgressListener()
    const run = deferred<string>()
    fake.on('convert_videos', () => run.promise)
    fake.on('cancel_conversion', () => {
      fake.emit('conversion-progress', progress('b.mp4', 0, 'Cancelled'))
      run.reject({ code: 1, details: 'Cancelled' })
      return null
    })
    const converting = conversion.performConversion()
    fake.emit('conversion-progress', progress('b.mp4', 37.5, 'Processing'))
    expect(store.processingPos).toBe(1)
    await conversion.cancelConversion()
    expect([store.processing, store.processingPos]).toEqual([false, 0])
    await converting
    expect(notices).toEqual([{ kind: 'warning', key: 'errors.1', duration: 10000 }])
    expect(store.videoFiles[1]).toMatchObject({ status: 'Processing', progress: 37 })
  })
})

describe('progress records', () => {
  beforeEach(async () => {
    fake.on('get_video_files', () => files('a.mp4', 'b.mp4'))
    conversion.scanFolder('/in')
    await vi.advanceTimersByTimeAsync(300)
    await conversion.setupProgressListener()
  })

  it('rounds the percentage down and follows the row', () => {
    fake.emit('conversion-progress', progress('b.mp4', 99.9, 'Processing'))
    expect(store.videoFiles[1]).toMatchObject({ progress: 99, status: 'Processing' })
    expect(store.processingPos).toBe(1)
  })

  it.each([
    ['a file not in the list', progress('zzz.mp4', 50, 'Processing')],
    ['a cancellation', progress('a.mp4', 0, 'Cancelled')],
    ['no payload', null],
  ])('ignores %s', (_name, payload) => {
    fake.emit('conversion-progress', payload)
    expect(store.videoFiles[0]).not.toHaveProperty('status')
    expect(store.processingPos).toBe(0)
  })

  it('stops listening after cleanup', () => {
    conversion.cleanup()
    fake.emit('conversion-progress', progress('a.mp4', 10, 'Processing'))
    expect(store.videoFiles[0].progress).toBe(0)
  })
})

describe('GPU detection', () => {
  it('stores the detected adapter', async () => {
    const gpu = { gpu_type: 'Intel', has_h264: true, has_h265: false, model_name: 'Iris' }
    fake.on('get_gpu_info', () => gpu)
    await conversion.detectGpu()
    expect(store.gpuInfo).toEqual(gpu)
    expect(store.gpuDetecting).toBe(false)
  })

  it('falls back to no GPU when detection fails, and runs once at a time', async () => {
    const answer = deferred<unknown>()
    fake.on('get_gpu_info', () => answer.promise)
    const first = conversion.detectGpu()
    await conversion.detectGpu()
    answer.reject('lspci failed')
    await first
    expect(fake.callsOf('get_gpu_info')).toHaveLength(1)
    expect(store.gpuInfo).toEqual({ gpu_type: 'None', has_h264: false, has_h265: false, model_name: 'None' })
  })
})

import { beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { NMessageProvider } from 'naive-ui'
import { fake, settle } from './fakeBridge'

vi.mock('@/api/bridge', async () => (await import('./fakeBridge')).fakeBridgeModule)

const { i18n, i18nGlobal } = await import('@/i18n')
const { useAppStore } = await import('@/stores/appStore')
const Processing = (await import('@/components/Processing.vue')).default
const HelpDialog = (await import('@/components/HelpDialog.vue')).default
const AppFooter = (await import('@/components/AppFooter.vue')).default
const Setup = (await import('@/components/Setup.vue')).default
const VideoItem = (await import('@/components/VideoItem.vue')).default
const { useNotice } = await import('@/composables/useNotice')

let pinia: Pinia

function mountIn(component: ReturnType<typeof defineComponent>) {
  const Host = defineComponent({ setup: () => () => h(NMessageProvider, null, { default: () => h(component) }) })
  return mount(Host, { global: { plugins: [pinia, i18n] }, attachTo: document.body })
}

function row(name: string, position: number, extra: object = {}) {
  return { path: `/in/${name}`, name, size: 2048, convert: true, progress: 0, position, ...extra }
}

beforeEach(() => {
  fake.reset()
  fake.inApp = false
  pinia = createPinia()
  setActivePinia(pinia)
  i18nGlobal.locale.value = 'en'
  document.body.innerHTML = ''
})

describe('processing screen', () => {
  it('selects all unless all are selected, then deselects all', async () => {
    const store = useAppStore()
    store.videoFiles = [row('a.mp4', 0), row('b.mp4', 1, { convert: false })]
    const wrapper = mountIn(Processing)
    const selectAll = () => wrapper.get('.select-all').trigger('click')
    await selectAll()
    expect(store.videoFiles.map((r) => r.convert)).toEqual([true, true])
    await selectAll()
    expect(store.videoFiles.map((r) => r.convert)).toEqual([false, false])
    expect(wrapper.text()).toContain('No videos selected')
    wrapper.unmount()
  })

  it('counts processed rows and offers Convert only for rows not yet converted', async () => {
    const store = useAppStore()
    store.videoFiles = [row('a.mp4', 0, { progress: 100, status: 'Success' }), row('b.mp4', 1, { status: 'Error' })]
    const wrapper = mountIn(Processing)
    const action = () => wrapper.get('.action-button')
    expect(wrapper.text()).toContain('1 of 2 video(s) processed')
    expect(action().attributes('disabled')).toBeUndefined()

    store.videoFiles[1].convert = false
    store.rowsChanged()
    await nextTick()
    expect(wrapper.text()).toContain('All videos processed.')
    expect(action().attributes('disabled')).toBeDefined()

    store.processing = true
    await nextTick()
    expect(action().text()).toBe('Stop')
    expect(action().attributes('disabled')).toBeUndefined()
    expect(wrapper.get('.back-button').attributes('disabled')).toBeDefined()
    wrapper.unmount()
  })

  it.each([
    ['Convert', false, 'convert'],
    ['Stop', true, 'stop'],
  ] as const)("ignores a double click's second and later clicks on %s", async (text, processing, event) => {
    const store = useAppStore()
    store.videoFiles = [row('a.mp4', 0)]
    store.processing = processing
    const wrapper = mountIn(Processing)
    await nextTick()
    const action = wrapper.get('.action-button')
    expect(action.text()).toBe(text)
    const emitted = () => wrapper.findComponent(Processing).emitted(event)?.length ?? 0
    // A click's count: the second and later clicks of a double click, a single click, and
    // Enter or Space on the focused button.
    for (const [detail, expected] of [[2, 0], [3, 0], [1, 1], [0, 2]]) {
      action.element.dispatchEvent(new MouseEvent('click', { detail, bubbles: true }))
      expect(emitted(), `a click with detail ${detail}`).toBe(expected)
    }
    wrapper.unmount()
  })

  /** A press made at `time` on the page's clock, as the web engine stamps its events. */
  function pressAt(element: Element, time: number): void {
    const event = new MouseEvent('click', { detail: 0, bubbles: true })
    Object.defineProperty(event, 'timeStamp', { value: time })
    element.dispatchEvent(event)
  }

  it.each([
    ['Stop', 'Convert', true, 'stop'],
    ['Convert', 'Stop or the end of a run', false, 'convert'],
  ] as const)(
    '%s, after %s, looks inactive and ignores presses made within 500 ms, keeping the focus',
    async (text, _, processing, event) => {
      vi.useFakeTimers() // performance.now() too
      const store = useAppStore()
      store.videoFiles = [row('a.mp4', 0)]
      store.processing = !processing
      const wrapper = mountIn(Processing)
      await nextTick()
      const action = () => wrapper.get<HTMLElement>('.action-button')
      const emitted = () => wrapper.findComponent(Processing).emitted(event)?.length ?? 0
      // The toolkit's disabled look and aria-disabled, but never the native disabled, which
      // would take the focus from the button.
      const looks = () => ({
        inactive: action().classes('n-button--disabled'),
        ariaDisabled: action().attributes('aria-disabled') ?? null,
        disabled: action().attributes('disabled') ?? null,
        focused: document.activeElement === action().element,
      })
      action().element.focus()
      await vi.advanceTimersByTimeAsync(1000)
      const changed = performance.now()
      store.processing = processing
      await nextTick()
      expect(action().text()).toBe(text)
      expect(looks()).toEqual({ inactive: true, ariaDisabled: 'true', disabled: null, focused: true })
      pressAt(action().element, changed + 10)
      await vi.advanceTimersByTimeAsync(499)
      expect(looks()).toEqual({ inactive: true, ariaDisabled: 'true', disabled: null, focused: true })
      await vi.advanceTimersByTimeAsync(1)
      expect(looks()).toEqual({ inactive: false, ariaDisabled: null, disabled: null, focused: true })
      // A press made in the 500 ms that a stalled page gets to only now is still ignored.
      pressAt(action().element, changed + 499)
      expect(emitted()).toBe(0)
      pressAt(action().element, changed + 500)
      expect(emitted()).toBe(1)
      wrapper.unmount()
      vi.useRealTimers()
    },
  )

  it('measures the 500 ms from the press that changed the button where its time is later than the change', async () => {
    vi.useFakeTimers()
    const store = useAppStore()
    store.videoFiles = [row('a.mp4', 0)]
    const wrapper = mountIn(Processing)
    await vi.advanceTimersByTimeAsync(1000)
    const action = () => wrapper.get('.action-button')
    const stops = () => wrapper.findComponent(Processing).emitted('stop')?.length ?? 0
    // The window system's clock runs a few ms ahead of the page's.
    const pressed = performance.now() + 8
    pressAt(action().element, pressed)
    expect(wrapper.findComponent(Processing).emitted('convert')).toHaveLength(1)
    store.processing = true
    await vi.advanceTimersByTimeAsync(500)
    expect(action().attributes('aria-disabled')).toBe('true')
    pressAt(action().element, pressed + 499)
    expect(stops()).toBe(0)
    await vi.advanceTimersByTimeAsync(8)
    expect(action().attributes('aria-disabled')).toBeUndefined()
    pressAt(action().element, pressed + 500)
    expect(stops()).toBe(1)
    wrapper.unmount()
    vi.useRealTimers()
  })

  it('hands the focus to Back when a run leaves Convert nothing to convert', async () => {
    const store = useAppStore()
    store.videoFiles = [row('a.mp4', 0)]
    store.processing = true
    const wrapper = mountIn(Processing)
    await nextTick()
    wrapper.get<HTMLElement>('.action-button').element.focus()
    Object.assign(store.videoFiles[0], { progress: 100, status: 'Success' })
    store.rowsChanged()
    store.processing = false
    await nextTick()
    await nextTick()
    expect(wrapper.get('.action-button').attributes('disabled')).toBeDefined()
    expect(document.activeElement).toBe(wrapper.get('.back-button').element)
    wrapper.unmount()
  })
})

describe('notices', () => {
  function mountNotices() {
    let show!: ReturnType<typeof useNotice>
    const Shows = defineComponent({
      setup() {
        show = useNotice()
        return () => null
      },
    })
    const wrapper = mountIn(Shows)
    const texts = () => [...document.querySelectorAll('.n-message__content')].map((e) => e.textContent?.trim())
    return { wrapper, show, texts }
  }

  it('shows a notice identical to a shown one once, restarting its time, and stacks different ones', async () => {
    vi.useFakeTimers()
    const { wrapper, show, texts } = mountNotices()
    const failed = i18nGlobal.t('errors.0')
    const done = i18nGlobal.t('mainView.processing.conversionCompleted')
    show('warning', 'errors.0', 10000)
    await vi.advanceTimersByTimeAsync(4000)
    show('warning', 'errors.0', 10000)
    show('success', 'mainView.processing.conversionCompleted')
    show('warning', 'errors.0', 10000)
    await nextTick()
    expect(texts()).toEqual([failed, done])
    // The success notice ends 5 s after it came, the warning 10 s after it was last given.
    await vi.advanceTimersByTimeAsync(5000)
    expect(texts()).toEqual([failed])
    await vi.advanceTimersByTimeAsync(4999)
    expect(texts()).toEqual([failed])
    await vi.advanceTimersByTimeAsync(1)
    expect(texts()).toEqual([])

    // Once gone, by its time or by its close button, the notice shows again when given.
    show('warning', 'errors.0', 10000)
    await nextTick()
    expect(texts()).toEqual([failed])
    ;(document.querySelector('.n-message__close') as HTMLElement).click()
    await nextTick()
    expect(texts()).toEqual([])
    show('warning', 'errors.0', 10000)
    await nextTick()
    expect(texts()).toEqual([failed])
    wrapper.unmount()
    vi.useRealTimers()
  })
})

describe('file rows', () => {
  function mountRow(item: ReturnType<typeof row>, processing = false) {
    const Host = defineComponent({
      setup: () => () => h(NMessageProvider, null, { default: () => h(VideoItem, { videoItem: item, processing }) }),
    })
    return mount(Host, { global: { plugins: [pinia, i18n] }, attachTo: document.body })
  }

  it('toggle on a click of the row but not of the eye or the placeholder, and ask again after no picture', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const answers: unknown[] = [null, 'data:image/png;base64,AAAA']
    fake.on('get_video_thumbnail', () => answers.shift())
    const item = row('a.mp4', 0)
    const wrapper = mountRow(item)
    await wrapper.get('.name').trigger('click')
    expect(item.convert).toBe(false)

    await wrapper.get('.eye').trigger('click')
    await settle()
    expect(item.convert).toBe(false)
    expect(wrapper.find('.preview-not-available').exists()).toBe(true)
    await wrapper.get('.preview-not-available').trigger('click')
    expect(wrapper.find('.preview').exists()).toBe(false)
    expect(item.convert).toBe(false)

    await wrapper.get('.eye').trigger('click')
    await settle()
    expect(wrapper.get('.thumbnail').attributes('src')).toBe('data:image/png;base64,AAAA')
    await wrapper.get('.thumbnail').trigger('click')
    await wrapper.get('.eye').trigger('click')
    expect(fake.callsOf('get_video_thumbnail')).toEqual([{ path: '/in/a.mp4' }, { path: '/in/a.mp4' }])
    wrapper.unmount()
  })

  it('ignore clicks while a conversion runs', async () => {
    const item = row('a.mp4', 0)
    const wrapper = mountRow(item, true)
    await wrapper.get('.name').trigger('click')
    expect(item.convert).toBe(true)
    expect(wrapper.get('.eye').attributes('disabled')).toBeDefined()
    wrapper.unmount()
  })

  it.each([
    [0, '0 B'],
    [1536, '1.5 KB'],
    [1048576, '1 MB'],
  ])('show %d bytes as %s', (size, text) => {
    const wrapper = mountRow({ ...row('a.mp4', 0), size })
    expect(wrapper.get('.meta').text()).toBe(text)
    wrapper.unmount()
  })
})

describe('following the running file', () => {
  it('scrolls to the first row at the start and to a reported row one second later', async () => {
    vi.useFakeTimers()
    const scrolls: unknown[] = []
    vi.spyOn(Element.prototype, 'scrollTo').mockImplementation(function (this: Element, o?: unknown) {
      if (this.classList.contains('v-vl')) scrolls.push(o)
    } as Element['scrollTo'])
    const store = useAppStore()
    store.videoFiles = Array.from({ length: 10 }, (_, i) => row(`f${i}.mp4`, i))
    const wrapper = mountIn(Processing)
    store.processing = true
    await nextTick()
    expect(scrolls).toEqual([{ left: 0, top: 0, behavior: 'smooth' }])
    store.processingPos = 5
    await nextTick()
    await vi.advanceTimersByTimeAsync(999)
    expect(scrolls).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(scrolls[1]).toEqual({ left: 0, top: 5 * 44, behavior: 'smooth' })
    wrapper.unmount()
    vi.useRealTimers()
  })
})

describe('setup screen', () => {
  it('resets the custom rate on every choice of the list', async () => {
    const store = useAppStore()
    const wrapper = mountIn(Setup)
    store.targetFps = 0
    store.useCustomFps = true
    store.customFps = 47.5
    await nextTick()
    expect(wrapper.find('.n-input-number').exists()).toBe(true)
    const select = wrapper.findComponent({ name: 'Select' })
    select.vm.$emit('update:value', 0)
    await nextTick()
    expect([store.targetFps, store.useCustomFps, store.customFps]).toEqual([0, true, 30])
    wrapper.unmount()
  })

  it('shows the default output folder as the placeholder', async () => {
    const store = useAppStore()
    store.inputFolder = 'D:\\Videos'
    const wrapper = mountIn(Setup)
    await nextTick()
    expect(wrapper.get('.output-folder input').attributes('placeholder')).toBe('D:\\Videos\\converted_videos_30fps')
    wrapper.unmount()
  })
})

describe('setup controls', () => {
  const NVIDIA = { gpu_type: 'Nvidia', has_h264: true, has_h265: true, model_name: 'GeForce RTX 3060' }
  const NO_GPU = { gpu_type: 'None', has_h264: false, has_h265: false, model_name: 'None' }

  it.each([
    ['while detecting', { gpuDetecting: true }, true, 'Detecting GPU...'],
    ['before any answer', {}, true, ''],
    ['without a usable GPU', { gpuInfo: NO_GPU }, true, 'No compatible GPU detected'],
    ['with a detected GPU', { gpuInfo: NVIDIA }, false, 'GeForce RTX 3060'],
  ])('GPU check box and status line %s', async (_name, state, disabled, status) => {
    const store = useAppStore()
    Object.assign(store, state)
    const wrapper = mountIn(Setup)
    await nextTick()
    const gpuBox = wrapper.findAll('.n-checkbox')[1]
    expect(gpuBox.classes().includes('n-checkbox--disabled')).toBe(disabled)
    expect(wrapper.find('.gpu-status').exists() ? wrapper.get('.gpu-status').text() : '').toBe(status)
    wrapper.unmount()
  })

  it('keeps a saved GPU choice checked but disabled without a GPU, and hides the quality slider while it is on', async () => {
    const store = useAppStore()
    Object.assign(store, { gpuInfo: NO_GPU, useGpu: true, useCustomVideoQuality: true })
    const wrapper = mountIn(Setup)
    await nextTick()
    const [, gpuBox, qualityBox] = wrapper.findAll('.n-checkbox')
    expect(gpuBox.classes()).toEqual(expect.arrayContaining(['n-checkbox--checked', 'n-checkbox--disabled']))
    expect(qualityBox.classes()).toContain('n-checkbox--disabled')
    expect(wrapper.findAll('.n-slider')).toHaveLength(1)
    store.useGpu = false
    await nextTick()
    expect(wrapper.findAll('.n-slider')).toHaveLength(2)
    wrapper.unmount()
  })

  it.each([
    ['no input folder', '', false, [], true, ''],
    ['a scan running', '/in', true, [], true, ''],
    ['an empty folder', '/in', false, [], false, 'No videos found'],
    ['two videos', '/in', false, [row('a.mp4', 0), row('b.mp4', 1)], false, '2 video(s) found'],
  ])('Next and the folder note with %s', async (_name, inputFolder, folderScanning, videoFiles, disabled, note) => {
    const store = useAppStore()
    Object.assign(store, { inputFolder, folderScanning, videoFiles })
    const wrapper = mountIn(Setup)
    await nextTick()
    expect(wrapper.get('.next-button').attributes('disabled') !== undefined).toBe(disabled)
    expect(wrapper.get('.folder-note').text()).toBe(note)
    wrapper.unmount()
  })

  it('opens the picker when Enter or Space is released, once however long the key is held', async () => {
    fake.on('plugin:dialog|open', () => null)
    const wrapper = mountIn(Setup)
    const field = wrapper.get('.output-folder input')
    const key = async (type: 'keydown' | 'keyup', key: string, repeat = false) => {
      await field.trigger(type, { key, repeat })
      await settle()
    }
    const pickers = () => fake.callsOf('plugin:dialog|open').length

    // The release of a press that the field did not see, such as one that answered the picker.
    await key('keyup', 'Enter')
    expect(pickers()).toBe(0)
    await key('keydown', 'Enter')
    await key('keydown', 'Enter', true)
    await key('keydown', 'Enter', true)
    expect(pickers()).toBe(0)
    await key('keyup', 'Enter')
    expect(pickers()).toBe(1)
    await key('keydown', ' ')
    await key('keyup', ' ')
    expect(pickers()).toBe(2)
    // A press whose field lost the focus before the release.
    await key('keydown', 'Enter')
    await field.trigger('blur')
    await key('keyup', 'Enter')
    expect(pickers()).toBe(2)
    wrapper.unmount()
  })

  it('opens one picker at a time: a request while one is open does nothing', async () => {
    let answer!: (path: string | null) => void
    fake.on('plugin:dialog|open', () => new Promise((resolve) => (answer = resolve)))
    const store = useAppStore()
    const wrapper = mountIn(Setup)
    await wrapper.get('.output-folder').trigger('click')
    await wrapper.get('.output-folder').trigger('click')
    await wrapper.get('.input-folder').trigger('click')
    await settle()
    expect(fake.callsOf('plugin:dialog|open')).toHaveLength(1)
    answer('/out')
    await settle()
    expect(store.outputFolder).toBe('/out')
    await wrapper.get('.input-folder').trigger('click')
    await settle()
    expect(fake.callsOf('plugin:dialog|open')).toHaveLength(2)
    wrapper.unmount()
  })

  it("opens the picker in the field's folder, keeps the folder when cancelled and takes the chosen one", async () => {
    const answers = [null, '/videos', null]
    fake.on('plugin:dialog|open', () => answers.shift())
    const store = useAppStore()
    store.inputFolder = '/old'
    const wrapper = mountIn(Setup)
    await wrapper.get('.input-folder').trigger('click')
    await settle()
    expect(store.inputFolder).toBe('/old')
    await wrapper.get('.input-folder').trigger('click')
    await settle()
    expect(store.inputFolder).toBe('/videos')
    // An empty field names no folder: the shell opens the picker in the user's home.
    await wrapper.get('.output-folder').trigger('click')
    await settle()
    const folderOptions = { directory: true, multiple: false }
    expect(fake.callsOf('plugin:dialog|open')).toEqual([
      { options: { ...folderOptions, defaultPath: '/old' } },
      { options: { ...folderOptions, defaultPath: '/old' } },
      { options: folderOptions },
    ])
    wrapper.unmount()
  })
})

describe('help dialog', () => {
  it('opens https links with the opener and licence links with the licence viewer', async () => {
    fake.on('plugin:opener|open_url', () => null)
    fake.on('open_bundled_license', () => null)
    const store = useAppStore()
    const wrapper = mountIn(HelpDialog)
    store.showHelp = true
    await settle()
    await nextTick()
    const guide = document.querySelector('.guide') as HTMLElement
    expect(guide).not.toBeNull()
    guide.querySelector<HTMLAnchorElement>('a[href^="https:"]')!.click()
    guide.querySelector<HTMLAnchorElement>('a[href="FFmpegLicense"]')!.click()
    expect(fake.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://trac.ffmpeg.org/wiki/Encode/H.264' }])
    expect(fake.callsOf('open_bundled_license')).toEqual([{ license: 'FFmpegLicense' }])
    wrapper.unmount()
  })

  it('listens once on the new guide after closing and reopening', async () => {
    fake.on('plugin:opener|open_url', () => null)
    const store = useAppStore()
    const wrapper = mountIn(HelpDialog)
    for (const open of [true, false, true]) {
      store.showHelp = open
      await settle()
      await nextTick()
    }
    await new Promise((r) => setTimeout(r, 300))
    const guides = document.querySelectorAll('.guide')
    guides[guides.length - 1].querySelector<HTMLAnchorElement>('a[href^="https:"]')!.click()
    expect(fake.callsOf('plugin:opener|open_url')).toHaveLength(1)
    wrapper.unmount()
  })

  it('follows the language', async () => {
    const store = useAppStore()
    const wrapper = mountIn(HelpDialog)
    store.showHelp = true
    await settle()
    store.setLocale('de')
    await nextTick()
    expect(document.querySelector('.guide')!.innerHTML).toContain(`${new Date().getFullYear()}`)
    expect(document.querySelector('.guide h3')!.textContent).not.toBe('About this tool')
    wrapper.unmount()
  })
})

describe('footer', () => {
  it('shows the phrases of the current language as bubbles', async () => {
    const store = useAppStore()
    store.setLocale('it')
    const wrapper = mountIn(AppFooter)
    await wrapper.get('.heart').trigger('click')
    await wrapper.get('.heart').trigger('keydown', { key: 'Enter' })
    expect(wrapper.findAll('.bubble').map((b) => b.text())).toEqual(['Vorrei', 'ringraziare'])
    wrapper.unmount()
  })

  it('removes each bubble after 1050 ms and opens nothing after the last phrase while no donation page is set', async () => {
    vi.useFakeTimers()
    fake.on('plugin:opener|open_url', () => null)
    const wrapper = mountIn(AppFooter)
    for (let i = 0; i < 5; i++) await wrapper.get('.heart').trigger('click')
    expect(wrapper.findAll('.bubble').map((b) => b.text())).toEqual(['I would', 'like', 'to thank', 'the author!'])
    expect(fake.callsOf('plugin:opener|open_url')).toEqual([])
    await vi.advanceTimersByTimeAsync(1049)
    expect(wrapper.findAll('.bubble')).toHaveLength(4)
    await vi.advanceTimersByTimeAsync(1)
    expect(wrapper.findAll('.bubble')).toHaveLength(0)
    wrapper.unmount()
    vi.useRealTimers()
  })

  it('beats for 650 ms each time the pointer enters Help, restarting the beat', async () => {
    vi.useFakeTimers()
    const store = useAppStore()
    const wrapper = mountIn(AppFooter)
    const beating = () => wrapper.get('.heart-glyph').classes().includes('beating')
    store.heartIsBeating = true
    await vi.advanceTimersByTimeAsync(400)
    expect(beating()).toBe(true)
    store.heartIsBeating = false
    await nextTick()
    store.heartIsBeating = true
    await vi.advanceTimersByTimeAsync(400)
    expect(beating()).toBe(true)
    await vi.advanceTimersByTimeAsync(250)
    expect(beating()).toBe(false)
    wrapper.unmount()
    vi.useRealTimers()
  })
})

import { describe, expect, it, vi } from 'vitest'
import { sizeParts } from '@/utils/sizeText'
import { qualityKey } from '@/utils/quality'
import { defaultOutputPath, effectiveFps, fpsText } from '@/utils/frameRate'
import { activateHeart, splitPhrases, type HeartState } from '@/utils/thankYou'
import { debounce } from '@/utils/debounce'

describe('size text', () => {
  it.each([
    [0, 'b', 0],
    [1023, 'b', 1023],
    [1536, 'kb', 1.5],
    [1048575, 'kb', 1024],
    [1048576, 'mb', 1],
    [1234567890, 'gb', 1.15],
    [5 * 1024 ** 4, 'gb', 5120],
  ])('%d bytes read %s %s', (bytes, unit, size) => {
    expect(sizeParts(bytes)).toEqual({ unit, size })
  })
})

describe('quality label of the compression slider', () => {
  it.each([
    [0, 'losslessQuality'],
    [18, 'losslessQuality'],
    [19, 'highQuality'],
    [28, 'highQuality'],
    [29, 'mediumQuality'],
    [40, 'mediumQuality'],
    [41, 'lowQuality'],
    [51, 'lowQuality'],
  ])('%d is %s', (crf, key) => {
    expect(qualityKey(crf)).toBe(key)
  })
})

describe('frame rate texts', () => {
  it.each([
    ['D:\\Videos', 30, 'D:\\Videos\\converted_videos_30fps'],
    ['/home/me/videos', 23.976, '/home/me/videos/converted_videos_23.976fps'],
    ['', 60, 'converted_videos_60fps'],
    ['/v', null, '/v/converted_videos_fps'],
  ])('the default output of %s at %s is %s', (input, fps, expected) => {
    expect(defaultOutputPath(input, fps)).toBe(expected)
  })

  it('uses the custom rate only when it is chosen', () => {
    expect(effectiveFps({ targetFps: 0, useCustomFps: true, customFps: 47.5 })).toBe(47.5)
    expect(effectiveFps({ targetFps: 25, useCustomFps: false, customFps: 47.5 })).toBe(25)
    expect([fpsText(29.97), fpsText(120), fpsText(null)]).toEqual(['29.97', '120', ''])
  })
})

describe('thank-you phrases', () => {
  it.each([
    ['I would$like$to thank$the author!', 4],
    ['Vorrei$ringraziare$l\'autore!', 3],
    ['Ich$möchte$dem$Autor$danken!', 5],
    [' a $$ b $', 2],
  ])('%s splits into %d phrases', (text, count) => {
    expect(splitPhrases(text)).toHaveLength(count)
  })

  it('shows four bubbles and then asks for the donation page on quick activations', () => {
    const state: HeartState = { phraseIndex: 0, lastHeartClick: null }
    const phrases = splitPhrases('I would$like$to thank$the author!')
    const actions = [0, 500, 1000, 1500, 2000, 3000].map((t) => activateHeart(state, t, phrases))
    expect(actions).toEqual([
      { kind: 'bubble', phrase: 'I would' },
      { kind: 'bubble', phrase: 'like' },
      { kind: 'bubble', phrase: 'to thank' },
      { kind: 'bubble', phrase: 'the author!' },
      { kind: 'donate' },
      { kind: 'donate' },
    ])
  })

  it('starts again with the first phrase after a pause of more than 2 s', () => {
    const state: HeartState = { phraseIndex: 0, lastHeartClick: null }
    const phrases = ['one', 'two']
    activateHeart(state, 0, phrases)
    expect(activateHeart(state, 2000, phrases)).toEqual({ kind: 'bubble', phrase: 'two' })
    expect(activateHeart(state, 4001, phrases)).toEqual({ kind: 'bubble', phrase: 'one' })
  })
})

describe('debounce', () => {
  it('runs once, after the quiet time, with the last arguments', () => {
    vi.useFakeTimers()
    const fn = vi.fn()
    const d = debounce(fn, 300)
    d(1)
    vi.advanceTimersByTime(200)
    d(2)
    vi.advanceTimersByTime(299)
    expect(fn).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(fn.mock.calls).toEqual([[2]])
    vi.useRealTimers()
  })
})

// Preview state of the file rows, kept per file name by the processing screen. Only the
// visible rows have components, so the state lives here rather than in each row: a row
// scrolled out and back, or listed again by a rescan, keeps its picture and open state.
import { inject, provide, reactive, type InjectionKey } from 'vue'

export interface PreviewState {
  previewOpen: boolean
  /** Data URL of the last successful thumbnail request; once set it is the row's cache. */
  thumbnailUrl: string | null
  previewUnavailable: boolean
}

export type PreviewCache = Map<string, PreviewState>

const PREVIEW_CACHE: InjectionKey<PreviewCache> = Symbol('previewCache')

export function providePreviewCache(): PreviewCache {
  const cache: PreviewCache = reactive(new Map())
  provide(PREVIEW_CACHE, cache)
  return cache
}

/** The state of a row whose preview was never opened. */
export function closedPreview(): PreviewState {
  return { previewOpen: false, thumbnailUrl: '', previewUnavailable: false }
}

/** The preview state of one file, created on first use. */
export function usePreviewState(name: string): PreviewState {
  const cache = inject(PREVIEW_CACHE, null) ?? reactive(new Map<string, PreviewState>())
  let state = cache.get(name)
  if (!state) {
    cache.set(name, closedPreview())
    state = cache.get(name)!
  }
  return state
}

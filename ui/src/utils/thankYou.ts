// The footer heart: thank-you phrases and what each activation does.

export const PHRASE_RESET_MS = 2000

/** Splits the thank-you text at every "$" into trimmed, non-empty phrases. */
export function splitPhrases(text: string): string[] {
  return text
    .split('$')
    .map((p) => p.trim())
    .filter((p) => p.length > 0)
}

export interface HeartState {
  phraseIndex: number
  lastHeartClick: number | null
}

export type HeartAction = { kind: 'bubble'; phrase: string } | { kind: 'donate' }

/**
 * One activation of the heart at time `now` (ms). A pause longer than PHRASE_RESET_MS
 * starts the phrases again; after the last phrase every quick activation asks for the
 * donation page.
 */
export function activateHeart(state: HeartState, now: number, phrases: readonly string[]): HeartAction {
  if (state.lastHeartClick === null || now - state.lastHeartClick > PHRASE_RESET_MS) state.phraseIndex = 0
  state.lastHeartClick = now
  if (state.phraseIndex >= phrases.length) return { kind: 'donate' }
  const phrase = phrases[state.phraseIndex]
  state.phraseIndex += 1
  return { kind: 'bubble', phrase }
}

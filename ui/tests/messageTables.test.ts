// The interface's view of the message tables and guides: what the page registers and
// loads. The tables' own content is checked beside them, in src/locales.
import { describe, expect, it } from 'vitest'
import { messages } from '@/i18n'
import { LANGUAGES } from '@/i18n/languages'
import { chooseGuide } from '@/utils/guide'
import { guideDocuments } from '@/utils/guideDocuments'
import { splitPhrases } from '@/utils/thankYou'

const codes = LANGUAGES.map((l) => l.code)

describe('languages', () => {
  it('register a message table for exactly the ten languages of the menu', () => {
    expect(Object.keys(messages).sort()).toEqual([...codes].sort())
  })

  it.each(codes)('%s has its own guide', (code) => {
    expect(chooseGuide(guideDocuments, code)).toBe(guideDocuments[`/src/md/${code}.md`])
  })

  it.each([
    ['it', 3],
    ['pl', 3],
    ['by', 4],
    ['en', 4],
    ['fr', 4],
    ['ru', 4],
    ['ua', 4],
    ['de', 5],
    ['es', 5],
    ['pt', 5],
  ])('the thank-you text of %s has %d phrases', (code, count) => {
    const ty = (messages[code] as { common: { ty: string } }).common.ty
    expect(splitPhrases(ty)).toHaveLength(count)
  })
})

// The message tables and guides are data that the screens rely on: every language must
// have every key with the same placeholders, so that no reader meets a raw key or an
// English fallback.
import { describe, expect, it } from 'vitest'
import { messages } from '@/i18n'
import { LANGUAGES } from '@/i18n/languages'
import { guideDocuments } from '@/utils/guideDocuments'
import { splitPhrases } from '@/utils/thankYou'

type Tree = { [key: string]: Tree | string }

function leaves(tree: Tree, prefix = ''): Map<string, string> {
  const out = new Map<string, string>()
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key
    if (typeof value === 'string') out.set(path, value)
    else for (const [k, v] of leaves(value, path)) out.set(k, v)
  }
  return out
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort()
}

const english = leaves(messages.en as Tree)
const codes = LANGUAGES.map((l) => l.code)

describe('message tables', () => {
  it('exist for exactly the ten languages of the menu', () => {
    expect(Object.keys(messages).sort()).toEqual([...codes].sort())
  })

  it.each(codes)('%s has every English key with the same placeholders, and no other key', (code) => {
    const table = leaves(messages[code] as Tree)
    expect([...table.keys()].sort()).toEqual([...english.keys()].sort())
    for (const [key, text] of english) {
      expect(placeholders(table.get(key) ?? ''), key).toEqual(placeholders(text))
      expect(table.get(key)?.trim(), key).not.toBe('')
    }
  })

  it.each(codes)('%s has the generic message for code 0 and every error code', (code) => {
    const table = leaves(messages[code] as Tree)
    for (const n of [0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 27, 28]) {
      expect(table.has(`errors.${n}`), `errors.${n}`).toBe(true)
    }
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

describe('user guides', () => {
  it.each(codes)('%s has a guide with CR LF line ends, the year and the six sections', (code) => {
    const doc = guideDocuments[`/src/md/${code}.md`] ?? guideDocuments[`/src/md/${code}.MD`]
    expect(doc, code).toBeTypeOf('string')
    expect(doc.replace(/\r\n/g, '')).not.toContain('\n')
    expect(doc).toContain('{{YEAR}}')
    for (const id of ['about-this-tool', 'main-page', 'processing-page', 'license', '3d-party-license', 'source-code']) {
      expect(doc).toContain(`id="${id}"`)
    }
    for (const license of ['FFmpegNotice', 'FFmpegLicense', 'VeloxaLicense']) expect(doc).toContain(license)
  })
})

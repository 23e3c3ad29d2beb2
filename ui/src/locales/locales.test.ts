// Keeps the ten message tables and the ten user guides consistent with the English ones:
// a missing key shows English (or the raw key) to a reader, a lost placeholder shows "{num}",
// and a broken guide loses its anchors or its year.
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { ErrorCode } from '../api/types'

const LOCALES_DIR = dirname(new URL(import.meta.url).pathname)
const GUIDES_DIR = join(LOCALES_DIR, '..', 'md')
const CODES = ['by', 'de', 'en', 'es', 'fr', 'it', 'pl', 'pt', 'ru', 'ua']
const OTHER_CODES = CODES.filter((code) => code !== 'en')
const PLACEHOLDERS = new Set(['count', 'value', 'completed', 'total', 'num', 'size'])

// Texts that are legitimately the same as the English ones in some language.
const SAME_AS_ENGLISH = new Set(['No', 'Conversion', 'kbps', '{size} B', '{size} KB', '{size} MB', '{size} GB'])

// The codes the back end can send, 0 (None) included: the page shows it for a rejection
// without a code.
const ERROR_CODES = Object.values(ErrorCode)
  .sort((a, b) => a - b)
  .map(String)

// The back end's own code table: each `Name = number,` of its ErrorCode enum.
function backEndErrorCodes(): Record<string, number> {
  const header = readFileSync(join(LOCALES_DIR, '..', '..', '..', 'src', 'core', 'app_error.h'), 'utf8')
  const body = /enum class ErrorCode[^{]*\{([^}]*)\}/.exec(header)?.[1] ?? ''
  return Object.fromEntries([...body.matchAll(/(\w+)\s*=\s*(\d+)/g)].map((m) => [m[1], Number(m[2])]))
}

const SECTION_IDS = ['about-this-tool', 'main-page', 'processing-page', 'license', '3d-party-license', 'source-code']

type Tree = { [key: string]: string | Tree }

function flatten(tree: Tree, prefix = ''): [string, string][] {
  return Object.entries(tree).flatMap(([key, value]) =>
    typeof value === 'string' ? [[prefix + key, value] as [string, string]] : flatten(value, `${prefix}${key}.`),
  )
}

function loadTable(code: string): [string, string][] {
  return flatten(JSON.parse(readFileSync(join(LOCALES_DIR, `${code}.json`), 'utf8')) as Tree)
}

function placeholdersOf(text: string): string[] {
  return [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort()
}

const english = loadTable('en')
const englishText = new Map(english)

describe('the message tables', () => {
  it('know the same error codes as the back end', () => {
    expect(ErrorCode).toEqual(backEndErrorCodes())
  })

  it('give the English table a message for every error code, 0 included', () => {
    const errorKeys = english.filter(([key]) => key.startsWith('errors.')).map(([key]) => key.slice('errors.'.length))
    expect(errorKeys).toEqual(ERROR_CODES)
  })

  it.each(OTHER_CODES)('hold exactly the English keys in the same order (%s)', (code) => {
    expect(loadTable(code).map(([key]) => key)).toEqual(english.map(([key]) => key))
  })

  it.each(CODES)('keep the English placeholders and use no other message syntax (%s)', (code) => {
    for (const [key, text] of loadTable(code)) {
      expect(placeholdersOf(text), `${code} ${key}`).toEqual(placeholdersOf(englishText.get(key) ?? ''))
      // Braces only around known placeholder names; "@" and "|" would be read as links and plurals.
      const rest = text.replace(/\{(\w+)\}/g, (whole, name: string) => (PLACEHOLDERS.has(name) ? '' : whole))
      expect(rest, `${code} ${key}`).not.toMatch(/[{}@|]/)
    }
  })

  it.each(OTHER_CODES)('translate every text, none empty and none left in English (%s)', (code) => {
    for (const [key, text] of loadTable(code)) {
      expect(text.trim(), `${code} ${key}`).not.toBe('')
      if (!SAME_AS_ENGLISH.has(text)) expect(text, `${code} ${key}`).not.toBe(englishText.get(key))
    }
  })
})

describe('the user guides', () => {
  it.each(CODES)('follow the six-section layout with CR LF line ends (%s)', (code) => {
    const text = readFileSync(join(GUIDES_DIR, `${code}.md`), 'utf8')
    expect(text).not.toMatch(/(^|[^\r])\n/)
    expect(text.split('{{YEAR}}')).toHaveLength(2)
    expect([...text.matchAll(/<a id="([^"]+)"><\/a>\r\n### /g)].map((m) => m[1])).toEqual(SECTION_IDS)
    expect([...text.matchAll(/\]\(#([^)]+)\)/g)].map((m) => m[1])).toEqual(SECTION_IDS)
    for (const target of ['VeloxaLicense', 'FFmpegNotice', 'FFmpegLicense', '{{FFMPEG_H264_GUIDE_URL}}']) {
      expect(text, target).toContain(target)
    }
    // Each optional block is opened and closed once, the repository address inside its own block.
    for (const block of ['support', 'repo', 'norepo']) {
      expect(text.match(new RegExp(`^<!--${block}-->\\r$[\\s\\S]*?^<!--/${block}-->\\r$`, 'gm')), block).toHaveLength(1)
    }
    expect(text).toMatch(/<!--repo-->[\s\S]*\{\{REPO_URL\}\}[\s\S]*<!--\/repo-->/)
    expect(text).toMatch(/<!--support-->[\s\S]*\{\{DONATE_URL_1\}\}[\s\S]*\{\{DONATE_URL_2\}\}[\s\S]*<!--\/support-->/)
  })
})

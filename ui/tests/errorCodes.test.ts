// The back end sends its failures as numbered codes (enum ErrorCode in
// src/core/app_error.h) and the interface names them with a table of its own: the two must
// list the same codes, under the same names, with the same numbers.
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { ErrorCode } from '@/api/types'

const APP_ERROR_HEADER = join(dirname(fileURLToPath(import.meta.url)), '../../src/core/app_error.h')

/** The enumerators `Name = number` of the back end's `enum class ErrorCode`. */
function backEndErrorCodes(): Record<string, number> {
  const header = readFileSync(APP_ERROR_HEADER, 'utf8').replace(/\/\/.*$/gm, '')
  const body = /enum class ErrorCode\b[^{]*\{([^}]*)\}/.exec(header)?.[1]
  if (body === undefined) throw new Error('no enum class ErrorCode in src/core/app_error.h')
  return Object.fromEntries([...body.matchAll(/(\w+)\s*=\s*(\d+)/g)].map(([, name, value]) => [name, Number(value)]))
}

describe('the error-code table', () => {
  it('names the same codes with the same numbers as the back end', () => {
    expect({ ...ErrorCode }).toEqual(backEndErrorCodes())
  })
})

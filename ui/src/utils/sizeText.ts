// The size of a file as a number and a unit message: powers of 1024, two decimals at most.

export type SizeUnitKey = 'b' | 'kb' | 'mb' | 'gb'

const UNITS: readonly SizeUnitKey[] = ['b', 'kb', 'mb', 'gb']

export interface SizeParts {
  /** Leaf of the unit message in the `mainView.processing` group. */
  unit: SizeUnitKey
  size: number
}

/**
 * Splits a byte count into a value and a unit. The unit is chosen first and the value
 * rounded after, so 1048575 bytes read 1024 KB. Sizes of 1 TiB and more stay in GB,
 * the largest unit the message tables have.
 */
export function sizeParts(bytes: number): SizeParts {
  if (!Number.isFinite(bytes) || bytes <= 0) return { unit: 'b', size: 0 }
  const power = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), UNITS.length - 1)
  const size = Math.round((bytes / 1024 ** power) * 100) / 100
  return { unit: UNITS[power], size }
}

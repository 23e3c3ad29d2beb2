// The label of the compression slider (CRF) for a value.

export type QualityKey = 'losslessQuality' | 'highQuality' | 'mediumQuality' | 'lowQuality'

export function qualityKey(crf: number): QualityKey {
  if (crf <= 18) return 'losslessQuality'
  if (crf <= 28) return 'highQuality'
  if (crf <= 40) return 'mediumQuality'
  return 'lowQuality'
}

// Frame-rate helpers shared by the setup form, the processing header and the request.

/** The entries of the Target FPS list; 0 stands for the custom rate. */
export const FPS_CHOICES: readonly number[] = [
  0, 12, 16, 18, 23.976, 24, 25, 29.97, 30, 47.952, 48, 50, 59.94, 60, 72, 90, 95.904, 96, 100,
  119.88, 120,
]

export interface FpsSettings {
  targetFps: number | null
  useCustomFps: boolean
  customFps: number | null
}

/** The rate a conversion uses: the custom rate when chosen, else the list's rate. */
export function effectiveFps(s: FpsSettings): number | null {
  return s.useCustomFps ? s.customFps : s.targetFps
}

/** The shortest decimal text of a rate (23.976, 30); empty when the setting holds no number. */
export function fpsText(fps: number | null | undefined): string {
  return typeof fps === 'number' && Number.isFinite(fps) ? String(fps) : ''
}

/**
 * The default output folder shown as a hint: the input folder joined with
 * "converted_videos_<fps>fps", using the input folder's own separator style.
 */
export function defaultOutputPath(inputFolder: string, fps: number | null): string {
  const name = `converted_videos_${fpsText(fps)}fps`
  if (!inputFolder) return name
  const separator = inputFolder.includes('\\') ? '\\' : '/'
  return inputFolder + separator + name
}

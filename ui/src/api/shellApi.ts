// The shell's own plugin commands that the screens use: folder picker, message box, opener.
import { invoke } from './bridge'

/**
 * Opens the native folder picker in `startFolder` (the shell falls back to the user's home
 * when it is empty or no folder); resolves with the chosen path, or null when cancelled.
 */
export function pickFolder(startFolder: string): Promise<string | null> {
  const options: Record<string, unknown> = { directory: true, multiple: false }
  if (startFolder) options.defaultPath = startFolder
  return invoke<string | null>('plugin:dialog|open', { options })
}

/** Shows a native question with two custom buttons; resolves with the pressed label. */
export function askWithButtons(message: string, yes: string, no: string): Promise<string> {
  return invoke<string>('plugin:dialog|message', {
    message,
    buttons: { OkCancelCustom: [yes, no] },
  })
}

/** Opens a web address with the system's default browser. */
export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url })
}

// Toast notices with translated text, through the toolkit's notice provider.
import { useMessage, type MessageReactive } from 'naive-ui'
import { useI18n } from 'vue-i18n'

export const DEFAULT_NOTICE_MS = 5000
export const LONG_NOTICE_MS = 10000

export type NoticeKind = 'warning' | 'success'

export type ShowNotice = (kind: NoticeKind, key: string, durationMs?: number) => void

interface ShownNotice {
  notice: MessageReactive
  timer: ReturnType<typeof setTimeout> | undefined
}

/**
 * Shows notices. A notice identical to one still shown (same kind, same text) is not
 * stacked again: the shown one starts its time anew. Each notice's time is kept here, so
 * that it can be restarted.
 */
export function useNotice(): ShowNotice {
  const message = useMessage()
  const { t } = useI18n()
  const shown = new Map<string, ShownNotice>()

  return (kind, key, durationMs = DEFAULT_NOTICE_MS) => {
    const text = t(key)
    const id = `${kind}:${text}`
    let entry = shown.get(id)
    if (!entry) {
      const closed = () => {
        clearTimeout(shown.get(id)?.timer)
        shown.delete(id)
      }
      entry = { notice: message[kind](text, { duration: 0, closable: true, onClose: closed }), timer: undefined }
      shown.set(id, entry)
    }
    const { notice } = entry
    clearTimeout(entry.timer)
    entry.timer = setTimeout(() => {
      shown.delete(id)
      notice.destroy()
    }, durationMs)
  }
}

// Toast notices with translated text, through the toolkit's notice provider.
import { useMessage } from 'naive-ui'
import { useI18n } from 'vue-i18n'

export const DEFAULT_NOTICE_MS = 5000
export const LONG_NOTICE_MS = 10000

export type NoticeKind = 'warning' | 'success'

export type ShowNotice = (kind: NoticeKind, key: string, durationMs?: number) => void

export function useNotice(): ShowNotice {
  const message = useMessage()
  const { t } = useI18n()
  return (kind, key, durationMs = DEFAULT_NOTICE_MS) => {
    message[kind](t(key), { duration: durationMs, closable: true })
  }
}

// The answer to a request to close the window: during a conversion the user is asked
// first, and Yes stops the conversion before the window goes.
import { useI18n } from 'vue-i18n'
import type { CloseRequestedEvent } from '@/api/bridge'
import { commandApi } from '@/api/commandApi'
import { askWithButtons } from '@/api/shellApi'
import { useAppStore } from '@/stores/appStore'

export function useCloseRequest(): (event: CloseRequestedEvent) => Promise<void> {
  const { t } = useI18n()
  const store = useAppStore()

  return async (event) => {
    if (!store.processing) return
    const yes = t('common.yes')
    const answer = await askWithButtons(t('common.closeAppDialogTitle'), yes, t('common.no'))
    if (answer !== yes) {
      event.preventDefault()
      return
    }
    // A refused cancel ends the handler with its error, so the window stays open.
    await commandApi.cancelConversion()
    store.processing = false
  }
}

// The message-table facility: one language for the whole page, English as the fallback.
import { createI18n, type Composer, type I18nOptions } from 'vue-i18n'
import { DEFAULT_LOCALE } from './languages'

type MessageTable = Record<string, unknown>

const tableFiles = import.meta.glob<MessageTable>('/src/locales/*.json', {
  eager: true,
  import: 'default',
})

/** The message tables keyed by language code ("/src/locales/de.json" -> "de"). */
export const messages: Record<string, MessageTable> = Object.fromEntries(
  Object.entries(tableFiles).map(([path, table]) => [
    path.slice(path.lastIndexOf('/') + 1, -'.json'.length),
    table,
  ]),
)

export const i18n = createI18n({
  legacy: false,
  locale: DEFAULT_LOCALE,
  fallbackLocale: DEFAULT_LOCALE,
  messages: messages as I18nOptions['messages'],
  // A language without a table (an unknown saved code) falls back to English quietly.
  missingWarn: false,
  fallbackWarn: false,
})

/** The composition-mode interface of the page-wide instance. */
export const i18nGlobal = i18n.global as unknown as Composer

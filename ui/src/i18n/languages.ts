// The languages of the interface, in the order of the language menu. The codes are the
// program's own: Belarusian is "by" and Ukrainian "ua".
export interface Language {
  code: string
  label: string
}

export const LANGUAGES: readonly Language[] = [
  { code: 'by', label: 'Беларуская' },
  { code: 'de', label: 'Deutsch' },
  { code: 'en', label: 'English' },
  { code: 'es', label: 'Español' },
  { code: 'fr', label: 'Français' },
  { code: 'it', label: 'Italiano' },
  { code: 'pl', label: 'Polski' },
  { code: 'pt', label: 'Português' },
  { code: 'ru', label: 'Русский' },
  { code: 'ua', label: 'Українська' },
]

export const DEFAULT_LOCALE = 'en'

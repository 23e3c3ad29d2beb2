/// <reference types="vite/client" />

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

/** The program's version (the project version in the top CMakeLists.txt), put in at build time. */
declare const __APP_VERSION__: string

interface ImportMetaEnv {
  /** The maker's page on the donation service that the footer heart opens. */
  readonly VITE_DONATE_URL_1?: string
  /** The maker's page on the second donation service, linked from the user guide. */
  readonly VITE_DONATE_URL_2?: string
  /** The page of the program's source repository. */
  readonly VITE_REPO_URL?: string
}

interface ImportMeta {
  readonly env: ImportMetaEnv
}

import { readFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// The program's version is kept in one place, the project() line of the top
// CMakeLists.txt; the page gets it from there at build time.
function programVersion(): string {
  const cmake = readFileSync(fileURLToPath(new URL('../CMakeLists.txt', import.meta.url)), 'utf8')
  const line = /^project\(\s*veloxa\s+VERSION\s+(\d+\.\d+\.\d+)[\s)]/m.exec(cmake)
  if (!line) throw new Error('CMakeLists.txt has no "project(veloxa VERSION x.y.z" line to take the version from')
  return line[1]
}

// The page runs under a content security policy without 'unsafe-eval': Vue's runtime
// build is used (templates are compiled here), and vue-i18n compiles messages with its
// interpreter (JIT), never with generated functions.
export default defineConfig({
  plugins: [vue()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  define: {
    __APP_VERSION__: JSON.stringify(programVersion()),
    __VUE_I18N_FULL_INSTALL__: true,
    __VUE_I18N_LEGACY_API__: false,
    __INTLIFY_PROD_DEVTOOLS__: false,
    __INTLIFY_DROP_MESSAGE_COMPILER__: false,
    __VUE_OPTIONS_API__: true,
    __VUE_PROD_DEVTOOLS__: false,
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: false,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts and images stay files: the shell serves them with their own types.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1500,
    rollupOptions: {
      output: {
        manualChunks(id) {
          if (!id.includes('node_modules')) return undefined
          if (/node_modules\/(naive-ui|vueuc|vooks|css-render|@css-render|seemly|treemate|vdirs|evtd|date-fns|lodash|lodash-es|async-validator|highlight\.js|@juggle|@emotion|csstype)\//.test(id))
            return 'vendor-ui'
          if (/node_modules\/(@vue|vue|pinia|vue-i18n|@intlify)\//.test(id)) return 'vendor-vue'
          return undefined
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts', 'src/**/*.test.ts'],
    restoreMocks: true,
    setupFiles: ['tests/setup.ts'],
  },
})

import { readFileSync, readdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { defineConfig, type Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'

const localesDir = fileURLToPath(new URL('./src/locales/', import.meta.url))

// The language files are fetched at run time from locales/<code>.json beside the page, so they
// are served and emitted as files of their own rather than bundled.
function localeFiles(): Plugin {
  return {
    name: 'quorvane-locale-files',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const match = /^\/locales\/([A-Za-z-]+\.json)$/.exec((req.url ?? '').split('?')[0])
        if (!match) return next()
        try {
          const body = readFileSync(localesDir + match[1])
          res.setHeader('Content-Type', 'application/json; charset=utf-8')
          res.end(body)
        } catch {
          next()
        }
      })
    },
    generateBundle() {
      for (const name of readdirSync(localesDir).filter((f) => f.endsWith('.json'))) {
        const source = JSON.stringify(JSON.parse(readFileSync(localesDir + name, 'utf8')))
        this.emitFile({ type: 'asset', fileName: `locales/${name}`, source })
      }
    },
  }
}

// Relative asset URLs: the desktop shell serves dist/ from its own scheme, a browser from any prefix.
export default defineConfig({
  base: './',
  plugins: [vue(), localeFiles()],
  define: {
    __VUE_I18N_FULL_INSTALL__: true,
    __VUE_I18N_LEGACY_API__: false,
    __INTLIFY_PROD_DEVTOOLS__: false,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 3000,
  },
  server: { port: 5173, strictPort: true },
})

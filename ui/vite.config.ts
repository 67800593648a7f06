import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// Relative asset URLs: the desktop shell serves dist/ from its own scheme, a browser from any prefix.
export default defineConfig({
  base: './',
  plugins: [vue()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 3000,
  },
  server: { port: 5173, strictPort: true },
})

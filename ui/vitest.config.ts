import { defineConfig, mergeConfig } from 'vitest/config'
import viteConfig from './vite.config'

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'happy-dom',
      include: ['tests/**/*.test.ts'],
      // Generous: the first test of a file compiles the interface's modules, which is slow on a busy machine.
      testTimeout: 20000,
    },
  }),
)

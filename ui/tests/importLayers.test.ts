import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { layerViolations, readTree } from './helpers/importLayers'

describe('interface floors', () => {
  it('keeps every import of the interface on its floor or below, without cycles', () => {
    expect(layerViolations(readTree(join(__dirname, '../src')))).toEqual([])
  })

  it('names an upward import, a cycle and a file outside any floor', () => {
    const files = {
      'main.ts': "import App from './App.vue'\nimport './styles/base.css'",
      'App.vue': "<script setup lang=\"ts\">\nimport { tabs } from './shell/tabs'\n</script>",
      'styles/base.css': 'body {}',
      'shell/tabs.ts': "export const tabs = [() => import('../views/a/A.vue')]",
      'views/a/A.vue': "<script setup lang=\"ts\">\nimport { save } from '../../stores/settings'\n// import x from '../../shell/tabs'\n</script>",
      'stores/settings.ts': "import { call } from '../app/wrappers'\nexport function save() {}",
      'app/wrappers.ts': "import type { Settings } from './types'\nimport { save } from '../stores/settings'\nexport function call() {}",
      'app/types.ts': "import { call } from './wrappers'\nexport interface Settings {}",
      'helpers/stray.ts': "export {}",
    }
    expect(layerViolations(files)).toEqual([
      'app/wrappers.ts (app) imports stores/settings.ts (stores) from a higher floor',
      'helpers/stray.ts: in no floor (assets < platform < app < stores < composables < components < views < shell < root)',
      'import cycle: app/types.ts -> app/wrappers.ts -> stores/settings.ts',
    ])
  })
})

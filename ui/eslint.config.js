// The interface's lint rules: the recommended sets of ESLint, typescript-eslint and the Vue
// plugin's error-preventing set, for the sources, the tests and the build scripts. Formatting is
// left to the code as it is written; type errors are vue-tsc's.
import js from '@eslint/js'
import { defineConfig } from 'eslint/config'
import vue from 'eslint-plugin-vue'
import tseslint from 'typescript-eslint'

export default defineConfig(
  { ignores: ['dist/', 'public/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  vue.configs['flat/essential'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    rules: {
      // TypeScript itself reports unknown names, with the types of the browser and of Node.
      'no-undef': 'off',
      // The answers of outside services are read as they come in a few places, on purpose.
      '@typescript-eslint/no-explicit-any': 'off',
      // A leading underscore marks a parameter or binding left unused on purpose.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', ignoreRestSiblings: true }],
      '@typescript-eslint/no-unused-expressions': ['error', { allowTernary: true, allowShortCircuit: true }],
      // Address and text checks look for control characters on purpose.
      'no-control-regex': 'off',
      // Views keep their one-word names (Toolbox, Sparkline).
      'vue/multi-word-component-names': 'off',
      // A dialog may edit the fields of the object its owner hands it; replacing the prop is the fault.
      'vue/no-mutating-props': ['error', { shallowOnly: true }],
    },
  },
)

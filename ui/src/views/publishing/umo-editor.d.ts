// The document editor ships without type declarations.
declare module '@umoteam/editor' {
  import type { DefineComponent } from 'vue'
  export const UmoEditor: DefineComponent<Record<string, unknown>, Record<string, unknown>, unknown>
  export const useUmoEditor: { install: (...args: unknown[]) => void }
}
declare module '@umoteam/editor/style'

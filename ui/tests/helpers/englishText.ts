// The English texts of the language file as a translate function, placeholders filled, for tests
// of modules that take `t` from their caller.
import en from '../../src/locales/en-US.json'

export function englishText(key: string, values: Record<string, unknown> = {}): string {
  const found = key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], en)
  if (typeof found !== 'string') return key
  return found.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name] ?? `{${name}}`))
}

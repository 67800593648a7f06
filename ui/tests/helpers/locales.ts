// The language files as the page fetches them, for tests that load the interface's locale.
import { vi } from 'vitest'
import en from '../../src/locales/en-US.json'
import zh from '../../src/locales/zh-CN.json'

export function serveLocales(): void {
  const files: Record<string, unknown> = { 'en-US.json': en, 'zh-CN.json': zh }
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      const body = files[new URL(url).pathname.split('/').pop() ?? '']
      return body ? new Response(JSON.stringify(body), { status: 200 }) : new Response('', { status: 404 })
    }),
  )
}

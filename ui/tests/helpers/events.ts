// Back-end events for interface tests: the fake shell's `listen` records its handlers, so a test
// can emit an event and see how many subscriptions are still open.
import { createI18n } from 'vue-i18n'
import en from '../../src/locales/en-US.json'

type Handler = (payload: unknown) => void

export function installEvents() {
  const handlers = new Map<string, Set<Handler>>()
  const bridge = window.__QUORVANE__
  if (!bridge) throw new Error('install the shell first')
  bridge.listen = (event: string, handler: Handler) => {
    if (!handlers.has(event)) handlers.set(event, new Set())
    handlers.get(event)!.add(handler)
    return () => handlers.get(event)?.delete(handler)
  }
  return {
    emit(event: string, payload: unknown): void {
      for (const handler of handlers.get(event) ?? []) handler(payload)
    },
    open(event: string): number {
      return handlers.get(event)?.size ?? 0
    },
  }
}

/** The English texts, as the views see them. */
export function englishI18n() {
  return createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': en } as never, missingWarn: false, fallbackWarn: false })
}

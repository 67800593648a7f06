// The interface's side of every back-end command: the desktop test, the lazy bridge import and the
// shell's own calls. Views call these wrappers, never the bridge directly.

type Translate = (key: string, values?: Record<string, unknown>) => string

let translate: Translate = (key) => key

/** Installs the interface's translate function for the few messages the wrappers form themselves. */
export function setCommandTranslator(fn: Translate): void {
  translate = fn
}

export function commandText(key: string, values?: Record<string, unknown>): string {
  return translate(key, values)
}

/** True inside the desktop window. Evaluated at every call: never cache it. */
export function isDesktopApp(): boolean {
  return typeof window !== 'undefined' && window.__QUORVANE__ !== undefined
}

/** The stored interface language, or undefined (the back end then uses "en-US"). */
export function currentLocale(): string | undefined {
  try {
    const stored = window.localStorage.getItem('app-locale')
    return stored ? stored : undefined
  } catch {
    return undefined
  }
}

/** A list that the database keeps as JSON text; anything that is not a JSON array gives []. */
export function parseJsonList<T = unknown>(value: unknown): T[] {
  if (Array.isArray(value)) return value as T[]
  if (typeof value !== 'string' || value.trim() === '') return []
  try {
    const parsed: unknown = JSON.parse(value)
    return Array.isArray(parsed) ? (parsed as T[]) : []
  } catch {
    return []
  }
}

/** Sends one command. Only called after isDesktopApp() held: the bridge module loads on demand. */
export async function callCommand<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const { invoke } = await import('../platform/bridge')
  return invoke<T>(command, args)
}

/** Opens an outside address in the user's browser; a new browser window when that fails. */
export async function openUrl(url: string): Promise<void> {
  if (!isDesktopApp()) {
    window.open(url, '_blank', 'noopener')
    return
  }
  try {
    await callCommand('open_url', { url })
  } catch (err) {
    console.warn('open_url failed:', err)
    window.open(url, '_blank', 'noopener')
  }
}

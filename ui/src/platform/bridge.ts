// The page side of the desktop shell: commands, events and the platform services (dialogs,
// clipboard). The shell injects the global `__QUORVANE__` before any page script runs; this
// module only wraps it, and reads the global only when called, so the interface still loads in an
// ordinary browser, where the global is missing.

export type EventHandler<T = unknown> = (payload: T) => void
export type Unlisten = () => void

/** What the shell injects. Rejections carry the back end's error text (a string). */
export interface DesktopBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: EventHandler<any>): Unlisten
  service(name: string, args?: Record<string, unknown>): Promise<unknown>
}

declare global {
  interface Window {
    __QUORVANE__?: DesktopBridge
  }
}

export const BRIDGE_GLOBAL = '__QUORVANE__'

function bridge(): DesktopBridge {
  const b = window.__QUORVANE__
  if (!b) throw new Error('Not running inside the desktop window')
  return b
}

/** Calls a back-end command with one argument object; resolves with its JSON answer. */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(command, args) as Promise<T>
}

/** Listens for a named event of the back end; resolves with the function that stops listening. */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  return bridge().listen(event, handler)
}

/** Calls a platform service of the shell by name (e.g. "secrets.load"); resolves with its answer. */
export function service<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().service(name, args) as Promise<T>
}

export interface FileFilter {
  name: string
  extensions: string[]
}

/** The native save dialog: the chosen path, or null when the user cancels. */
export function save(options: { defaultPath?: string; filters?: FileFilter[] } = {}): Promise<string | null> {
  return bridge().service('dialog.save', { ...options }) as Promise<string | null>
}

export type MessageKind = 'info' | 'warning' | 'error'

/** The native message dialog; resolves when the user has closed it. */
export async function message(
  text: string,
  options: { title?: string; kind?: MessageKind; okLabel?: string } = {},
): Promise<void> {
  await bridge().service('dialog.message', { message: text, ...options })
}

/** The native confirmation dialog: true only when the user chose OK. */
export function confirm(
  text: string,
  options: { title?: string; kind?: MessageKind; okLabel?: string; cancelLabel?: string } = {},
): Promise<boolean> {
  return bridge().service('dialog.confirm', { message: text, ...options }) as Promise<boolean>
}

/** Clipboard text; null when the clipboard holds no text. */
export function readText(): Promise<string | null> {
  return bridge().service('clipboard.readText') as Promise<string | null>
}

export async function writeText(text: string): Promise<void> {
  await bridge().service('clipboard.writeText', { text })
}

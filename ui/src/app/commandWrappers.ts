// The interface's side of every back-end command: the desktop test, the bridge, the argument
// convention (camelCase keys, `locale` from the stored language) and the shell's own
// calls. Views call these wrappers, never the bridge directly. Outside the desktop window there is
// no back end: each wrapper answers its fallback at once and sends nothing.

// The bridge reads the shell's global only when called, so it loads in a plain browser too. It is
// part of the first script: as a chunk of its own it held the first command (the secrets read the
// interface waits for before it shows) back by one more request after the page had started.
import { confirm, invoke, listen, message, save, service } from '../platform/bridge'
import type { FileFilter, MessageKind, Unlisten } from '../platform/bridge'
import type { LlmSettings } from './settingsTypes'
import { translate as interfaceTranslate } from './localeLoader'

type Translate = (key: string, values?: Record<string, unknown>) => string

// The interface's own translate function until a view installs its own.
let translate: Translate = interfaceTranslate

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

/**
 * The interface language for the back end, or undefined when none is stored (the back end then
 * uses "en-US"). A stored value other than the two codes shows the English interface, so the
 * messages are asked for in English too.
 */
export function currentLocale(): string | undefined {
  try {
    const stored = window.localStorage.getItem('app-locale')
    if (!stored) return undefined
    return stored === 'zh-CN' ? 'zh-CN' : 'en-US'
  } catch {
    return undefined
  }
}

/** `args` plus the stored language under `locale`; left out when none is stored. */
export function withLocale(args: Record<string, unknown> = {}): Record<string, unknown> {
  const locale = currentLocale()
  return locale === undefined ? { ...args } : { ...args, locale }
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

/** Sends one command. Only called after isDesktopApp() held. */
export async function callCommand<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(command, args)
}

/** Calls a platform service of the desktop shell (dialogs, clipboard, secrets). Desktop only. */
export async function callService<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return service<T>(name, args)
}

/**
 * Listens for a back-end event; resolves with the function that stops listening. Outside the
 * desktop window no event ever comes, and the stop function does nothing.
 */
export async function listenEvent<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  if (!isDesktopApp()) return () => {}
  return listen<T>(event, handler)
}

/** The text of a rejection as views show it: a text unchanged, anything else by its message. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string')
    return (error as { message: string }).message
  return String(error)
}

/**
 * Opens an outside address in the user's browser. The desktop window opens no windows of its own,
 * so an address the back end refuses (or a browser that cannot start) is said in a message box.
 */
export async function openUrl(url: string): Promise<void> {
  if (!isDesktopApp()) {
    window.open(url, '_blank', 'noopener')
    return
  }
  try {
    await callCommand('open_url', withLocale({ url }))
  } catch (err) {
    console.warn('open_url failed:', err)
    try {
      await showMessage(`${errorText(err)}\n\n${url}`, { title: translate('common.openFailedTitle'), kind: 'error' })
    } catch {
      // The failure is in the console; a message box that cannot open changes nothing.
    }
  }
}

/** A message box: the native one inside the desktop window, the browser's alert outside. */
export async function showMessage(text: string, options: { title?: string; kind?: MessageKind } = {}): Promise<void> {
  if (!isDesktopApp()) {
    window.alert(text)
    return
  }
  await message(text, options)
}

/** A yes/no question: the native dialog inside the desktop window, the browser's confirm outside. */
export async function askConfirm(
  text: string,
  options: { title?: string; kind?: MessageKind; okLabel?: string; cancelLabel?: string } = {},
): Promise<boolean> {
  if (!isDesktopApp()) return window.confirm(text)
  return confirm(text, options)
}

/** The text of a page, fetched by the back end (no cross-origin limits there). Desktop only. */
export function fetchText(url: string): Promise<string> {
  return callCommand<string>('fetch_text', withLocale({ url }))
}

export interface ExportOptions {
  /** Suggested file name. */
  defaultPath: string
  filter: FileFilter
  /** "base64" for byte content sent as Base64 text, "utf8" for text. */
  encoding: 'base64' | 'utf8'
}

/**
 * Writes an export where the user chooses: the native save dialog, then `save_file`. Resolves to
 * the chosen path, or null when the user cancelled. Outside the desktop window the browser
 * downloads the file under the suggested name instead and null is answered.
 */
export async function saveExport(content: string, options: ExportOptions): Promise<string | null> {
  return saveExportFiles(options, () => [{ name: '', content }])
}

/**
 * Like saveExport for an export of several files: `files` gets the chosen file name and answers
 * the files to write, the one named '' at the chosen path and the others beside it, under their
 * names. Outside the desktop window each is downloaded under its name ('' is the suggested one).
 */
export async function saveExportFiles(
  options: ExportOptions,
  files: (chosenName: string) => Array<{ name: string; content: string }>,
): Promise<string | null> {
  if (!isDesktopApp()) {
    for (const file of files(options.defaultPath))
      downloadInBrowser(file.content, { ...options, defaultPath: file.name || options.defaultPath })
    return null
  }
  const path = await save({ defaultPath: options.defaultPath, filters: [options.filter] })
  if (!path) return null
  const folder = path.slice(0, path.lastIndexOf('/') + 1)
  for (const file of files(path.slice(folder.length))) {
    const target = file.name === '' ? path : folder + file.name
    await callCommand('save_file', withLocale({ path: target, content: file.content, encoding: options.encoding }))
  }
  return path
}

function downloadInBrowser(content: string, options: ExportOptions): void {
  const bytes =
    options.encoding === 'base64' ? Uint8Array.from(atob(content), (c) => c.charCodeAt(0)) : new TextEncoder().encode(content)
  const url = URL.createObjectURL(new Blob([bytes]))
  const link = document.createElement('a')
  link.href = url
  link.download = options.defaultPath
  link.click()
  setTimeout(() => URL.revokeObjectURL(url), 0)
}

/** The answer of `check_update`: ten camelCase keys, always present. */
export interface UpdateCheckResult {
  currentVersion: string
  hasUpdate: boolean
  forceUpdate: boolean
  latestVersion: string | null
  title: string | null
  changelog: string | null
  downloadUrl: string | null
  fileSize: string | null
  publishedAt: string | null
  error: string | null
}

/** Asks the back end for a newer release; null outside the desktop window (no demo answer). */
export async function checkUpdate(): Promise<UpdateCheckResult | null> {
  if (!isDesktopApp()) return null
  return callCommand<UpdateCheckResult>('check_update', {})
}

export interface ChatMessage {
  role: string
  content: string
}

/**
 * One chat completion with the configured language model. Refuses while the model is disabled;
 * in a plain browser it answers a demonstration text quoting the last message.
 */
export async function llmChat(messages: ChatMessage[], llm: LlmSettings): Promise<string> {
  if (!llm.enabled) throw new Error(commandText('crawler.errLlmNotEnabled'))
  if (!isDesktopApp()) {
    const last = messages.length > 0 ? String(messages[messages.length - 1].content ?? '') : ''
    return commandText('crawler.llmDemoReply', { text: last.slice(0, 200) })
  }
  return callCommand<string>(
    'chat_completion',
    withLocale({
      baseUrl: llm.baseUrl,
      apiKey: llm.apiKey,
      model: llm.model,
      messages,
      temperature: llm.temperature,
    }),
  )
}

export interface WpVerifyResult {
  success: boolean
  name: string
  message: string
}

/** Tests a WordPress site's credentials. Never rejects: a failure is a result with its message. */
export async function wpVerifySite(siteUrl: string, username: string, appPassword: string): Promise<WpVerifyResult> {
  if (!isDesktopApp()) return { success: true, name: 'demo_user', message: commandText('crawler.browserEnvTestOk') }
  try {
    const user = await callCommand<Record<string, unknown> | null>(
      'wp_verify_connection',
      withLocale({ siteUrl, username, appPassword }),
    )
    const name = [user?.name, user?.slug].find((v) => typeof v === 'string' && v !== '') as string | undefined
    const shown = name ?? username
    return { success: true, name: shown, message: commandText('crawler.wpConnected', { user: shown }) }
  } catch (err) {
    const message =
      typeof err === 'string'
        ? err
        : err instanceof Error && err.message
          ? err.message
          : commandText('crawler.wpConnFailed')
    return { success: false, name: '', message }
  }
}

// Clipboard text for the shell: the desktop shell's own clipboard inside the window, the web
// clipboard interface in a plain browser.
import { callService, isDesktopApp } from './commandWrappers'

export async function copyText(text: string): Promise<void> {
  if (isDesktopApp()) await callService('clipboard.writeText', { text })
  else await navigator.clipboard.writeText(text)
}

/** The clipboard's text; '' when it holds none. */
export async function pasteText(): Promise<string> {
  if (isDesktopApp()) return (await callService<string | null>('clipboard.readText')) ?? ''
  return navigator.clipboard.readText()
}

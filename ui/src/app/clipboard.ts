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

/**
 * Puts text on the clipboard; when the clipboard refuses, a selected hidden text area and the
 * document's copy command are tried. Rejects only when both fail.
 */
export async function copyWithFallback(text: string): Promise<void> {
  try {
    await copyText(text)
    return
  } catch {
    // falls through to the document's copy command
  }
  const area = document.createElement('textarea')
  area.value = text
  area.setAttribute('readonly', '')
  area.style.position = 'fixed'
  area.style.opacity = '0'
  document.body.appendChild(area)
  try {
    area.select()
    if (!document.execCommand('copy')) throw new Error('copy command refused')
  } finally {
    area.remove()
  }
}

// The page's right-click menu: the browser's own menu never shows; single-line inputs and text
// areas get a small Copy / Paste menu instead. Its look lives in styles/shell.css.
import { copyText, pasteText } from './clipboard'

type Label = (key: string) => string
type TextField = HTMLInputElement | HTMLTextAreaElement

const MENU_CLASS = 'global-input-menu'

let openMenu: HTMLElement | null = null

function closeMenu(): void {
  openMenu?.remove()
  openMenu = null
}

/** The field a right-click belongs to: the target or its nearest editable ancestor, if a text field. */
function fieldOf(target: EventTarget | null): TextField | null {
  if (!(target instanceof Element)) return null
  const editable = target.closest('input, textarea, [contenteditable="true"]')
  return editable instanceof HTMLInputElement || editable instanceof HTMLTextAreaElement ? editable : null
}

// Some input types (number, email, …) have no selection: reading it gives null or throws.
function selectionOf(field: TextField): { start: number | null; end: number | null } {
  try {
    return { start: field.selectionStart, end: field.selectionEnd }
  } catch {
    return { start: null, end: null }
  }
}

async function copyFrom(field: TextField): Promise<void> {
  const { start, end } = selectionOf(field)
  const part = field.value.slice(start ?? 0, end ?? field.value.length)
  await copyText(part === '' ? field.value : part)
}

async function pasteInto(field: TextField): Promise<void> {
  const text = await pasteText()
  if (!text) return
  field.focus()
  field.setRangeText(text, field.selectionStart ?? 0, field.selectionEnd ?? 0, 'end')
  field.dispatchEvent(new Event('input', { bubbles: true }))
}

function menuEntry(text: string, action: () => Promise<void>): HTMLElement {
  const entry = document.createElement('div')
  entry.className = `${MENU_CLASS}__item`
  entry.textContent = text
  entry.addEventListener('click', (event) => {
    event.stopPropagation()
    closeMenu()
    action().catch(() => {
      // Nothing to tell: the clipboard was not reachable or the field takes no text.
    })
  })
  return entry
}

/**
 * Installs the menu's page-wide listeners. `label` translates a key; when it gives nothing useful
 * (no language file loaded), the Chinese words stand in.
 */
export function installInputContextMenu(label: Label, doc: Document = document): void {
  const text = (key: string, fallback: string) => {
    const translated = label(key)
    return typeof translated === 'string' && translated !== '' && translated !== key ? translated : fallback
  }
  doc.addEventListener('contextmenu', (event: MouseEvent) => {
    event.preventDefault()
    const field = fieldOf(event.target)
    if (!field) return
    closeMenu()
    const menu = doc.createElement('div')
    menu.className = MENU_CLASS
    menu.style.left = `${event.clientX}px`
    menu.style.top = `${event.clientY}px`
    menu.append(
      menuEntry(text('common.copy', '复制'), () => copyFrom(field)),
      menuEntry(text('common.paste', '粘贴'), () => pasteInto(field)),
    )
    doc.body.appendChild(menu)
    openMenu = menu
  })
  doc.addEventListener('click', (event: MouseEvent) => {
    if (openMenu && !(event.target instanceof Node && openMenu.contains(event.target))) closeMenu()
  })
}

// The page-wide error box: every error that nothing else handled ends up here, as text, so that
// it can be read and copied. Fixed colours and sizes: it must stay legible whatever the theme and
// font scale, and it never goes away by itself.

export const GLOBAL_ERROR_BOX_ID = '__global_error_box'

function errorBox(): HTMLElement {
  const existing = document.getElementById(GLOBAL_ERROR_BOX_ID)
  if (existing) return existing
  const box = document.createElement('div')
  box.id = GLOBAL_ERROR_BOX_ID
  Object.assign(box.style, {
    position: 'fixed',
    left: '12px',
    right: '12px',
    bottom: '12px',
    zIndex: '999999',
    maxHeight: '45vh',
    overflow: 'auto',
    background: '#fff5f5',
    border: '1px solid #f5c6c0',
    color: '#b3261e',
    padding: '10px 12px',
    borderRadius: '8px',
    fontFamily: 'Consolas, Monaco, monospace',
    fontSize: '12px',
    lineHeight: '1.5',
    whiteSpace: 'pre-wrap',
    wordBreak: 'break-all',
  } satisfies Partial<CSSStyleDeclaration>)
  document.body.appendChild(box)
  return box
}

/** Appends `text` to the error box, one empty line after what is already there. */
export function showGlobalError(text: string): void {
  try {
    const box = errorBox()
    box.textContent = box.textContent ? `${box.textContent}\n\n${text}` : text
  } catch {
    // Reporting an error must never raise another one.
  }
}

/** Sends uncaught errors and unhandled rejections of the page to the error box. */
export function installGlobalErrorListeners(target: Window = window): void {
  target.addEventListener('error', (event: ErrorEvent) => {
    console.error('[GLOBAL ERROR]', event.message, event.error)
    const stack = event.error instanceof Error && event.error.stack ? `\n${event.error.stack}` : ''
    showGlobalError(`[ERROR] ${event.message}${stack}`)
  })
  target.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    console.error('[UNHANDLED REJECTION]', event.reason)
    showGlobalError(`[REJECTION] ${String(event.reason)}`)
  })
}

/** The framework's error handler: where it arose, then the message and stack. */
export function reportVueError(error: unknown, info: string): void {
  console.error('[VUE ERROR]', info, error)
  const detail = error instanceof Error ? `${error.message}\n${error.stack ?? ''}` : String(error)
  showGlobalError(`[VUE ${info}] ${detail}`)
}

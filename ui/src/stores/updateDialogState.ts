// The update dialog's state: open or closed, and the last check result handed to it.
import { reactive } from 'vue'
import type { UpdateCheckResult } from '../app/commandWrappers'

export const updateDialogState = reactive({
  dialog: false,
  info: null as UpdateCheckResult | null,
})

/**
 * An answer the dialog can act on: a newer release with its version and a download address. An
 * update without them could only be shown as "v" with nothing to press, and a forced one could
 * never be closed; such an answer counts as a failed check.
 */
export function isUsableUpdate(result: UpdateCheckResult | null | undefined): boolean {
  return (
    result?.hasUpdate === true &&
    typeof result.latestVersion === 'string' &&
    result.latestVersion.trim() !== '' &&
    typeof result.downloadUrl === 'string' &&
    result.downloadUrl.trim() !== ''
  )
}

export function showUpdateDialog(result: UpdateCheckResult): void {
  updateDialogState.info = result
  updateDialogState.dialog = true
}

export function closeUpdateDialog(): void {
  updateDialogState.dialog = false
}

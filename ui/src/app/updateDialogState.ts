// The update dialog's state: open or closed, and the last check result handed to it.
import { reactive } from 'vue'
import type { UpdateCheckResult } from './commandWrappers'

export const updateDialogState = reactive({
  dialog: false,
  info: null as UpdateCheckResult | null,
})

export function showUpdateDialog(result: UpdateCheckResult): void {
  updateDialogState.info = result
  updateDialogState.dialog = true
}

export function closeUpdateDialog(): void {
  updateDialogState.dialog = false
}

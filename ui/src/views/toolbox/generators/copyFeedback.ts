// The generators' copy buttons: write the text, then show "copied" for a moment.
import { onBeforeUnmount, ref } from 'vue'
import { copyText } from '../../../app/clipboard'

export const COPIED_MS = 1500

export function useCopyFeedback() {
  const copied = ref(false)
  let timer: ReturnType<typeof setTimeout> | undefined
  async function copy(text: string): Promise<void> {
    try {
      await copyText(text)
    } catch {
      // The clipboard refused; nothing else to do about it.
    }
    copied.value = true
    clearTimeout(timer)
    timer = setTimeout(() => (copied.value = false), COPIED_MS)
  }
  onBeforeUnmount(() => clearTimeout(timer))
  return { copied, copy }
}

// The generators' copy buttons: write the text, then show for a moment whether it was copied.
import { onBeforeUnmount, ref } from 'vue'
import { copyText } from '../../../app/clipboard'

export const COPIED_MS = 1500

export function useCopyFeedback() {
  /** What the last copy did, until the moment is over: '' (nothing shown), 'copied' or 'failed'. */
  const outcome = ref<'' | 'copied' | 'failed'>('')
  let timer: ReturnType<typeof setTimeout> | undefined
  async function copy(text: string): Promise<void> {
    try {
      await copyText(text)
      outcome.value = 'copied'
    } catch {
      outcome.value = 'failed'
    }
    clearTimeout(timer)
    timer = setTimeout(() => (outcome.value = ''), COPIED_MS)
  }
  onBeforeUnmount(() => clearTimeout(timer))
  return { outcome, copy }
}

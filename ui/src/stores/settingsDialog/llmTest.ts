// The AI section's connection test: one short chat with the configured model, also while the
// feature is switched off.
import { reactive } from 'vue'
import { errorText, llmChat } from '../../app/commandWrappers'
import { copyLlmSettings } from '../settingsStore'
import { translate } from '../../app/localeLoader'
import { maskSecrets } from './maskSecrets'

export interface TestResult {
  ok: boolean
  text: string
}

/** Shown reply length, in characters. */
const REPLY_PREVIEW = 60

export const llmTest = reactive({ running: false, result: null as TestResult | null })

export function clearLlmTestResult(): void {
  llmTest.result = null
}

export async function testLlmConnection(): Promise<void> {
  llmTest.running = true
  llmTest.result = null
  const llm = copyLlmSettings()
  llm.enabled = true
  const messages = [
    { role: 'system', content: translate('settings.systemPrompt') },
    { role: 'user', content: translate('settings.ping') },
  ]
  try {
    const reply = await llmChat(messages, llm)
    const preview = Array.from(String(reply ?? '')).slice(0, REPLY_PREVIEW).join('')
    llmTest.result = { ok: true, text: translate('settings.testSuccess', { msg: preview }) }
  } catch (error) {
    const msg = maskSecrets(errorText(error), [llm.apiKey])
    llmTest.result = { ok: false, text: translate('settings.testFailed', { msg }) }
  } finally {
    llmTest.running = false
  }
}

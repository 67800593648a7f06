// The language-model provider presets offered by the settings dialog.

export interface LlmProvider {
  id: string
  nameKey: string
  baseUrl: string
  defaultModel: string
  hintKey: string
}

/** A model a local Ollama server can pull; also the model field's placeholder. */
export const OLLAMA_DEFAULT_MODEL = 'qwen2.5:7b'
export const OLLAMA_BASE_URL = 'http://localhost:11434/v1'

export const llm_providers: readonly LlmProvider[] = [
  {
    id: 'ollama',
    nameKey: 'settings.provider.ollamaName',
    baseUrl: OLLAMA_BASE_URL,
    defaultModel: OLLAMA_DEFAULT_MODEL,
    hintKey: 'settings.provider.ollamaHint',
  },
  {
    id: 'lmstudio',
    nameKey: 'settings.provider.lmstudioName',
    baseUrl: 'http://localhost:1234/v1',
    defaultModel: 'local-model',
    hintKey: 'settings.provider.lmstudioHint',
  },
  {
    id: 'custom',
    nameKey: 'settings.provider.customName',
    baseUrl: '',
    defaultModel: '',
    hintKey: 'settings.provider.customHint',
  },
]

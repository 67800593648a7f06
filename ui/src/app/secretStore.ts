// The platform's protected per-user storage for the secret settings (API keys, tokens, passwords).
// Inside the desktop window it is the system keyring, reached through the shell's "secrets"
// service. A plain browser has none: secrets then live in this page's memory and end with it.
import { callService, isDesktopApp } from './commandWrappers'

export interface SecretStore {
  /** Every secret this program has stored, by key. */
  load(): Promise<Record<string, string>>
  /** Writes the given entries in one call; an empty text removes the entry. */
  save(entries: Record<string, string>): Promise<void>
}

const pageMemory = new Map<string, string>()

const memoryStore: SecretStore = {
  async load() {
    return Object.fromEntries(pageMemory)
  },
  async save(entries) {
    for (const [key, value] of Object.entries(entries)) {
      if (value === '') pageMemory.delete(key)
      else pageMemory.set(key, value)
    }
  },
}

const keyringStore: SecretStore = {
  async load() {
    const answer = await callService<unknown>('secrets.load')
    const entries: Record<string, string> = {}
    if (answer && typeof answer === 'object' && !Array.isArray(answer)) {
      for (const [key, value] of Object.entries(answer)) if (typeof value === 'string') entries[key] = value
    }
    return entries
  },
  async save(entries) {
    await callService('secrets.save', { entries })
  },
}

/** The store for where the interface runs now (decided at every call, like the desktop test). */
export function secretStore(): SecretStore {
  return isDesktopApp() ? keyringStore : memoryStore
}

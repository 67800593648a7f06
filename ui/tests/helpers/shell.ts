// A fake desktop shell for interface tests: commands answered by a table (an unknown command is
// refused with the platform's own text), platform services recorded, the keyring a map.
import { vi } from 'vitest'
import type { DesktopBridge } from '../../src/platform/bridge'

export type CommandTable = Record<string, (args: Record<string, unknown>) => unknown>

export function installShell(commands: CommandTable = {}, services: CommandTable = {}) {
  const keyring = new Map<string, string>()
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    const handler = commands[command]
    if (!handler) throw `Command ${command} not found`
    return handler(args)
  })
  const service = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    if (services[name]) return services[name](args)
    if (name === 'secrets.load') return Object.fromEntries(keyring)
    if (name === 'secrets.save') {
      for (const [k, v] of Object.entries(args.entries as Record<string, string>)) v === '' ? keyring.delete(k) : keyring.set(k, v)
    }
    return null
  })
  window.__QUORVANE__ = { invoke, listen: () => () => {}, service } as unknown as DesktopBridge
  return { invoke, service, keyring }
}

/** The calls of one command or service, by their argument objects. */
export function callsOf(mock: ReturnType<typeof vi.fn>, name: string): Array<Record<string, unknown>> {
  return mock.mock.calls.filter(([n]) => n === name).map(([, args]) => (args ?? {}) as Record<string, unknown>)
}

export const pressEscape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))

import { describe, expect, it } from 'vitest'
import { baseCompile } from '@intlify/message-compiler'
import en from '../src/locales/en-US.json'
import zh from '../src/locales/zh-CN.json'

type Tree = { [key: string]: unknown }

/** Every message path of a language file with its text; `paragraphs` of the disclaimer is data. */
function leaves(tree: Tree, prefix = ''): Array<[string, unknown]> {
  return Object.entries(tree).flatMap(([key, value]) => {
    const path = prefix ? `${prefix}.${key}` : key
    if (path === 'disclaimer.paragraphs') return [[path, value] as [string, unknown]]
    return value !== null && typeof value === 'object' && !Array.isArray(value)
      ? leaves(value as Tree, path)
      : [[path, value] as [string, unknown]]
  })
}

// Messages that are meant to have plural forms; a "|" anywhere else must be quoted.
const PLURALS = new Set(['deepAudit.daGroupCount'])

describe.each([
  ['en-US', en as Tree],
  ['zh-CN', zh as Tree],
])('language file %s', (_code, messages) => {
  const entries = leaves(messages).filter(([path]) => path !== 'disclaimer.paragraphs')

  it('holds only texts, at most three keys below a group', () => {
    for (const [path, text] of entries) {
      expect(typeof text, path).toBe('string')
      expect(path.split('.').length, path).toBeLessThanOrEqual(4)
    }
  })

  it('compiles every message without errors (reserved characters quoted)', () => {
    for (const [path, text] of entries) {
      const errors: string[] = []
      baseCompile(text as string, { onError: (e) => errors.push(e.message) })
      expect(errors, `${path}: ${text}`).toEqual([])
      if (!PLURALS.has(path)) expect(text, `${path} has an unquoted "|"`).not.toMatch(/(^|[^'])\|/)
    }
  })
})

describe('the two language files', () => {
  it('have exactly the same tree of keys', () => {
    const keys = (tree: Tree) => leaves(tree).map(([path]) => path).sort()
    expect(keys(zh as Tree)).toEqual(keys(en as Tree))
  })
})

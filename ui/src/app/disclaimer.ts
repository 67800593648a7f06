// The disclaimer's paragraphs, read as data from a language's message tree.

export interface DisclaimerParagraph {
  title?: string
  text: string
  strong?: boolean
}

/** `disclaimer.paragraphs` of a message tree when it is a list (entries that are no record left out); else none. */
export function disclaimerParagraphs(messages: unknown): DisclaimerParagraph[] {
  const group = (messages as { disclaimer?: { paragraphs?: unknown } } | null | undefined)?.disclaimer
  const list = group?.paragraphs
  if (!Array.isArray(list)) return []
  return list
    .filter((entry): entry is Record<string, unknown> => entry !== null && typeof entry === 'object')
    .map((entry) => ({
      title: typeof entry.title === 'string' && entry.title !== '' ? entry.title : undefined,
      text: typeof entry.text === 'string' ? entry.text : '',
      strong: entry.strong === true,
    }))
}

// The keyword section's text area: one target keyword per line.

/** Lines split at line feeds and trimmed, empty ones dropped; order and duplicates stay. */
export function parseKeywordLines(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '')
}

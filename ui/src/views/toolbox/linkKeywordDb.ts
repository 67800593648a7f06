// The one thing the link and keyword database view computes itself.

/** Background and text colours of a keyword's difficulty: hard from 60, medium from 30. */
export function difficultyColours(difficulty: number): { background: string; color: string } {
  if (difficulty >= 60) return { background: '#fde8e8', color: '#c0392b' }
  if (difficulty >= 30) return { background: '#fef3e0', color: '#b9770e' }
  return { background: '#e6f4ea', color: '#1e7e34' }
}

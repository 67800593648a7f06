// How one audit reads in the speed view: its title, level and the links of its description.
import { psi_html_to_text, psi_score_level, type JoinedAudit, type Level } from './psiClient'

const NO_SCORE_MODES = new Set(['informative', 'manual', 'notApplicable', 'error'])

export type AuditLevel = Level | 'informative'

export function auditTitle(audit: JoinedAudit): string {
  const text = psi_html_to_text(audit.title).replace(/\uFFFD/g, '')
  return text !== '' ? text : audit.id
}

/** By the audit's own score; an audit without one (informative, manual, not applicable, failed) is informative. */
export function auditLevel(audit: JoinedAudit): AuditLevel {
  if (NO_SCORE_MODES.has(audit.scoreDisplayMode ?? '') || typeof audit.score !== 'number') return 'informative'
  return psi_score_level(audit.score)
}

export interface TextPiece {
  text: string
  /** Set for a link: the address, or "#" for one that is not a web address. */
  href?: string
}

/** The description as text, its Markdown links ("[text](url)") turned into link pieces. */
export function descriptionPieces(description: unknown): TextPiece[] {
  const text = typeof description === 'string' ? description : ''
  const pieces: TextPiece[] = []
  const link = /\[([^\]]*)\]\(([^)\s]*)\)/g
  let last = 0
  for (let m = link.exec(text); m !== null; m = link.exec(text)) {
    if (m.index > last) pieces.push({ text: text.slice(last, m.index) })
    pieces.push({ text: m[1], href: /^https?:\/\//i.test(m[2]) ? m[2] : '#' })
    last = m.index + m[0].length
  }
  if (last < text.length) pieces.push({ text: text.slice(last) })
  return pieces
}

// How one audit reads in the speed view: its title, level and the links of its description.
import { psi_html_to_text, psi_score_level, type JoinedAudit, type Level } from '../../app/psiClient'

const NO_SCORE_MODES = new Set(['informative', 'manual', 'notApplicable', 'error'])

export type AuditLevel = Level | 'informative'

export interface CodePiece {
  text: string
  /** Set for a code span (written between backticks by the service): shown as code, as it stands. */
  code?: boolean
}

// The html_to_text of a run of text keeps the blanks at its ends, which the HTML parser would drop.
function runText(run: string): string {
  const lead = /^\s*/.exec(run)![0]
  const trail = run.length > lead.length ? /\s*$/.exec(run)![0] : ''
  const inner = run.slice(lead.length, run.length - trail.length)
  return lead + (inner === '' ? '' : psi_html_to_text(inner)) + trail
}

/**
 * Text from the service with its code spans kept: "`<html>` element" is the code "<html>" and the
 * text " element". Only what lies outside backticks is read as HTML, so a tag named in a span
 * is never taken for markup.
 */
export function codePieces(value: unknown): CodePiece[] {
  const text = typeof value === 'string' ? value.replace(/\uFFFD/g, '') : ''
  const pieces: CodePiece[] = []
  const span = /`([^`]+)`/g
  let last = 0
  const plain = (run: string) => {
    const shown = runText(run)
    if (shown !== '') pieces.push({ text: shown })
  }
  for (let m = span.exec(text); m !== null; m = span.exec(text)) {
    plain(text.slice(last, m.index))
    pieces.push({ text: m[1], code: true })
    last = m.index + m[0].length
  }
  plain(text.slice(last))
  return pieces
}

/** Pieces as Markdown: code spans back between backticks, the rest as text. */
export function markdownOfPieces(pieces: readonly CodePiece[]): string {
  return pieces.map((p) => (p.code ? `\`${p.text}\`` : p.text)).join('')
}

/** The audit's title as pieces, or its id when the title has no text. */
export function auditTitlePieces(audit: JoinedAudit): CodePiece[] {
  const pieces = codePieces(audit.title)
  return pieces.some((p) => p.text.trim() !== '') ? pieces : [{ text: audit.id }]
}

export function auditTitle(audit: JoinedAudit): string {
  return markdownOfPieces(auditTitlePieces(audit))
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

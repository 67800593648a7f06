// Error texts of outside services are shown as they come, except that a secret the request
// carried (a key, a token, a password) never appears in them.

const MASK = '******'
/** Shorter values are not masked: they would hide ordinary words and are no real secret. */
const MIN_SECRET_LENGTH = 4

export function maskSecrets(text: string, secrets: ReadonlyArray<string | null | undefined>): string {
  let masked = text
  const known = secrets
    .filter((s): s is string => typeof s === 'string' && s.length >= MIN_SECRET_LENGTH)
    .sort((a, b) => b.length - a.length)
  for (const secret of known) masked = masked.split(secret).join(MASK)
  return masked
}

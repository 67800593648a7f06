// Where the Google services of this tab live. Every request of the Search Console client and of
// the PageSpeed client takes its base address from here, so tests can point them at a fake.

const PUBLIC_BASES = {
  /** The Search Console API; its path is "/webmasters/v3". */
  searchConsole: 'https://www.googleapis.com/webmasters/v3',
  /** The URL Inspection API; its path is "/v1". */
  urlInspection: 'https://searchconsole.googleapis.com/v1',
  /** PageSpeed Insights v5. */
  pageSpeed: 'https://www.googleapis.com/pagespeedonline/v5',
}

export type GoogleService = keyof typeof PUBLIC_BASES

const bases = { ...PUBLIC_BASES }

export function serviceBase(service: GoogleService): string {
  return bases[service]
}

/** Sends every service to `origin` (a loopback fake) under its public path; null restores them. Tests only. */
export function setGoogleServicesOriginForTests(origin: string | null): void {
  for (const key of Object.keys(PUBLIC_BASES) as GoogleService[]) {
    bases[key] = origin === null ? PUBLIC_BASES[key] : origin + new URL(PUBLIC_BASES[key]).pathname
  }
}

// The shape of the user settings and the values each field may take. A leaf: the store, the
// wrappers that take settings with their commands and the secret handling all read it, and it
// reads nothing of theirs.

export const CONCURRENCY_MIN = 1
export const CONCURRENCY_MAX = 200
export const CONCURRENCY_DEFAULT = 5
export const FONT_SCALE_MIN = 0.8
export const FONT_SCALE_MAX = 1.6
export const FONT_SCALE_STEP = 0.1
export const FONT_SCALE_DEFAULT = 1

export const RENDER_MODES = ['static', 'hybrid', 'full'] as const
export const THEME_IDS = ['light', 'cyber', 'neon', 'apple', 'apocalypse', 'divine', 'goddess', 'worldtree'] as const
export const FONT_FAMILIES = ['system', 'sans', 'serif', 'mono'] as const

export type RenderMode = (typeof RENDER_MODES)[number]
export type ThemeId = (typeof THEME_IDS)[number]
export type FontFamily = (typeof FONT_FAMILIES)[number]

export interface LlmSettings {
  enabled: boolean
  provider: string
  baseUrl: string
  apiKey: string
  model: string
  temperature: number
}

export interface GscSettings {
  clientId: string
  clientSecret: string
  projectId: string
  authUri: string
  tokenUri: string
  redirectUri: string
  accessToken: string
  refreshToken: string
  /** Expiry of the access token in ms since the epoch; 0 when there is none. */
  expiresAt: number
}

export interface PsiSettings {
  apiKey: string
}

export interface WpSite {
  id: string
  name: string
  siteUrl: string
  username: string
  appPassword: string
  defaultCategory: number
  verified: boolean
}

/** The fields in the order in which they are saved. */
export interface AppSettings {
  concurrency: number
  renderMode: RenderMode
  theme: ThemeId
  fontFamily: FontFamily
  fontScale: number
  llm: LlmSettings
  gsc: GscSettings
  psi: PsiSettings
  wpSites: WpSite[]
  wpActiveSiteId: string
  targetKeywords: string[]
}

// The eight colour themes, the four font choices and the font scale, and how they reach the page:
// a theme is only a `data-theme` attribute (its colours are design tokens in styles/tokens.css),
// the typography two style variables on the page root.
import { watch } from 'vue'
import { FONT_SCALE_DEFAULT, type AppSettings, type FontFamily, type ThemeId } from './settingsTypes'

export const BASE_FONT_SIZE_PX = 14

export const fontStacks: Record<FontFamily, string> = {
  system: "'Microsoft YaHei', 'PingFang SC', 'Segoe UI', sans-serif",
  sans: "'Segoe UI', 'Helvetica Neue', Arial, 'Microsoft YaHei', sans-serif",
  serif: "Georgia, 'Times New Roman', 'Songti SC', 'SimSun', serif",
  mono: "'Cascadia Code', 'Consolas', 'SFMono-Regular', Menlo, monospace",
}

export interface ThemeOption {
  id: ThemeId
  labelKey: string
  /** Upper-left and lower-right colour of the swatch. */
  swatch: readonly [string, string]
  /** Colour of the swatch's glow (8-digit hex), or null for none. */
  glow: string | null
}

/** In the order of the picker. */
export const themeOptions: readonly ThemeOption[] = [
  { id: 'light', labelKey: 'settings.themeLight', swatch: ['#fff', '#f0f4f8'], glow: null },
  { id: 'cyber', labelKey: 'settings.themeCyber', swatch: ['#060912', '#22d3ee'], glow: '#22d3ee99' },
  { id: 'neon', labelKey: 'settings.themeNeon', swatch: ['#eef5ff', '#00e0c6'], glow: '#00e0c6b3' },
  { id: 'apple', labelKey: 'settings.themeApple', swatch: ['#f2f2f7', '#007aff'], glow: '#007aff80' },
  { id: 'apocalypse', labelKey: 'settings.themeApocalypse', swatch: ['#0a0a0a', '#8b1a1a'], glow: '#8b1a1a99' },
  { id: 'divine', labelKey: 'settings.themeDivine', swatch: ['#fbfaf6', '#c9a227'], glow: '#f4d354b3' },
  { id: 'goddess', labelKey: 'settings.themeGoddess', swatch: ['#2a0f1c', '#ff4d94'], glow: '#ff4d94b3' },
  { id: 'worldtree', labelKey: 'settings.themeWorldtree', swatch: ['#0e1f17', '#34d27a'], glow: '#34d27ab3' },
]

export const fontOptions: ReadonlyArray<{ id: FontFamily; labelKey: string }> = [
  { id: 'system', labelKey: 'settings.fontSystem' },
  { id: 'sans', labelKey: 'settings.fontSans' },
  { id: 'serif', labelKey: 'settings.fontSerif' },
  { id: 'mono', labelKey: 'settings.fontMono' },
]

/** The swatch's fill and glow as inline style. */
export function swatchStyle(theme: ThemeOption): Record<string, string> {
  return {
    background: `linear-gradient(135deg, ${theme.swatch[0]} 50%, ${theme.swatch[1]} 50%)`,
    boxShadow: theme.glow ? `0 0 0.4286rem ${theme.glow}` : 'none',
  }
}

/** The base font size in px: 14 × scale to two decimals, halves upward (1.1 gives 15.4). */
export function baseFontSizePx(scale: number): number {
  const size = Number.isFinite(scale) ? BASE_FONT_SIZE_PX * scale : BASE_FONT_SIZE_PX * FONT_SCALE_DEFAULT
  return Math.round((size + Number.EPSILON) * 100) / 100
}

/** The font stack of a font id; any unknown id gets the system stack. */
export function fontStack(fontFamily: string): string {
  return Object.hasOwn(fontStacks, fontFamily) ? fontStacks[fontFamily as FontFamily] : fontStacks.system
}

export function applyTheme(theme: string, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-theme', theme)
}

export function applyTypography(fontFamily: string, fontScale: number, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('--font-family-base', fontStack(fontFamily))
  root.style.setProperty('--font-size-base', `${baseFontSizePx(fontScale)}px`)
}

/** Applies the settings' theme and typography now and again on every change of them. */
export function followAppearance(settings: AppSettings, root: HTMLElement = document.documentElement): void {
  watch(() => settings.theme, (theme) => applyTheme(theme, root), { immediate: true })
  watch(
    () => [settings.fontFamily, settings.fontScale] as const,
    ([family, scale]) => applyTypography(family, scale, root),
    { immediate: true },
  )
}

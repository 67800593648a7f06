// The data grids' look: the quartz theme drawn in the interface's design tokens, so that every
// grid follows the chosen theme like the rest of the page.
import { themeQuartz } from 'ag-grid-community'

export const gridTheme = themeQuartz.withParams({
  backgroundColor: 'var(--card)',
  foregroundColor: 'var(--card-foreground)',
  textColor: 'var(--card-foreground)',
  headerBackgroundColor: 'var(--table-header-bg)',
  headerTextColor: 'var(--card-foreground)',
  oddRowBackgroundColor: 'var(--table-row-alt)',
  borderColor: 'var(--table-border)',
  accentColor: 'var(--primary)',
  fontFamily: 'inherit',
  fontSize: 'var(--font-size-base)',
  headerFontSize: 'var(--font-size-base)',
})

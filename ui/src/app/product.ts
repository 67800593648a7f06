// Facts about the product that the interface shows or links to.

/** The installed version; the same as the program's configured version. */
export const APP_VERSION = '1.0.0'

/**
 * The product's web site, a build setting: `VITE_QV_WEBSITE_URL` at build time replaces the
 * default. Always ends with "/".
 */
export const PRODUCT_SITE_URL = withSlash(import.meta.env.VITE_QV_WEBSITE_URL || 'https://www.quorvane.com/')

/** The online help page under the product's web site. */
export const ONLINE_HELP_URL = new URL('help/index.html', PRODUCT_SITE_URL).href

/** The application icon among the interface's files (served beside the page). */
export const APP_ICON_PATH = 'app-icon.png'

function withSlash(url: string): string {
  return url.endsWith('/') ? url : `${url}/`
}

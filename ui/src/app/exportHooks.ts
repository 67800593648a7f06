// Page-wide hooks through which the header menu reaches the crawl view's exports. They forward to
// whatever view is current; only the crawl view offers the exports.
import { showMessage } from './commandWrappers'

export interface SitemapOptions {
  start: number
  end: number
  lastmod: string
  changefreq: string
  priorities: { home: number; article: number; cat: number; pager: number }
}

interface ExportingView {
  exportCrawlXlsx?: () => Promise<void>
  exportSitemap?: (options: SitemapOptions) => Promise<void>
}

declare global {
  interface Window {
    __crawlExport?: () => Promise<void>
    __crawlExportSitemap?: (options: SitemapOptions) => Promise<void>
    __crawlReset?: () => void
  }
}

type Translate = (key: string) => string

export function installExportHooks(currentView: () => unknown, t: Translate): void {
  const view = () => (currentView() ?? {}) as ExportingView
  const cannotExport = () => showMessage(t('header.cannotExport'), { title: t('header.cannotExportTitle'), kind: 'warning' })
  window.__crawlExport = () => {
    const v = view()
    return typeof v.exportCrawlXlsx === 'function' ? v.exportCrawlXlsx() : cannotExport()
  }
  window.__crawlExportSitemap = (options) => {
    const v = view()
    return typeof v.exportSitemap === 'function' ? v.exportSitemap(options) : cannotExport()
  }
}

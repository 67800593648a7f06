// What the header menu's items do: a new crawl, the exports through the root's hooks, outside
// pages in the user's browser and the manual update check.
import { callCommand, checkUpdate, errorText, isDesktopApp, openUrl, showMessage } from '../app/commandWrappers'
import { buildSitemapOptions, type SitemapFields } from '../app/sitemapOptions'
import { isUsableUpdate, showUpdateDialog } from '../stores/updateDialogState'
import { getGaUrl, getMySiteUrl } from '../stores/dialogState'
import { ONLINE_HELP_URL } from '../app/product'

type Translate = (key: string, values?: Record<string, unknown>) => string

/** Stops a running crawl (a failure only warns) and empties the crawl workbench. */
export async function startNewCrawl(): Promise<void> {
  if (isDesktopApp()) {
    try {
      await callCommand('cancel_crawl', {})
    } catch (error) {
      console.warn('cancelCrawl failed:', error)
    }
  }
  if (typeof window.__crawlReset === 'function') window.__crawlReset()
}

function warnCannotExport(t: Translate): Promise<void> {
  return showMessage(t('header.cannotExport'), { title: t('header.cannotExportTitle'), kind: 'warning' })
}

function showExportFailure(t: Translate, error: unknown): Promise<void> {
  return showMessage(t('header.exportFailed') + errorText(error), { title: t('header.exportFailedTitle'), kind: 'error' })
}

export async function exportCrawlXlsx(t: Translate): Promise<void> {
  if (typeof window.__crawlExport !== 'function') return warnCannotExport(t)
  try {
    await window.__crawlExport()
  } catch (error) {
    console.error('[Export XLSX] Failed:', error)
    await showExportFailure(t, error)
  }
}

/** Runs "Generate & Export"; `close` closes the dialog, which never stays open afterwards. */
export async function exportSitemap(fields: SitemapFields, t: Translate, close: () => void): Promise<void> {
  if (typeof window.__crawlExportSitemap !== 'function') {
    close()
    return warnCannotExport(t)
  }
  close()
  const options = buildSitemapOptions(fields)
  try {
    await window.__crawlExportSitemap(options)
  } catch (error) {
    console.error('[Export Sitemap] Failed:', error)
    await showExportFailure(t, error)
  }
}

/** A plugin page: opened when its address is stored, else the alert tells where to enter it. */
export async function openPluginPage(which: 'mysite' | 'ga', t: Translate): Promise<void> {
  const url = which === 'mysite' ? getMySiteUrl() : getGaUrl()
  if (url === '') {
    window.alert(t(which === 'mysite' ? 'header.fillMySiteUrl' : 'header.fillGAUrl'))
    return
  }
  await openUrl(url)
}

export function openOnlineHelp(): Promise<void> {
  return openUrl(ONLINE_HELP_URL)
}

// The back end's text for a service it could not reach (or that did not answer in time).
const UNREACHABLE = 'Network request failed, please check your connection and retry'

/**
 * The manual update check: the update dialog when there is one, else a message saying how it went:
 * up to date, the service unreachable, or an answer that could not be used (with its reason).
 */
export async function checkForUpdatesByHand(t: Translate): Promise<void> {
  let text = t('update.isLatest')
  let kind: 'info' | 'warning' = 'info'
  try {
    const result = await checkUpdate()
    if (result && isUsableUpdate(result)) {
      showUpdateDialog(result)
      return
    }
    const error = typeof result?.error === 'string' ? result.error : ''
    if (error === UNREACHABLE) {
      text = t('update.checkFailed')
      kind = 'warning'
    } else if (error !== '' || result?.hasUpdate === true) {
      text = t('update.answerUnusable', { reason: error !== '' ? error : t('update.offerIncomplete') })
      kind = 'warning'
    }
  } catch {
    text = t('update.checkFailed')
    kind = 'warning'
  }
  // Outside the desktop window this is the browser's alert, with the text alone.
  await showMessage(text, { title: t('update.title'), kind })
}

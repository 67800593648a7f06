// Crawler directives of the robots and googlebot meta elements and meta refresh. The X-Robots-Tag
// header is not seen by the engine, so its items are fixed notices.
import { checkGroup, type AuditInput } from './auditFrame'
import { attr, robotsContent } from './auditDom'

export const DIRECTIVE_CATEGORY = '指令'

const RESTRICTIONS = ['noarchive', 'nosnippet', 'notranslate', 'noimageindex', 'noodp', 'noydir', 'nocache']

export function directiveChecks(input: AuditInput): void {
  const g = checkGroup(input, DIRECTIVE_CATEGORY, 'dir')
  const robots = robotsContent(g.doc)
  const googlebot = robotsContent(g.doc, 'googlebot')

  if (robots.includes('noindex') || robots.includes('none')) g.add('dir-noindex', g.n('index'), 'error', g.v('noindexBlocked'))
  else g.add('dir-noindex', g.n('index'), 'good', g.v('indexable'))
  if (robots.includes('nofollow')) g.add('dir-nofollow', g.n('follow'), 'warning', g.v('nofollowBlocks'))
  else g.add('dir-nofollow', g.n('follow'), 'good', g.v('followable'))

  for (const directive of RESTRICTIONS) {
    const on = robots.includes(directive)
    g.add(`dir-${directive}`, `${directive} ${g.n('directive')}`, on ? 'info' : 'good', g.v(on ? 'enabled' : 'notRestricted'))
  }

  const snippet = /max-snippet:\s*(\d+)/i.exec(robots)
  if (!snippet) g.add('dir-maxsnippet', 'max-snippet', 'good', g.v('default'))
  else if (Number(snippet[1]) < 50) g.add('dir-maxsnippet', 'max-snippet', 'warning', g.v('chars', { n: snippet[1] }), g.a('maxSnippet'))
  else g.add('dir-maxsnippet', 'max-snippet', 'info', g.v('chars', { n: snippet[1] }))

  const imagePreview = /max-image-preview:\s*(\w+)/i.exec(robots)
  if (imagePreview) g.add('dir-imgpreview', 'max-image-preview', 'info', imagePreview[1])
  else g.add('dir-imgpreview', 'max-image-preview', 'good', g.v('default'))

  const videoPreview = /max-video-preview:\s*(\d+)/i.exec(robots)
  if (videoPreview) g.add('dir-vidpreview', 'max-video-preview', 'info', `${videoPreview[1]}s`)
  else g.add('dir-vidpreview', 'max-video-preview', 'good', g.v('default'))

  const expiry = /unavailable_after:\s*/i.exec(robots)
  if (expiry) g.add('dir-expire', 'unavailable_after', 'warning', robots.slice(expiry.index + expiry[0].length), g.a('unavailableAfter'))
  else g.add('dir-expire', 'unavailable_after', 'good', g.v('notSet'))

  if (googlebot !== '') g.add('dir-googlebot', g.n('googlebot'), 'info', googlebot, g.a('googlebot'))
  else g.add('dir-googlebot', g.n('googlebot'), 'good', g.v('notSeparate'))

  const refresh = g.doc.querySelector('meta[http-equiv="refresh"]')
  if (!refresh) g.add('dir-refresh', g.n('metaRefresh'), 'good', g.v('notUsed'))
  else {
    const content = attr(refresh, 'content')
    const digits = /^\d+/.exec(content)
    if (digits?.[0] === '0') g.add('dir-refresh', g.n('metaRefreshRedirect'), 'error', g.v('immediateRedirect'), g.a('redirect301'))
    else if (digits) g.add('dir-refresh', g.n('metaRefresh'), 'warning', `${digits[0]}s`, g.a('noMetaRefresh'))
    else g.add('dir-refresh', g.n('metaRefresh'), 'warning', content)
  }

  g.add('dir-xrobots', 'X-Robots-Tag', 'info', g.v('headerNotChecked'), g.a('xRobots'))
  g.add('dir-conflict', g.n('consistency'), 'info', g.v('headerNotDetected'), g.a('consistency'))
}

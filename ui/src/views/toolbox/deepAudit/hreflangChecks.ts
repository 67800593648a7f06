// Hreflang alternates in detail: presence, x-default, self reference, code format, duplicates,
// absolute addresses, consistency with the page language and with its robots directives.
import { checkGroup, type AuditInput } from './auditFrame'
import { all, attr, refersToPage, robotsContent } from './auditDom'

export const HREFLANG_CATEGORY = 'Hreflang'

export function hreflangChecks(input: AuditInput): void {
  const g = checkGroup(input, HREFLANG_CATEGORY, 'hreflang')
  const { doc } = g
  const tags = all(doc, 'link[rel="alternate"][hreflang]')
  const present = tags.length > 0
  const codes = tags.map((t) => attr(t, 'hreflang'))
  const hrefs = tags.map((t) => attr(t, 'href'))
  const notApplicable = g.v('notApplicable')
  const refersToSelf = (href: string) => refersToPage(href, input.pageUrl, true)

  if (present) g.add('hfl-status', g.n('exist'), 'good', g.v('tags', { n: tags.length }))
  else g.add('hfl-status', g.n('exist'), 'info', g.v('notConfigured'), g.a('must'))

  if (!present) g.add('hfl-count', g.n('count'), 'info', g.v('none'))
  else if (tags.length > 50) g.add('hfl-count', g.n('count'), 'warning', g.v('items', { n: tags.length }), g.a('count'))
  else g.add('hfl-count', g.n('count'), 'good', g.v('items', { n: tags.length }))

  if (!present) g.add('hfl-xdefault', 'Hreflang x-default', 'info', notApplicable)
  else if (codes.includes('x-default')) g.add('hfl-xdefault', 'Hreflang x-default', 'good', g.v('configured'))
  else g.add('hfl-xdefault', 'Hreflang x-default', 'warning', g.v('missing'), g.a('xDefault'))

  if (!present) g.add('hfl-self', g.n('self'), 'info', notApplicable)
  else if (hrefs.some(refersToSelf)) g.add('hfl-self', g.n('self'), 'good', g.v('included'))
  else g.add('hfl-self', g.n('self'), 'error', g.v('missing'), g.a('self'))

  const badCodes = codes.filter((code) => code !== 'x-default' && !/^[a-z]{2}(-[a-z]{2})?$/i.test(code)).length
  if (!present) g.add('hfl-badcode', g.n('langCode'), 'info', notApplicable)
  else if (badCodes > 0) g.add('hfl-badcode', g.n('langCode'), 'error', g.v('errors', { n: badCodes }), g.a('langCode'))
  else g.add('hfl-badcode', g.n('langCode'), 'good', g.v('allCorrect'))

  const repeated = [...new Set(codes.filter((code, i) => codes.indexOf(code) !== i))]
  if (!present) g.add('hfl-dup', g.n('dup'), 'info', notApplicable)
  else if (repeated.length > 0) g.add('hfl-dup', g.n('dup'), 'error', repeated.join(', '), g.a('dup'))
  else g.add('hfl-dup', g.n('dup'), 'good', g.v('noDup'))

  const relative = hrefs.filter((href) => !/^https?:\/\//i.test(href)).length
  if (!present) g.add('hfl-absurl', g.n('absoluteUrl'), 'info', notApplicable)
  else if (relative > 0) g.add('hfl-absurl', g.n('absoluteUrl'), 'error', g.v('relativeCount', { n: relative }), g.a('absoluteUrl'))
  else g.add('hfl-absurl', g.n('absoluteUrl'), 'good', g.v('allAbsolute'))

  g.add('hfl-header', g.n('httpHeader'), 'info', notApplicable, g.a('httpHeader'))
  g.add('hfl-sitemap', g.n('sitemap'), 'info', notApplicable, g.a('sitemap'))
  g.add('hfl-bidirect', g.n('bidirectional'), 'info', g.v('undetectable'), g.a('bidirectional'))

  if (!present) g.add('hfl-canonical', g.n('canonical'), 'info', notApplicable)
  else if (doc.querySelector('link[rel="canonical"]')) g.add('hfl-canonical', g.n('canonical'), 'info', g.v('checked'))
  else g.add('hfl-canonical', g.n('canonical'), 'warning', g.a('canonical'))

  const lang = attr(doc.documentElement, 'lang')
  const selfIndex = hrefs.findIndex(refersToSelf)
  if (!present) g.add('hfl-langconsist', g.n('langConsist'), 'info', notApplicable)
  else if (selfIndex < 0 || lang === '') g.add('hfl-langconsist', g.n('langConsist'), 'info', g.v('undetectable'))
  else {
    const code = codes[selfIndex]
    const codeLanguage = code === 'x-default' ? '' : code.split('-')[0].toLowerCase()
    if (codeLanguage !== '' && codeLanguage !== lang.split('-')[0].toLowerCase())
      g.add('hfl-langconsist', g.n('langConsist'), 'warning', `hreflang=${code} html=${lang}`, g.a('langConsist'))
    else g.add('hfl-langconsist', g.n('langConsist'), 'good', g.v('consistent'))
  }

  const hashed = hrefs.filter((href) => href.includes('#')).length
  if (!present) g.add('hfl-hash', g.n('noHash'), 'info', notApplicable)
  else if (hashed > 0) g.add('hfl-hash', g.n('noHash'), 'warning', g.v('count', { n: hashed }), g.a('noHash'))
  else g.add('hfl-hash', g.n('noHash'), 'good', g.v('none'))

  if (present) g.add('hfl-method', g.n('method'), 'good', 'HTML <link>')
  else g.add('hfl-method', g.n('method'), 'info', g.v('notConfigured'))

  const badCase = codes.filter((code) => /[A-Z].*-[a-z]/.test(code)).length
  if (!present) g.add('hfl-case', g.n('case'), 'info', notApplicable)
  else if (badCase > 0) g.add('hfl-case', g.n('case'), 'warning', g.v('count', { n: badCase }), g.a('case'))
  else g.add('hfl-case', g.n('case'), 'good', g.v('allCorrect'))

  g.add('hfl-orphan', g.n('orphan'), 'info', g.v('undetectable'), g.a('orphan'))
  g.add('hfl-redirect', g.n('redirect'), 'info', notApplicable, g.a('redirect'))

  const robots = robotsContent(doc)
  if (present && (robots.includes('noindex') || robots.includes('none')))
    g.add('hfl-noindex', 'Hreflang + noindex', 'error', g.v('conflict'), g.a('noindex'))
  else if (present) g.add('hfl-noindex', 'Hreflang + noindex', 'good', g.v('noConflict'))
  else g.add('hfl-noindex', 'Hreflang + noindex', 'info', notApplicable)
}

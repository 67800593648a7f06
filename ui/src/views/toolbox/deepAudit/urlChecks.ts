// URL quality: only the audited address is looked at, in the form the URL parser gives it.
import { checkGroup, type AuditInput, type CheckGroup } from './auditFrame'
import { parseUrl } from './auditDom'

export const URL_CATEGORY = 'URL 质量'

const UTM = ['utm_source', 'utm_medium', 'utm_campaign', 'utm_term', 'utm_content']
const TRACKING = ['fbclid', 'gclid', 'msclkid', 'twclid', 'ref', 'source', 'tracking', 'cid', 'mc_cid', 'mc_eid']
const SESSION_IDS = ['sid', 'sessionid', 'session_id', 'jsessionid', 'phpsessid', 'aspsessionid']
const SPECIAL = /[;?&=:'"<>[\]{}|\\^`~!@#$%*()+,]/

export function urlChecks(input: AuditInput): void {
  const g = checkGroup(input, URL_CATEGORY, 'url')
  const url = parseUrl(input.pageUrl)
  if (!url) {
    g.add('url-parse', g.n('parseable'), 'error', g.v('unparseable'))
    return
  }
  pathChecks(g, url)
  parameterChecks(g, url)
  shapeChecks(g, url)
}

const segmentsOf = (path: string) => path.split('/').filter((s) => s !== '')

function pathChecks(g: CheckGroup, url: URL): void {
  const path = url.pathname
  const query = url.search
  const segments = segmentsOf(path)
  if (/[^\x00-\x7f]/.test(path + query)) g.add('url-ascii', g.n('nonAscii'), 'warning', g.v('cnChars'), g.a('nonAscii'))
  else g.add('url-ascii', g.n('nonAscii'), 'good', g.v('onlyAscii'))

  if (path.includes('_')) g.add('url-underscore', g.n('underscore'), 'warning', g.v('hasUnderscore'), g.a('underscore'))
  else g.add('url-underscore', g.n('underscore'), 'good', g.v('none'))

  if (/[A-Z]/.test(path)) g.add('url-upper', g.n('upper'), 'warning', g.v('hasUpper'), g.a('upper'))
  else g.add('url-upper', g.n('case'), 'good', g.v('allLower'))

  if (path.includes('//')) g.add('url-dslash', g.n('doubleSlash'), 'warning', g.v('redundantSlash'), g.a('doubleSlash'))
  else g.add('url-dslash', g.n('doubleSlash'), 'good', g.v('none'))

  const repeated = segments.length - new Set(segments).size
  if (repeated > 0) g.add('url-dupseg', g.n('dupSegment'), 'warning', g.v('count', { n: repeated }), g.a('dupSegment'))
  else g.add('url-dupseg', g.n('dupSegment'), 'good', g.v('none'))

  if (path.includes(' ') || query.includes(' ')) g.add('url-space', g.n('space'), 'error', g.v('hasSpace'), g.a('space'))
  else g.add('url-space', g.n('space'), 'good', g.v('none'))
}

function parameterChecks(g: CheckGroup, url: URL): void {
  const params = [...url.searchParams]
  const names = new Set(params.map(([name]) => name))
  if (params.length === 0) g.add('url-search', g.n('params'), 'good', g.v('staticUrl'))
  else g.add('url-search', g.n('params'), 'info', g.v('count', { n: params.length }))

  const utm = UTM.filter((name) => names.has(name))
  if (utm.length > 0) g.add('url-utm', g.n('utm'), 'info', utm.join(', '))
  else g.add('url-utm', g.n('utm'), 'good', g.v('none'))

  const tracking = TRACKING.filter((name) => names.has(name))
  if (tracking.length > 0) g.add('url-track', g.n('track'), 'info', tracking.join(', '), g.a('track'))
  else g.add('url-track', g.n('track'), 'good', g.v('none'))

  if (params.length === 0) g.add('url-params', g.n('paramCount'), 'good', g.v('zeroCount'))
  else if (params.length > 5) g.add('url-params', g.n('paramCount'), 'warning', g.v('count', { n: params.length }), g.a('paramCount'))
  else g.add('url-params', g.n('paramCount'), 'good', g.v('count', { n: params.length }))

  const bad = params.filter(([, value]) => value === '' || value === 'null' || value === 'undefined').length
  if (bad > 0) g.add('url-badparam', g.n('badParam'), 'warning', g.v('badParamCount', { n: bad }), g.a('badParam'))
  else g.add('url-badparam', g.n('badParam'), 'good', g.v('none'))

  const sessions = SESSION_IDS.filter((name) => names.has(name))
  if (sessions.length > 0) g.add('url-sessionid', g.n('sessionId'), 'error', sessions.join(', '), g.a('sessionId'))
  else g.add('url-sessionid', g.n('sessionId'), 'good', g.v('none'))
}

function shapeChecks(g: CheckGroup, url: URL): void {
  const path = url.pathname
  const segments = segmentsOf(path)
  const length = g.input.pageUrl.length
  const chars = g.v('chars', { n: length })
  if (length > 2000) g.add('url-len', g.n('tooLong'), 'error', chars, g.a('tooLong'))
  else if (length > 115) g.add('url-len', g.n('length'), 'info', chars, g.a('length'))
  else g.add('url-len', g.n('length'), 'good', chars)

  const levels = g.v('levels', { n: segments.length })
  if (segments.length > 5) g.add('url-depth', g.n('depth'), 'warning', levels, g.a('depth'))
  else g.add('url-depth', g.n('depth'), 'good', levels)

  if (url.hash !== '') g.add('url-hash', g.n('hash'), 'info', url.hash.slice(0, 40))
  else g.add('url-hash', g.n('hash'), 'good', g.v('none'))

  if (/\.(php|asp|jsp|cgi)/.test(path)) g.add('url-dynamic', g.n('dynamic'), 'info', g.v('techSuffix'), g.a('dynamic'))
  else g.add('url-dynamic', g.n('dynamic'), 'good', g.v('staticUrl'))

  if (SPECIAL.test(path.replace(/\//g, ''))) g.add('url-special', g.n('special'), 'warning', g.v('hasSpecial'))
  else g.add('url-special', g.n('special'), 'good', g.v('none'))

  g.add('url-flat', g.n('structure'), 'good', path === '/' ? g.v('homepage') : g.v('dirLevels', { n: segments.length }))

  if (path.endsWith('/') && path !== '/') g.add('url-slash', g.n('trailingSlash'), 'info', g.v('endsSlash'), g.a('trailingSlash'))
  else g.add('url-slash', g.n('trailingSlash'), 'good', g.v('none'))

  const port = url.port
  if (port !== '' && port !== '80' && port !== '443') g.add('url-port', g.n('port'), 'warning', port, g.a('nonStandardPort'))
  else g.add('url-port', g.n('port'), 'good', g.v(port !== '' ? 'standardPort' : 'default'))

  if (/\/(and|or|the|a|of|in|for|with)\//i.test(path)) g.add('url-stopwords', g.n('stopWords'), 'info', g.v('hasStopWord'), g.a('stopWords'))
  else g.add('url-stopwords', g.n('stopWords'), 'good', g.v('none'))

  if (/\/\d+$|\/\d+\/|^\d+$/.test(path)) g.add('url-numeric', g.n('numericId'), 'info', g.v('hasNumeric'), g.a('numericId'))
  else g.add('url-numeric', g.n('numericId'), 'good', g.v('none'))

  const ext = /\.(\w{2,5})$/.exec(path)
  if (!ext) g.add('url-ext', g.n('ext'), 'good', g.v('none'))
  else if (/^html?$/i.test(ext[1])) g.add('url-ext', g.n('ext'), 'good', '.html')
  else g.add('url-ext', g.n('ext'), 'info', path.slice(path.lastIndexOf('.') + 1), g.a('ext'))
}

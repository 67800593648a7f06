// JavaScript: client-side rendering, script counts and loading, third-party scripts, risky or
// noisy calls, frameworks and browser APIs found in the page's scripts.
import { checkGroup, type AuditInput } from './auditFrame'
import { all, attr, count, htmlInner } from './auditDom'

export const SCRIPT_CATEGORY = 'JavaScript'

const TRACKING_SCRIPT = /analytics|tracking|googletagmanager\.com|connect\.facebook\.net|hotjar\.com|clarity\.ms/i

const FRAMEWORKS: Array<[string, RegExp]> = [
  ['React', /\bReact\b|__REACT_DEVTOOLS_|react\.development/i],
  ['Vue', /\bVue\b|__VUE_|vue\.runtime|Vue\.version/i],
  ['Angular', /\bangular\b|ng-version|ngModule/i],
  ['jQuery', /\bjquery\b|\$\.fn\.jquery/i],
  ['Next.js', /__NEXT_DATA__|next\/router|next\.version/i],
  ['Nuxt', /__NUXT__/i],
  ['Svelte', /__svelte/i],
  ['Alpine', /Alpine\.data|alpine:[\w-]+/i],
]

export function scriptChecks(input: AuditInput): void {
  const g = checkGroup(input, SCRIPT_CATEGORY, 'js')
  const { doc } = g
  const scripts = all(doc, 'script[src]')
  const inline = count(doc, 'script:not([src])')
  const scriptText = all(doc, 'script').map((s) => s.textContent ?? '').join('\n')
  const bodyTextLength = (doc.body?.textContent ?? '').trim().length

  if (bodyTextLength < 30 && scripts.length > 3) g.add('js-csr', g.n('csr'), 'error', g.v('csrIssue'), g.a('csr'))
  else g.add('js-csr', g.n('csr'), 'good', g.v('ssr'))

  const many = scripts.length > 25
  g.add('js-count', g.n('count'), many ? 'warning' : 'good', g.v('count', { n: scripts.length }), many ? g.a('count') : '')

  const blocking = scripts.filter((s) => !s.hasAttribute('async') && !s.hasAttribute('defer')).length
  const blockingValue = `${blocking}/${scripts.length}`
  if (blocking > 3) g.add('js-block', g.n('blocking'), 'warning', blockingValue, g.a('blocking'))
  else if (scripts.length > 0) g.add('js-block', g.n('blocking'), 'good', blockingValue)
  else g.add('js-block', g.n('blocking'), 'good', g.v('none'))

  const modules = scripts.filter((s) => attr(s, 'type') === 'module').length
  if (modules > 0) g.add('js-module', g.n('module'), 'good', g.v('moduleCount', { n: modules }))
  else g.add('js-module', g.n('module'), 'info', g.v('notUsed'))

  g.add('js-inline', g.n('inline'), inline > 5 ? 'warning' : 'good', g.v('count', { n: inline }), inline > 5 ? g.a('inline') : '')

  const tracking = scripts.filter((s) => TRACKING_SCRIPT.test(attr(s, 'src'))).length
  g.add('js-3rd', g.n('thirdParty'), tracking > 3 ? 'warning' : 'good', g.v('count', { n: tracking }), tracking > 3 ? g.a('thirdParty') : '')

  const large = scriptText.length > 50000
  g.add('js-size', g.n('size'), large ? 'warning' : 'good', g.v('kb', { kb: Math.round(scriptText.length / 1024) }), large ? g.a('size') : '')

  if (/document\.write\s*\(/i.test(scriptText)) g.add('js-docwrite', 'document.write()', 'error', g.v('forbidden'), g.a('docwrite'))
  else g.add('js-docwrite', 'document.write()', 'good', g.v('notUsed'))

  if (/eval\s*\(/.test(scriptText)) g.add('js-eval', g.n('eval'), 'warning', g.v('detected'), g.a('eval'))
  else g.add('js-eval', g.n('eval'), 'good', g.v('none'))

  const markup = htmlInner(doc)
  const frameworks = FRAMEWORKS.filter(([, pattern]) => pattern.test(scriptText) || pattern.test(markup)).map(([name]) => name)
  g.add('js-framework', g.n('framework'), 'info', frameworks.length > 0 ? frameworks.join(', ') : g.v('unrecognized'))

  if (/console\.(log|warn|error|info|debug)\s*\(/.test(scriptText)) g.add('js-console', g.n('console'), 'info', g.v('consoleOutput'), g.a('console'))
  else g.add('js-console', g.n('console'), 'good', g.v('none'))

  if (scripts.some((s) => attr(s, 'src').endsWith('.map')) || scriptText.includes('sourceMappingURL'))
    g.add('js-sourcemap', 'Source Map', 'info', g.v('sourcemapExpose'), g.a('sourcemap'))
  else g.add('js-sourcemap', 'Source Map', 'good', g.v('noExpose'))

  const headScripts = count(doc, 'head script')
  g.add('js-head', g.n('head'), headScripts > 3 ? 'warning' : 'good', g.v('count', { n: headScripts }), headScripts > 3 ? g.a('head') : '')

  const asyncCount = scripts.filter((s) => s.hasAttribute('async')).length
  const deferCount = scripts.filter((s) => s.hasAttribute('defer')).length
  g.add('js-asyncdefer', 'Async/Defer', 'info', g.v('asyncDefer', { async: asyncCount, defer: deferCount, sync: scripts.length - asyncCount - deferCount }))

  if (/(setTimeout|setInterval)\s*\(/.test(scriptText)) g.add('js-timer', 'setTimeout/Interval', 'info', g.v('timerDetected'))
  else g.add('js-timer', 'setTimeout/Interval', 'good', g.v('none'))

  if (/(localStorage|sessionStorage)\./i.test(scriptText)) g.add('js-storage', g.n('storage'), 'info', g.v('detected'), g.a('storage'))
  else g.add('js-storage', g.n('storage'), 'good', g.v('none'))

  if (/WebSocket|new\s+ws_|ws:\/\//i.test(scriptText)) g.add('js-websocket', 'WebSocket', 'info', g.v('websocketDetected'))
  else g.add('js-websocket', 'WebSocket', 'good', g.v('none'))

  if (/navigator\.sendBeacon\s*\(/.test(scriptText)) g.add('js-beacon', 'sendBeacon', 'info', g.v('detected'), g.a('beacon'))
  else g.add('js-beacon', 'sendBeacon', 'good', g.v('none'))
}

// Security as far as the markup shows it: HTTPS, mixed content, forms, new-window links, exposed
// contact data, third-party scripts, inline handlers and script habits. Security headers are not
// seen by the engine, so their items are fixed notices.
import { checkGroup, type AuditInput, type CheckGroup } from './auditFrame'
import { all, attr, bodyRawText, count, htmlInner } from './auditDom'

export const SECURITY_CATEGORY = '安全'

const HEADER_NOTICES: Array<[string, string, string]> = [
  ['sec-csp', 'Content-Security-Policy', 'csp'],
  ['sec-hsts', 'Strict-Transport-Security', 'hsts'],
  ['sec-xcto', 'X-Content-Type-Options', 'xcto'],
  ['sec-referrer', 'Referrer-Policy', 'referrer'],
  ['sec-xframe', 'X-Frame-Options', 'xframe'],
  ['sec-permissions', 'Permissions-Policy', 'permissions'],
  ['sec-corp', 'Cross-Origin-Resource-Policy', ''],
  ['sec-coop', 'Cross-Origin-Opener-Policy', ''],
  ['sec-coep', 'Cross-Origin-Embedder-Policy', ''],
]

const PHONE = /\d{3,4}[-.\s]?\d{3,4}[-.\s]?\d{4}/g
const ADDRESS_CHAR = /[A-Za-z0-9_.-]/
const AFTER_AT = /[A-Za-z0-9_.-]+\.\w+/y

/**
 * E-mail addresses: letters, digits, "_", "." or "-", an "@", the same again, a dot and word
 * characters. Found from each "@" outwards, so a long run of letters without one costs one pass.
 */
function countEmails(text: string): number {
  let found = 0
  let from = 0
  for (let at = text.indexOf('@', from); at >= 0; at = text.indexOf('@', from)) {
    let start = at
    while (start > from && ADDRESS_CHAR.test(text[start - 1])) start--
    AFTER_AT.lastIndex = at + 1
    const tail = start < at ? AFTER_AT.exec(text) : null
    if (tail) {
      found++
      from = AFTER_AT.lastIndex
    } else from = at + 1
  }
  return found
}

/** Pauses where a sliced audit may give the window a turn: two steps read the whole page. */
export function* securityChecks(input: AuditInput): Generator<void> {
  const g = checkGroup(input, SECURITY_CATEGORY, 'security')
  transportChecks(g)
  yield
  exposureChecks(g)
  for (const [id, name, advice] of HEADER_NOTICES) g.add(id, name, 'info', g.v('notDetected'), advice ? g.a(advice) : '')
  yield
  scriptChecks(g)
}

function transportChecks(g: CheckGroup): void {
  const { doc } = g
  if (g.input.isHttps) g.add('sec-https', g.n('https'), 'good', g.v('httpsEnabled'))
  else g.add('sec-https', g.n('https'), 'error', g.v('httpsDisabled'), g.a('httpsMissing'))

  const insecure = all(doc, 'script, link, img, iframe, audio, video').filter((el) =>
    attr(el, el.tagName === 'LINK' ? 'href' : 'src').startsWith('http://'),
  ).length
  if (insecure > 0) g.add('sec-mixed', g.n('mixed'), 'error', g.v('count', { n: insecure }), g.a('mixed'))
  else g.add('sec-mixed', g.n('mixed'), 'good', g.v('noHttp'))

  const forms = all(doc, 'form[action]')
  const plainForms = forms.filter((form) => attr(form, 'action').startsWith('http://')).length
  if (plainForms > 0) g.add('sec-form', g.n('formHttp'), 'error', g.v('count', { n: plainForms }), g.a('formHttps'))
  else if (forms.length > 0) g.add('sec-form', g.n('formSafe'), 'good', g.v('allHttps', { n: forms.length }))
  else g.add('sec-form', g.n('formSafe'), 'good', g.v('noForms'))

  const blank = all(doc, 'a[target="_blank"]')
  const unprotected = blank.filter((a) => !attr(a, 'rel').includes('noopener')).length
  if (blank.length === 0) g.add('sec-blank', 'Blank+Noopener', 'good', g.v('noBlank'))
  else if (unprotected === 0) g.add('sec-blank', 'Blank+Noopener', 'good', g.v('allProtected', { n: blank.length }))
  else g.add('sec-blank', 'Blank+Noopener', 'warning', g.v('someMissing', { missing: unprotected, total: blank.length }))
}

function exposureChecks(g: CheckGroup): void {
  const passwords = count(g.doc, 'input[type="password"]')
  if (passwords > 0) g.add('sec-pwd', g.n('pwd'), 'info', g.v('pwdCheck', { n: passwords }))
  else g.add('sec-pwd', g.n('pwd'), 'good', g.v('none'))

  // The body's text, read once per page for the groups that use it.
  const text = g.doc.body ? bodyRawText(g.doc) : ''
  const found = countEmails(text) + (text.match(PHONE) ?? []).length
  if (found > 5) g.add('sec-leak', g.n('leak'), 'warning', g.v('leakMany', { n: found }), g.a('leak'))
  else g.add('sec-leak', g.n('leak'), 'good', g.v('leakCount', { n: found }))
}

/**
 * Whether the body written out matches. The body's markup is part of the page's, which is written
 * out once per audit: only a page whose markup matches has its body written out as well.
 */
function inBodyMarkup(doc: Document, pattern: RegExp): boolean {
  return pattern.test(htmlInner(doc)) && pattern.test(doc.body?.innerHTML ?? '')
}

function scriptChecks(g: CheckGroup): void {
  const { doc } = g
  const integrity = count(doc, 'script[integrity][src]') + count(doc, 'link[integrity][rel="stylesheet"]')
  if (integrity > 0) g.add('sec-sri', 'Subresource Integrity', 'good', g.v('count', { n: integrity }), g.a('sri'))
  else g.add('sec-sri', 'Subresource Integrity', 'info', g.v('notUsed'), g.a('sriHint'))

  const cdn = all(doc, 'script[src]').filter((s) => /cdnjs|jsdelivr|unpkg|cdn\./i.test(attr(s, 'src'))).length
  if (cdn > 0) g.add('sec-cdn', g.n('cdn'), 'info', g.v('cdnCount', { n: cdn }), g.a('cdn'))
  else g.add('sec-cdn', g.n('cdn'), 'good', g.v('none'))

  if (doc.querySelector('[onclick], [onerror], [onload], [onmouseover], [onsubmit], [onfocus], [onchange], [onkeyup]'))
    g.add('sec-inline-event', g.n('inlineEvent'), 'warning', g.v('detected'), g.a('inlineEvent'))
  else g.add('sec-inline-event', g.n('inlineEvent'), 'good', g.v('none'))

  const base = doc.querySelector('base[href]')
  if (base) g.add('sec-base', g.n('base'), 'info', attr(base, 'href'))
  else g.add('sec-base', g.n('base'), 'good', g.v('notUsed'))

  const autocompleteOff = count(doc, 'input[autocomplete="off"]')
  const fields = all(doc, 'input').filter((input) => !['hidden', 'submit', 'button'].includes(attr(input, 'type').toLowerCase())).length
  if (autocompleteOff > 0)
    g.add('sec-autocomplete', g.n('autocompleteOff'), 'info', g.v('count', { n: autocompleteOff }), g.a('autocomplete'))
  else if (fields > 0) g.add('sec-autocomplete', g.n('autocomplete'), 'good', g.v('noForceOff'))
  else g.add('sec-autocomplete', g.n('autocomplete'), 'good', g.v('noInputs'))

  if (inBodyMarkup(doc, /eval\s*\(/i)) g.add('sec-eval', g.n('eval'), 'warning', g.v('evalDetected'), g.a('eval'))
  else g.add('sec-eval', g.n('eval'), 'good', g.v('none'))
  if (inBodyMarkup(doc, /localStorage|sessionStorage/i)) g.add('sec-storage', g.n('storage'), 'info', g.v('storageDetected'))
  else g.add('sec-storage', g.n('storage'), 'good', g.v('none'))
}

// Accessibility as the markup shows it: language, text alternatives, labels, link and button
// texts, heading order, landmarks, focus, zoom, tables and forms.
import { checkGroup, type AuditInput, type CheckGroup } from './auditFrame'
import { ELEMENTS_PER_STEP, all, attr, count, headingLevels, headingOrderOk } from './auditDom'

export const A11Y_CATEGORY = '可访问性'

const VAGUE_LINK_TEXTS = new Set([
  'click here', '点击这里', 'more', '更多', 'read more', '阅读更多', 'here', '点击', 'link', '链接', '详细', '了解详情',
])

/** Pauses where a sliced audit may give the window a turn: several steps read every element. */
export function* a11yChecks(input: AuditInput): Generator<void> {
  const g = checkGroup(input, A11Y_CATEGORY, 'a11y')
  const links = all(g.doc, 'a[href]')
  textAlternativeChecks(g, links)
  structureChecks(g)
  yield
  yield* controlChecks(g, links)
  yield
  presentationChecks(g, links)
}

function textAlternativeChecks(g: CheckGroup, links: Element[]): void {
  const { doc } = g
  const lang = attr(doc.documentElement, 'lang')
  if (lang !== '') g.add('a11y-lang', g.n('lang'), 'good', lang, g.a('lang'))
  else g.add('a11y-lang', g.n('lang'), 'error', g.v('missing'))

  const images = all(doc, 'img')
  const total = images.length
  const withoutAlt = images.filter((img) => !img.hasAttribute('alt')).length
  const blank = images.filter((img) => img.hasAttribute('alt') && attr(img, 'alt').trim() === '').length
  if (total === 0) g.add('a11y-alt', g.n('alt'), 'good', g.v('noImages'))
  else if (withoutAlt > 0) g.add('a11y-alt', g.n('alt'), 'error', g.v('altMissing', { x: withoutAlt, y: total }), g.a('alt'))
  else if (blank > 0) {
    // Empty alternatives mark decorative images; only a page where every image is one warns.
    if (blank === total) g.add('a11y-alt', g.n('alt'), 'warning', g.v('altEmpty', { x: blank, y: total }), g.a('altEmpty'))
    else g.add('a11y-alt', g.n('alt'), 'good', g.v('altEmpty', { x: blank, y: total }))
  } else g.add('a11y-alt', g.n('alt'), 'good', g.v('altAll', { n: total }))

  const controls = all(doc, 'input, select, textarea')
  const labelled = new Set(all(doc, 'label[for]').map((label) => attr(label, 'for')))
  const unlabelled = controls.filter((c) => c.id === '' || !labelled.has(c.id)).length
  if (controls.length === 0) g.add('a11y-label', 'Form Label', 'good', g.v('noInputs'))
  else if (unlabelled > 0) g.add('a11y-label', 'Form Label', 'warning', `${unlabelled}/${controls.length}`, g.a('label'))
  else g.add('a11y-label', 'Form Label', 'good', g.v('allLabeled'))

  const vague = links.filter((a) => VAGUE_LINK_TEXTS.has((a.textContent ?? '').trim().toLowerCase())).length
  if (vague > 0) g.add('a11y-anchor', g.n('anchorText'), 'warning', g.v('meaningless', { n: vague }), g.a('anchorText'))
  else if (links.length > 0) g.add('a11y-anchor', g.n('anchorText'), 'good', g.v('allMeaningful'))
  else g.add('a11y-anchor', g.n('anchorText'), 'good', g.v('noLinks'))
}

function structureChecks(g: CheckGroup): void {
  const { doc } = g
  const levels = headingLevels(doc)
  if (!headingOrderOk(levels)) g.add('a11y-headings', g.n('headings'), 'warning', g.v('orderSkip'))
  else if (levels.length > 0) g.add('a11y-headings', g.n('headings'), 'good', g.v('orderOk', { n: levels.length }))
  else g.add('a11y-headings', g.n('headings'), 'good', g.v('noHeadings'))

  if (doc.querySelector('main, [role="main"]')) g.add('a11y-main', g.n('main'), 'good', g.v('hasMain'))
  else g.add('a11y-main', g.n('main'), 'info', g.v('noMain'), g.a('main'))
  if (doc.querySelector('nav, [role="navigation"]')) g.add('a11y-nav', g.n('nav'), 'good', g.v('hasNav'))
  else g.add('a11y-nav', g.n('nav'), 'info', g.v('noNav'), g.a('nav'))

  const iframes = all(doc, 'iframe')
  const untitled = iframes.filter((f) => attr(f, 'title').trim() === '').length
  if (iframes.length === 0) g.add('a11y-iframe', g.n('iframe'), 'good', g.v('noIframe'))
  else if (untitled > 0) g.add('a11y-iframe', g.n('iframe'), 'error', `${untitled}/${iframes.length}`, g.a('iframe'))
  else g.add('a11y-iframe', g.n('iframe'), 'good', g.v('allTitled'))
}

function* controlChecks(g: CheckGroup, links: Element[]): Generator<void> {
  const { doc } = g
  const buttons = all(doc, 'button, [role="button"], input[type="submit"], input[type="button"], input[type="reset"]')
  const lacking = buttons.filter(
    (b) => b.tagName !== 'INPUT' && (b.textContent ?? '').trim() === '' && !b.hasAttribute('aria-label'),
  ).length
  if (buttons.length === 0) g.add('a11y-button', g.n('buttonText'), 'good', g.v('noButtons'))
  else if (lacking > 0) g.add('a11y-button', g.n('buttonText'), 'warning', g.v('buttonNoText', { x: lacking, y: buttons.length }), g.a('buttonText'))
  else g.add('a11y-button', g.n('buttonText'), 'good', g.v('allTexted'))

  const positive = all(doc, '[tabindex]').some((el) => {
    const value = attr(el, 'tabindex').trim()
    return value !== '0' && value !== '-1'
  })
  if (positive) g.add('a11y-tabindex', g.n('tabindexPositive'), 'warning', g.v('hasPositive'), g.a('tabindex'))
  else g.add('a11y-tabindex', g.n('tabindex'), 'good', g.v('noPositive'))

  const aria = yield* countWithAria(doc)
  if (aria > 0) g.add('a11y-aria', g.n('aria'), 'good', g.v('ariaCount', { n: aria }))
  else g.add('a11y-aria', g.n('aria'), 'info', g.v('notUsed'))

  const videos = count(doc, 'video')
  const audios = count(doc, 'audio')
  if (videos + audios > 0) g.add('a11y-video', g.n('media'), 'info', `Video=${videos} Audio=${audios}`)
  else g.add('a11y-video', g.n('media'), 'good', g.v('none'))

  g.add('a11y-color', g.n('color'), 'info', g.v('undetectable'), g.a('color'))

  const semantic = count(doc, 'header, footer, aside, article, section, figure')
  if (semantic > 0) g.add('a11y-semantic', g.n('semantic'), 'good', g.v('count', { n: semantic }))
  else g.add('a11y-semantic', g.n('semantic'), 'warning', g.v('notUsed'), g.a('semantic'))

  const skip = links.some((a) => {
    const href = attr(a, 'href')
    if (!href.startsWith('#')) return false
    const text = (a.textContent ?? '').toLowerCase()
    return ['skip', 'content', 'main', 'jump', '跳转到'].some((word) => text.includes(word) || href.includes(word))
  })
  if (skip) g.add('a11y-skip', 'Skip to Content', 'good', g.v('hasSkip'))
  else g.add('a11y-skip', 'Skip to Content', 'info', g.v('none'), g.a('skip'))

  const autocompleteOff = count(doc, 'input[autocomplete="off"]')
  if (autocompleteOff > 0) g.add('a11y-autofill', 'Autocomplete', 'warning', g.v('autocompleteOff', { n: autocompleteOff }), g.a('autocomplete'))
  else g.add('a11y-autofill', 'Autocomplete', 'good', g.v('autocompleteOn'))
}

/** Elements with any aria-* attribute, pausing every few thousand: a long page has tens of thousands. */
function* countWithAria(doc: Document): Generator<void, number> {
  const elements = doc.getElementsByTagName('*')
  let found = 0
  for (let i = 0; i < elements.length; i++) {
    const attributes = elements[i].attributes
    for (let j = 0; j < attributes.length; j++) {
      if (attributes[j].name.startsWith('aria-')) {
        found++
        break
      }
    }
    if (i % ELEMENTS_PER_STEP === ELEMENTS_PER_STEP - 1) yield
  }
  return found
}

function presentationChecks(g: CheckGroup, links: Element[]): void {
  const { doc } = g
  const tables = all(doc, 'table')
  const withoutTh = tables.filter((t) => t.querySelector('th') === null).length
  const withoutCaption = tables.filter((t) => t.querySelector('caption') === null).length
  if (tables.length === 0) g.add('a11y-table', g.n('table'), 'good', g.v('noTables'))
  else if (withoutTh > 0) g.add('a11y-table', g.n('table'), 'warning', g.v('missingTh', { x: withoutTh, y: tables.length }), g.a('th'))
  else if (withoutCaption > 0) g.add('a11y-table', g.n('table'), 'info', g.v('missingCaption', { x: withoutCaption, y: tables.length }))
  else g.add('a11y-table', g.n('table'), 'good', g.v('complete', { n: tables.length }))

  g.add('a11y-arialabel', g.n('ariaLabel'), 'info', `aria-label=${count(doc, '[aria-label]')} aria-labelledby=${count(doc, '[aria-labelledby]')}`)

  const viewport = attr(doc.querySelector('meta[name="viewport"]'), 'content')
  if (/user-scalable\s*=\s*no|maximum-scale\s*=\s*1/i.test(viewport)) g.add('a11y-zoom', g.n('zoom'), 'error', g.v('zoomBlocked'), g.a('zoom'))
  else g.add('a11y-zoom', g.n('zoom'), 'good', g.v(viewport !== '' ? 'zoomAllowed' : 'noViewport'))

  const fieldsets = count(doc, 'fieldset')
  if (fieldsets > 0) g.add('a11y-fieldset', g.n('fieldset'), 'good', g.v('count', { n: fieldsets }))
  else if (doc.querySelector('form')) g.add('a11y-fieldset', g.n('fieldset'), 'info', g.v('notUsed'), g.a('fieldset'))
  else g.add('a11y-fieldset', g.n('fieldset'), 'good', g.v('noForms'))

  const outlineRemoved = all(doc, '[style]').some((el) => /outline:none|outline: 0|outline:0/.test(attr(el, 'style')))
  if (outlineRemoved) g.add('a11y-focus', g.n('focus'), 'warning', g.v('outlineNone'), g.a('focus'))
  else g.add('a11y-focus', g.n('focus'), 'good', g.v('noOverride'))

  const imageOnly = links.filter((a) => a.querySelector('img') !== null && (a.textContent ?? '').trim() === '').length
  if (imageOnly > 0) g.add('a11y-imglink', g.n('imgLinkText'), 'warning', g.v('onlyImage', { n: imageOnly }), g.a('imgLinkText'))
  else g.add('a11y-imglink', g.n('imgLinkText'), 'good', g.v('none'))
}

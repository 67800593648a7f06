// Images: alternative texts, lazy loading, dimensions, responsive sources, formats and semantic
// wrappers.
import { checkGroup, type AuditInput, type CheckGroup } from './auditFrame'
import { all, attr, count } from './auditDom'

export const IMAGE_CATEGORY = '图片'

const FILENAME_ALT = /^(IMG_|DSC_|Screenshot_|image_|photo_|\d+\.(jpg|png|webp))/i

export function imageChecks(input: AuditInput): void {
  const g = checkGroup(input, IMAGE_CATEGORY, 'images')
  const images = all(g.doc, 'img')
  const total = images.length
  if (total > 0) g.add('imgcount', g.n('count'), 'good', g.v('images', { n: total }))
  else g.add('imgcount', g.n('count'), 'info', g.v('zero'), g.a('noImages'))
  altChecks(g, images)
  loadingChecks(g, images)
  formatChecks(g, images)
  wrapperChecks(g, images)
}

function altChecks(g: CheckGroup, images: Element[]): void {
  const total = images.length
  const noImages = g.v('noImages')
  if (total === 0) {
    g.add('imgalt', g.n('alt'), 'good', noImages)
    g.add('imgalt-file', g.n('altFilename'), 'good', noImages)
    g.add('imgalt-long', g.n('altLength'), 'good', noImages)
    return
  }
  const withoutAlt = images.filter((img) => !img.hasAttribute('alt')).length
  const blankAlt = images.filter((img) => img.hasAttribute('alt') && attr(img, 'alt').trim() === '').length
  if (withoutAlt > 0) g.add('imgalt', g.n('altMissing'), 'error', `${withoutAlt}/${total}`, g.a('altRequired'))
  else if (blankAlt > 0)
    g.add('imgalt', g.n('altText'), blankAlt === total ? 'warning' : 'info', g.v('altEmpty', { x: blankAlt, y: total }), g.a('altEmpty'))
  else g.add('imgalt', g.n('alt'), 'good', g.v('altAllGood', { n: total }))

  const alts = images.map((img) => attr(img, 'alt').trim())
  const fileNames = alts.filter((alt) => FILENAME_ALT.test(alt)).length
  if (fileNames > 0) g.add('imgalt-file', g.n('altFilename'), 'warning', g.v('images', { n: fileNames }), g.a('altFilename'))
  else g.add('imgalt-file', g.n('altFilename'), 'good', g.v('none'))

  const long = alts.filter((alt) => alt.length > 125).length
  if (long > 0) g.add('imgalt-long', g.n('altTooLong'), 'info', g.v('altLong', { n: long }), g.a('altLong'))
  else g.add('imgalt-long', g.n('altLength'), 'good', g.v('altNoLong'))
}

function loadingChecks(g: CheckGroup, images: Element[]): void {
  const total = images.length
  if (total === 0) {
    g.add('lazy', g.n('lazy'), 'good', g.v('noImages'))
    g.add('imgsize', g.n('size'), 'good', g.v('noImages'))
    g.add('srcset', g.n('srcset'), 'good', g.v('noImages'))
    return
  }
  const lazy = images.filter((img) => attr(img, 'loading') === 'lazy').length
  if (total <= 3) g.add('lazy', g.n('lazy'), 'good', g.v('noLazyNeeded', { n: total }))
  else if (lazy > 0) g.add('lazy', g.n('lazy'), 'good', `${lazy}/${total}`)
  else g.add('lazy', g.n('lazy'), 'warning', g.v('notEnabled'), g.a('lazy'))

  const unsized = images.filter((img) => !(img.hasAttribute('width') && img.hasAttribute('height'))).length
  if (unsized > 0) g.add('imgsize', g.n('sizeMissing'), 'warning', `${unsized}/${total}`, g.a('size'))
  else g.add('imgsize', g.n('size'), 'good', g.v('allSet'))

  const responsive = images.filter((img) => img.hasAttribute('srcset')).length
  if (responsive === 0 && total > 2) g.add('srcset', g.n('srcset'), 'info', g.v('notUsed'), g.a('srcset'))
  else if (responsive > 0) g.add('srcset', g.n('srcset'), 'good', `${responsive}/${total}`)
  else g.add('srcset', g.n('srcset'), 'good', g.v('noSrcsetNeeded', { n: total }))
}

function extensionOf(src: string): string {
  const path = src.split('?')[0]
  return path.slice(path.lastIndexOf('.') + 1).toLowerCase()
}

function formatChecks(g: CheckGroup, images: Element[]): void {
  if (images.length === 0) {
    g.add('imgfmt', g.n('format'), 'good', g.v('noImages'))
    g.add('webp', g.n('webp'), 'good', g.v('noImages'))
    return
  }
  const extensions = images.map((img) => extensionOf(attr(img, 'src')))
  const p = extensions.filter((e) => e === 'png').length
  const j = extensions.filter((e) => e === 'jpg' || e === 'jpeg').length
  const w = extensions.filter((e) => e === 'webp').length
  if (p + j > 3 && w === 0) g.add('imgfmt', g.n('formatOpt'), 'info', g.v('formatSuggest', { p, j }), g.a('format'))
  else if (w > 0) g.add('imgfmt', g.n('format'), 'good', g.v('formatCount', { w, p, j }))
  else g.add('imgfmt', g.n('format'), 'good', g.v('images', { n: p + j }))

  if (w > 0) g.add('webp', g.n('webp'), 'good', g.v('images', { n: w }))
  else g.add('webp', g.n('webp'), 'info', g.v('zero'), g.a('webp'))
}

function wrapperChecks(g: CheckGroup, images: Element[]): void {
  const { doc } = g
  const total = images.length
  const figures = count(doc, 'figure')
  if (total === 0) g.add('figure', g.n('semantic'), 'good', g.v('noImages'))
  else if (total > 3 && figures === 0) g.add('figure', g.n('semantic'), 'info', g.v('noFigure'), g.a('figure'))
  else if (figures > 0) g.add('figure', g.n('semantic'), 'good', g.v('figureCount', { n: figures }))
  else g.add('figure', g.n('semantic'), 'good', g.v('noFigureNeeded', { n: total }))

  const captions = count(doc, 'figcaption')
  if (total === 0) g.add('figcap', g.n('figcaption'), 'good', g.v('noImages'))
  else if (captions > 0) g.add('figcap', g.n('figcaption'), 'good', g.v('count', { n: captions }))
  else g.add('figcap', g.n('figcaption'), 'info', g.v('notUsed'))

  const svgImages = images.filter((img) => attr(img, 'src').endsWith('.svg')).length
  if (svgImages > 0) g.add('svg', g.n('svg'), 'info', g.v('images', { n: svgImages }), g.a('svg'))
  else g.add('svg', g.n('svg'), 'good', g.v('none'))

  const inline = count(doc, 'svg')
  if (inline > 0) g.add('inlinesvg', g.n('inlineSvg'), 'info', g.v('count', { n: inline }))
  else g.add('inlinesvg', g.n('inlineSvg'), 'good', g.v('none'))

  const pictures = count(doc, 'picture')
  if (pictures > 0) g.add('picture', g.n('picture'), 'good', g.v('count', { n: pictures }))
  else g.add('picture', g.n('picture'), 'info', g.v('notUsed'), g.a('picture'))
}

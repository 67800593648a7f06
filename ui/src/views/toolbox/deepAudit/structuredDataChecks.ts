// Structured data: JSON-LD blocks and their types, microdata, and the rich-result types a page
// marks up or could mark up.
import { checkGroup, type AuditInput, type CheckGroup } from './auditFrame'
import { all, count } from './auditDom'

export const STRUCTURED_CATEGORY = '结构化数据'

interface JsonLdBlock {
  text: string
  data: unknown
}

type JsonObject = Record<string, unknown>

const isObject = (value: unknown): value is JsonObject => value !== null && typeof value === 'object' && !Array.isArray(value)

/** Every JSON-LD script that parses (an empty one counts as "{}"); the others are left out. */
export function jsonLdBlocks(doc: Document): JsonLdBlock[] {
  const blocks: JsonLdBlock[] = []
  for (const script of all(doc, 'script[type="application/ld+json"]')) {
    const text = (script.textContent ?? '').trim() === '' ? '{}' : (script.textContent ?? '')
    try {
      blocks.push({ text, data: JSON.parse(text) })
    } catch {
      // An invalid block is not structured data.
    }
  }
  return blocks
}

/** "@type" of an object (each entry of a list) and, recursively, of its "@graph" entries. */
function collectTypes(value: unknown, types: unknown[]): void {
  if (!isObject(value)) return
  const type = value['@type']
  if (Array.isArray(type)) types.push(...type)
  else if (type !== undefined) types.push(type)
  const graph = value['@graph']
  if (Array.isArray(graph)) for (const entry of graph) collectTypes(entry, types)
}

const hasType = (value: unknown, type: string): boolean => {
  if (!isObject(value)) return false
  const declared = value['@type']
  return Array.isArray(declared) ? declared.includes(type) : declared === type
}

function containsBackslash(value: unknown): boolean {
  if (typeof value === 'string') return value.includes('\\')
  if (Array.isArray(value)) return value.some(containsBackslash)
  if (isObject(value)) return Object.entries(value).some(([key, v]) => key.includes('\\') || containsBackslash(v))
  return false
}

export function structuredDataChecks(input: AuditInput): void {
  const g = checkGroup(input, STRUCTURED_CATEGORY, 'sd')
  const blocks = jsonLdBlocks(g.doc)
  const collected: unknown[] = []
  for (const block of blocks) collectTypes(block.data, collected)
  const types = [...new Set(collected.map(String))]
  blockChecks(g, blocks, types)
  richResultChecks(g, blocks, types)
}

function blockChecks(g: CheckGroup, blocks: JsonLdBlock[], types: string[]): void {
  const n = blocks.length
  if (n === 0) g.add('jsonld', g.n('jsonld'), 'warning', g.v('notUsed'), g.a('jsonldMissing'))
  else if (n > 5) g.add('jsonld', g.n('jsonld'), 'good', g.v('blocks', { n }), g.a('jsonldMany'))
  else g.add('jsonld', g.n('jsonld'), 'good', g.v('blocks', { n }))

  if (types.length === 0) g.add('schematypes', g.n('schemaTypes'), 'info', g.v('none'))
  else g.add('schematypes', g.n('schemaTypes'), 'good', types.join(', '))

  if (n === 0) g.add('jsonld-quality', g.n('jsonldQuality'), 'info', g.v('notApplicable'))
  else {
    const flawed = blocks.filter((block) => containsBackslash(block.data)).length
    if (flawed > 0) g.add('jsonld-quality', g.n('jsonldQuality'), 'warning', g.v('qualityIssues', { n: flawed }), g.a('jsonldQuality'))
    else g.add('jsonld-quality', g.n('jsonldQuality'), 'good', g.v('formatOk'))
  }

  if (types.includes('BreadcrumbList')) g.add('breadcrumb', g.n('breadcrumb'), 'good', g.v('breadcrumbMarked'))
  else g.add('breadcrumb', g.n('breadcrumb'), 'info', g.v('notConfigured'), g.a('breadcrumb'))

  if (['Organization', 'Person', 'Corporation'].some((t) => types.includes(t))) g.add('orgschema', g.n('orgSchema'), 'good', g.v('configured'))
  else g.add('orgschema', g.n('orgSchema'), 'info', g.v('notConfigured'), g.a('orgSchema'))

  const scopes = count(g.doc, '[itemscope]')
  if (scopes > 0) g.add('microdata', 'Microdata', 'warning', g.v('elements', { n: scopes }), g.a('microdata'))
  else g.add('microdata', 'Microdata', 'good', g.v('notUsed'))

  if (scopes > 0 && n > 0) g.add('mixedschema', g.n('mixedSchema'), 'warning', g.v('mixedFormat'), g.a('mixedSchema'))
  else g.add('mixedschema', g.n('mixedSchema'), 'good', g.v('onlyJsonld'))
}

function richResultChecks(g: CheckGroup, blocks: JsonLdBlock[], types: string[]): void {
  const { doc } = g
  const faqMarked = blocks.some((block) => {
    if (hasType(block.data, 'FAQPage') || block.text.includes('FAQPage')) return true
    const main = isObject(block.data) ? block.data.mainEntity : undefined
    return Array.isArray(main) && main.length > 0 && hasType(main[0], 'Question')
  })
  const questions = count(doc, 'h2, h3, h4')
  if (faqMarked) g.add('faq', g.n('faq'), 'good', g.v('faqConfigured'))
  else if (questions > 4) g.add('faq', g.n('faqOpportunity'), 'info', g.v('faqLike', { n: questions }), g.a('faq'))
  else g.add('faq', g.n('faqOpportunity'), 'info', g.v('notSuitable'))

  if (['Article', 'NewsArticle', 'BlogPosting'].some((t) => types.includes(t)))
    g.add('articleschema', 'Article Schema', 'good', types.filter((t) => t.includes('Article')).join(', '), g.v('marked'))
  else if (doc.querySelector('article, [role="article"], .post-content, .article-content, .entry-content'))
    g.add('articleschema', g.n('articleOpportunity'), 'info', g.v('articleNoMark'), g.a('article'))
  else g.add('articleschema', 'Article Schema', 'info', g.v('notApplicable'))

  if (types.includes('Product')) g.add('prodschema', 'Product Schema', 'good', g.v('marked'))
  else if (doc.querySelector('[class*="price"], [itemprop="price"], .product-price'))
    g.add('prodschema', g.n('productOpportunity'), 'info', g.v('priceDetected'), g.a('product'))
  else g.add('prodschema', 'Product Schema', 'info', g.v('notApplicable'))

  if (!doc.querySelector('[itemtype*="data-vocabulary"]')) g.add('datavocab', 'Data-Vocabulary', 'good', g.v('dataVocabClean'))
  else if (blocks.length === 0) g.add('datavocab', 'Data-Vocabulary', 'error', g.v('dataVocabDeprecated'), g.a('dataVocab'))
  else g.add('datavocab', 'Data-Vocabulary', 'warning', g.v('dataVocabMixed'), g.a('dataVocab'))

  g.add('sd-id', g.n('idConsistency'), 'info', g.v('notChecked'), g.a('idConsistency'))
  g.add('sd-nesting', g.n('nesting'), 'info', g.v('notChecked'), g.a('nesting'))

  const imageObject = blocks.some(
    (block) =>
      block.text.toLowerCase().includes('imageobject') ||
      (isObject(block.data) && isObject(block.data.image) && block.data.image['@type'] !== undefined),
  )
  if (imageObject) g.add('sd-imageobj', 'ImageObject Schema', 'good', g.v('configured'))
  else g.add('sd-imageobj', 'ImageObject Schema', 'info', g.v('notConfigured'), g.a('imageObject'))

  const sameAs = blocks.some((block) => {
    const value = isObject(block.data) ? block.data.sameAs : undefined
    return (typeof value === 'string' || Array.isArray(value)) && value.length > 0
  })
  if (sameAs) g.add('sd-sameas', g.n('sameAs'), 'good', g.v('configured'))
  else g.add('sd-sameas', g.n('sameAs'), 'info', g.v('notConfigured'), g.a('sameAs'))

  const searchBox = blocks.some((block) => {
    const site = websiteOf(block.data)
    if (!site) return false
    const action = site.potentialAction
    return Array.isArray(action) ? action.some((a) => hasType(a, 'SearchAction')) : hasType(action, 'SearchAction')
  })
  if (searchBox) g.add('sd-searchbox', 'Sitelinks Searchbox', 'good', g.v('searchboxConfigured'))
  else g.add('sd-searchbox', 'Sitelinks Searchbox', 'info', g.v('notConfigured'), g.a('searchbox'))
}

/** The block itself when it is a WebSite, else the first WebSite of its "@graph". */
function websiteOf(data: unknown): JsonObject | null {
  if (!isObject(data)) return null
  if (data['@type'] === 'WebSite') return data
  const graph = data['@graph']
  if (!Array.isArray(graph)) return null
  const site = graph.find((entry) => isObject(entry) && entry['@type'] === 'WebSite')
  return (site as JsonObject | undefined) ?? null
}

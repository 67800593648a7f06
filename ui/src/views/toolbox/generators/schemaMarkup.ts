// Schema.org JSON-LD for five common types, built from the generator's form.

export const SCHEMA_CONTEXT = 'https://schema.org'

export const SCHEMA_TYPES = ['Article', 'Product', 'FAQPage', 'Organization', 'BreadcrumbList'] as const
export type SchemaType = (typeof SCHEMA_TYPES)[number]

export const CURRENCIES = ['CNY', 'USD', 'EUR'] as const
export const AVAILABILITIES = ['InStock', 'OutOfStock', 'PreOrder'] as const

export interface SchemaForm {
  type: SchemaType
  article: { headline: string; author: string; image: string; datePublished: string; dateModified: string; description: string }
  product: {
    name: string
    image: string
    description: string
    price: string
    currency: string
    availability: string
    ratingValue: string
    reviewCount: string
  }
  faq: Array<{ q: string; a: string }>
  organization: { name: string; url: string; logo: string; sameAs: string }
  breadcrumb: Array<{ name: string; url: string }>
}

export function newSchemaForm(): SchemaForm {
  return {
    type: 'Article',
    article: { headline: '', author: '', image: '', datePublished: '', dateModified: '', description: '' },
    product: { name: '', image: '', description: '', price: '', currency: 'CNY', availability: 'InStock', ratingValue: '', reviewCount: '' },
    faq: [{ q: '', a: '' }],
    organization: { name: '', url: '', logo: '', sameAs: '' },
    breadcrumb: [
      { name: '', url: '' },
      { name: '', url: '' },
    ],
  }
}

type JsonObject = Record<string, unknown>

/** Drops the keys whose value is "", null, undefined or an empty list (one level deep). */
function compact(object: JsonObject): JsonObject {
  return Object.fromEntries(
    Object.entries(object).filter(
      ([, value]) => value !== '' && value !== null && value !== undefined && !(Array.isArray(value) && value.length === 0),
    ),
  )
}

function lines(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '')
}

export function schemaObject(form: SchemaForm): JsonObject {
  const head = { '@context': SCHEMA_CONTEXT, '@type': form.type }
  switch (form.type) {
    case 'Article': {
      const a = form.article
      return compact({
        ...head,
        headline: a.headline,
        description: a.description,
        image: a.image,
        author: a.author ? { '@type': 'Person', name: a.author } : '',
        datePublished: a.datePublished,
        dateModified: a.dateModified || a.datePublished,
      })
    }
    case 'Product': {
      const p = form.product
      return compact({
        ...head,
        name: p.name,
        image: p.image,
        description: p.description,
        offers: p.price
          ? compact({ '@type': 'Offer', price: p.price, priceCurrency: p.currency, availability: `${SCHEMA_CONTEXT}/${p.availability}` })
          : '',
        aggregateRating: p.ratingValue
          ? { '@type': 'AggregateRating', ratingValue: p.ratingValue, reviewCount: p.reviewCount || '1' }
          : '',
      })
    }
    case 'FAQPage':
      return {
        ...head,
        mainEntity: form.faq
          .filter((pair) => pair.q.trim() !== '' && pair.a.trim() !== '')
          .map((pair) => ({ '@type': 'Question', name: pair.q.trim(), acceptedAnswer: { '@type': 'Answer', text: pair.a.trim() } })),
      }
    case 'Organization': {
      const o = form.organization
      return compact({ ...head, name: o.name, url: o.url, logo: o.logo, sameAs: lines(o.sameAs) })
    }
    case 'BreadcrumbList':
      return {
        ...head,
        itemListElement: form.breadcrumb
          .filter((row) => row.name.trim() !== '')
          .map((row, i) => ({
            '@type': 'ListItem',
            position: i + 1,
            name: row.name.trim(),
            ...(row.url.trim() !== '' ? { item: row.url.trim() } : {}),
          })),
      }
  }
}

/**
 * The script element to paste into <head>. Every "<" in the JSON is written as \u003c, so a value
 * holding "</script>" or "<!--" cannot end the element early; JSON readers see the same text.
 */
export function schemaMarkup(form: SchemaForm): string {
  const json = JSON.stringify(schemaObject(form), null, 2).replace(/</g, '\\u003c')
  return ['<script type="application/ld+json">', json, '</script>'].join('\n')
}

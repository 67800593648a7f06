// Title, canonical, description, Open Graph and Twitter Card tags, and what the share cards show.

export const OG_TYPES = ['website', 'article', 'product', 'profile', 'video.movie'] as const
export const TWITTER_CARDS = ['summary_large_image', 'summary', 'app', 'player'] as const

/** Placeholder values of the form: examples, not texts to translate. */
export const SOCIAL_EXAMPLES = {
  canonical: 'https://www.example.com/page',
  image: 'https://www.example.com/share.jpg',
  twitterSite: '@example',
  twitterCreator: '@author',
  locale: 'zh_CN',
  width: '1200',
  height: '630',
  extraMeta: 'theme-color|#1F4AA8',
}

// Where the share card takes its site line from when the canonical is empty or not an address.
const PLACEHOLDER_ADDRESS = 'https://www.example.com/'
const PLACEHOLDER_HOST = 'example.com'

export interface SocialForm {
  title: string
  description: string
  canonical: string
  siteName: string
  locale: string
  ogType: string
  image: string
  imageAlt: string
  imageWidth: string
  imageHeight: string
  published: string
  modified: string
  section: string
  tags: string
  authors: string
  card: string
  twitterSite: string
  twitterCreator: string
  twitterTitle: string
  twitterDescription: string
  twitterImage: string
  twitterImageAlt: string
  extraMeta: string
}

export function newSocialForm(): SocialForm {
  return {
    title: '',
    description: '',
    canonical: '',
    siteName: '',
    locale: 'zh_CN',
    ogType: 'website',
    image: '',
    imageAlt: '',
    imageWidth: '',
    imageHeight: '',
    published: '',
    modified: '',
    section: '',
    tags: '',
    authors: '',
    card: 'summary_large_image',
    twitterSite: '',
    twitterCreator: '',
    twitterTitle: '',
    twitterDescription: '',
    twitterImage: '',
    twitterImageAlt: '',
    extraMeta: '',
  }
}

export function escapeAttribute(value: string): string {
  return value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
}

const PROPERTY_PREFIXES = ['og:', 'article:', 'twitter:', 'fb:', 'product:']

const splitList = (text: string) =>
  text
    .split(',')
    .map((part) => part.trim())
    .filter((part) => part !== '')

/** The tags, one per line; a field left empty makes no tag. */
export function socialMetaMarkup(form: SocialForm): string {
  const out: string[] = []
  const property = (name: string, value: string) => {
    if (value !== '') out.push(`<meta property="${name}" content="${escapeAttribute(value)}" />`)
  }
  const named = (name: string, value: string) => {
    if (value !== '') out.push(`<meta name="${name}" content="${escapeAttribute(value)}" />`)
  }
  const title = form.title.trim()
  const description = form.description.trim()
  const canonical = form.canonical.trim()
  const image = form.image.trim()

  if (title !== '') out.push(`<title>${escapeAttribute(title)}</title>`)
  if (canonical !== '') out.push(`<link rel="canonical" href="${escapeAttribute(canonical)}" />`)
  named('description', description)

  property('og:type', form.ogType.trim())
  property('og:title', title)
  property('og:image', image)
  property('og:url', canonical)
  property('og:site_name', form.siteName.trim())
  property('og:locale', form.locale.trim())
  property('og:description', description)
  property('og:image:alt', form.imageAlt.trim())
  property('og:image:width', form.imageWidth.trim())
  property('og:image:height', form.imageHeight.trim())

  if (form.ogType === 'article') {
    property('article:published_time', form.published)
    property('article:modified_time', form.modified)
    property('article:section', form.section.trim())
    for (const tag of splitList(form.tags)) property('article:tag', tag)
    for (const author of splitList(form.authors)) property('article:author', author)
  }

  named('twitter:card', form.card.trim())
  named('twitter:site', form.twitterSite.trim())
  named('twitter:creator', form.twitterCreator.trim())
  named('twitter:title', form.twitterTitle.trim() || title)
  named('twitter:description', form.twitterDescription.trim() || description)
  named('twitter:image', form.twitterImage.trim() || image)
  named('twitter:image:alt', form.twitterImageAlt.trim())

  for (const line of form.extraMeta.split('\n').map((l) => l.trim())) {
    const bar = line.indexOf('|')
    if (bar < 1) continue
    const name = line.slice(0, bar).trim()
    const content = line.slice(bar + 1).trim()
    if (name === '' || content === '') continue
    const lower = name.toLowerCase()
    if (PROPERTY_PREFIXES.some((prefix) => lower.startsWith(prefix))) property(name, content)
    else named(name, content)
  }
  return out.join('\n')
}

function siteHost(canonical: string): string {
  try {
    return new URL(canonical.trim() === '' ? PLACEHOLDER_ADDRESS : canonical.trim()).host
  } catch {
    return PLACEHOLDER_HOST
  }
}

export interface ShareCard {
  image: string
  site: string
  /** Empty when the form gives none; the view shows its placeholder then. */
  title: string
  description: string
  small: boolean
}

/** What the Open Graph card and the Twitter card show. */
export function shareCards(form: SocialForm): { og: ShareCard; twitter: ShareCard } {
  const title = form.title.trim()
  const description = form.description.trim()
  const image = form.image.trim()
  const host = siteHost(form.canonical)
  const siteName = form.siteName.trim()
  return {
    og: { image, site: siteName || host, title, description, small: false },
    twitter: {
      image: form.twitterImage.trim() || image,
      site: form.twitterSite.trim() || siteName || host,
      title: form.twitterTitle.trim() || title,
      description: form.twitterDescription.trim() || description,
      small: form.card === 'summary',
    },
  }
}

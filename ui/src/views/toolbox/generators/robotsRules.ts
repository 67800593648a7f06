// robots.txt built from presets, AI crawler choices, paths and sitemap addresses.

export const AI_CRAWLERS = [
  'GPTBot',
  'ChatGPT-User',
  'ClaudeBot',
  'anthropic-ai',
  'Google-Extended',
  'CCBot',
  'PerplexityBot',
  'Bytespider',
  'meta-externalagent',
] as const

export type RobotsPreset = 'allow-all' | 'wordpress' | 'block-ai' | 'block-all'

export interface RobotsForm {
  /** In the order the user chose them. */
  aiCrawlers: string[]
  disallow: string
  allow: string
  sitemaps: string
  blockAll: boolean
}

export function newRobotsForm(): RobotsForm {
  return { aiCrawlers: [], disallow: '', allow: '', sitemaps: '', blockAll: false }
}

export function applyRobotsPreset(form: RobotsForm, preset: RobotsPreset): void {
  form.blockAll = false
  switch (preset) {
    case 'allow-all':
      form.disallow = ''
      form.allow = ''
      form.aiCrawlers = []
      break
    case 'wordpress':
      form.disallow = ['/wp-admin/', '/wp-includes/', '/*?s=', '/*?replytocom='].join('\n')
      form.allow = '/wp-admin/admin-ajax.php'
      break
    case 'block-ai':
      form.aiCrawlers = [...AI_CRAWLERS]
      break
    case 'block-all':
      form.blockAll = true
      break
  }
}

const lines = (text: string) =>
  text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '')

export function robotsText(form: RobotsForm): string {
  const out = ['User-agent: *']
  if (form.blockAll) out.push('Disallow: /')
  else {
    const disallow = lines(form.disallow)
    const allow = lines(form.allow)
    if (disallow.length === 0 && allow.length === 0) out.push('Disallow:')
    for (const path of disallow) out.push(`Disallow: ${path}`)
    for (const path of allow) out.push(`Allow: ${path}`)
  }
  for (const crawler of form.aiCrawlers) out.push('', `User-agent: ${crawler}`, 'Disallow: /')
  const sitemaps = lines(form.sitemaps)
  if (sitemaps.length > 0) out.push('', ...sitemaps.map((url) => `Sitemap: ${url}`))
  return out.join('\n')
}

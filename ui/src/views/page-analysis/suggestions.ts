// The language-model suggestions of the page analysis: the messages sent (built from the audit
// result) and the reply split into numbered cards for reading.
import type { ChatMessage } from '../../app/commandWrappers'
import type { PageAnalysisResult } from '../../app/analysisWrappers'

const DESCRIPTION_LIMIT = 155

/** A description cut for the prompt: at the last space past 60 % of the limit, else at the limit. */
export function shortenDescription(text: string, limit = DESCRIPTION_LIMIT): string {
  const chars = [...text]
  if (chars.length <= limit) return text
  const head = chars.slice(0, limit).join('')
  const space = head.lastIndexOf(' ')
  const cut = space > limit * 0.6 ? head.slice(0, space) : head
  return `${cut.trimEnd()}…`
}

const PROMPTS = {
  en: {
    system:
      'You are a senior SEO optimization expert. Please list concrete, actionable optimization suggestions by priority (start with issues that impact rankings the most), and provide revised example copy where possible. Reply in English.',
    intro: 'Based on the following page SEO audit data, provide concrete, actionable optimization suggestions in English:',
    url: 'URL: ',
    score: 'SEO Score: ',
    title: 'Title: ',
    description: 'Meta Description: ',
    headings: 'Heading counts: ',
    none: '(none)',
    words: 'Word count: ',
    gap: '  ',
    status: 'Status code: ',
    items: (count: number) => `${count} audit items:`,
    comma: ', ',
    colon: ': ',
  },
  zh: {
    system:
      '你是一名资深的 SEO 优化专家。请按优先级（先写对排名影响最大的问题）分条给出具体可执行的优化建议，并尽量给出修改后的示例文案。请使用简体中文回复。',
    intro: '请基于以下页面的 SEO 审计数据，用简体中文给出具体、可执行的优化建议：',
    url: '网址：',
    score: 'SEO 总分：',
    title: '标题：',
    description: 'Meta 描述：',
    headings: '标题层级数量：',
    none: '（无）',
    words: '字数：',
    gap: '\u3000',
    status: '状态码：',
    items: (count: number) => `${count} 项审计明细：`,
    comma: '，',
    colon: '：',
  },
}

/** The system and user messages asking the model for suggestions on one analysed page. */
export function suggestionMessages(result: PageAnalysisResult, locale: string): ChatMessage[] {
  const p = PROMPTS[locale === 'zh-CN' ? 'zh' : 'en']
  const description = result.meta_description ? shortenDescription(result.meta_description) : p.none
  const headings = result.heading_count.map((h) => `H${h.level}:${h.count}`).join(p.comma) || p.none
  const items = result.seo_results.map((check, i) => `${i + 1}. [${check.status_text}] ${check.name}${p.colon}${check.description}`)
  const user = [
    p.intro,
    p.url + result.url,
    p.score + result.seo_score,
    p.title + result.title,
    p.description + description,
    p.headings + headings,
    p.words + result.word_count + p.gap + p.status + result.status_code,
    '',
    p.items(items.length),
    ...items,
  ].join('\n')
  return [
    { role: 'system', content: p.system },
    { role: 'user', content: user },
  ]
}

export interface SuggestionLine {
  text: string
  example: boolean
}

export interface SuggestionCard {
  title: string
  lines: SuggestionLine[]
}

// A numbered point: optional "**" or "#"s, an optional bullet, then "1." / "1、" / "1)" / "1）" or
// Chinese numerals with "、" or ".".
const NUMBERED = /^(?:\*\*|#+\s*)?(?:[-*•·]\s*)?(?:\d+[.、)）]|[一二三四五六七八九十]+[、.])/
const EXAMPLE_PATTERNS = [
  /^(?:示例|例子|样例|修改后|改为|建议)[:：]/i,
  /^[-—*·]\s*(?:示例|修改后)/,
  /^(?:example|for example|original|before|revised|after|suggestion|instead|better)[:：]/i,
  /^e\.g\.\s*[^A-Za-z]/i,
]

function isExampleLine(line: string): boolean {
  return EXAMPLE_PATTERNS.some((pattern) => pattern.test(line))
}

function cardTitle(line: string): string {
  return line.replaceAll('**', '').replace(/^#+\s*/, '')
}

/** The reply as cards: one per numbered point; without any, one card titled `fallbackTitle`. */
export function parseSuggestionCards(text: string, fallbackTitle: string): SuggestionCard[] {
  const lines = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '')
  if (!lines.some((line) => NUMBERED.test(line)))
    return lines.length === 0 ? [] : [{ title: fallbackTitle, lines: lines.map((line) => ({ text: line, example: false })) }]
  const cards: SuggestionCard[] = []
  for (const line of lines) {
    if (NUMBERED.test(line)) cards.push({ title: cardTitle(line), lines: [] })
    else if (cards.length > 0) cards[cards.length - 1].lines.push({ text: line, example: isExampleLine(line) })
  }
  return cards
}

// Widening one seed keyword: the suggestion services asked for the seed and fourteen modified
// forms of it (three at a time), and the language model's answers read as keyword lists.
import type { ChatMessage } from '../../app/commandWrappers'
import type { KeywordSuggestion } from '../../app/trackingWrappers'

export interface FanoutProgress {
  done: number
  total: number
  current: string
}

export type SuggestionSource = (keyword: string, language: string, region: string) => Promise<KeywordSuggestion[]>

const CHINESE_MODIFIERS = ['怎么', '如何', '什么', '为什么', '哪个好', '多少钱', '排行榜', '推荐', '对比', '教程', '下载', '免费', '价格', '评测']
const ENGLISH_MODIFIERS = ['how', 'what', 'why', 'best', 'vs', 'for', 'free', 'cheap', 'review', 'alternative', 'top', 'guide', 'price', 'near me']

const WORKERS = 3

/** The seed and its fourteen modified forms; Chinese modifiers are appended without a blank. */
export function fanoutQueries(seed: string, language: string): string[] {
  const chinese = /[\u4e00-\u9fff]/.test(seed) || language === 'chinese'
  return [seed, ...(chinese ? CHINESE_MODIFIERS.map((m) => seed + m) : ENGLISH_MODIFIERS.map((m) => `${seed} ${m}`))]
}

/**
 * Every distinct suggestion for the seed's queries (compared lower-cased and trimmed; the first
 * answer to arrive wins), in the order first seen. A query that fails adds nothing.
 */
export async function fanOut(
  seed: string,
  language: string,
  region: string,
  fetchSuggestions: SuggestionSource,
  progress: (p: FanoutProgress) => void = () => {},
): Promise<KeywordSuggestion[]> {
  const trimmed = seed.trim()
  if (trimmed === '') return []
  const queries = fanoutQueries(trimmed, language)
  const seen = new Map<string, KeywordSuggestion>()
  let next = 0
  let done = 0
  const worker = async () => {
    while (next < queries.length) {
      const query = queries[next++]
      progress({ done, total: queries.length, current: query })
      try {
        for (const suggestion of await fetchSuggestions(query, language, region)) {
          const key = suggestion.keyword.toLowerCase().trim()
          if (key !== '' && !seen.has(key)) seen.set(key, suggestion)
        }
      } catch {
        // skipped; it still counts as done
      }
      done++
      progress({ done, total: queries.length, current: query })
    }
  }
  await Promise.all(Array.from({ length: WORKERS }, worker))
  return [...seen.values()]
}

/**
 * List marks before a keyword: blanks, bullets, dashes, and numbering such as "1. ", "2) " or "3、".
 * Digits that belong to the keyword ("5G phones", "3.5mm jack", "2024 trends", a "16:9" ratio) are
 * no numbering.
 */
const LIST_MARKS = /^(?:\s|\d+(?:[.)](?=\s)|[、．]|[：:](?!\d))|[-–—*•、，。])+/

/** The keywords of a model's answer: one per line, list marks and numbering before it removed. */
export function answerLines(answer: string): string[] {
  return answer
    .split(/\r?\n/)
    .map((line) => line.replace(LIST_MARKS, '').trim())
    .filter((line) => line !== '')
}

const CORE_PROMPT =
  '你是一名资深的 SEO 关键词策略师。请基于用户给定的目标关键词，提取最具价值的核心关键词（短词/词根，适合作为网站栏目或主标题）。每行只输出一个关键词，不要编号、不要解释、不要使用标点符号或项目符号。'
const LONG_TAIL_PROMPT =
  '你是一名资深的 SEO 关键词策略师。请基于用户给定的目标关键词，生成长尾关键词（更长、更具体、通常带有购买意图或疑问形式，适合撰写文章或落地页）。每行只输出一个长尾关键词，不要编号、不要解释、不要使用标点符号或项目符号。'

/** The two conversations: core keywords and long-tail keywords for the seed, market and language. */
export function aiConversations(keyword: string, regionLabel: string, languageLabel: string): [ChatMessage[], ChatMessage[]] {
  const lead = `目标关键词：「${keyword}」；面向市场：${regionLabel}；输出语言：${languageLabel}。`
  return [
    [
      { role: 'system', content: CORE_PROMPT },
      { role: 'user', content: `${lead} 请生成 15 个核心关键词。` },
    ],
    [
      { role: 'system', content: LONG_TAIL_PROMPT },
      { role: 'user', content: `${lead} 请生成 15 个长尾关键词。` },
    ],
  ]
}

// Search intent of a keyword, and keywords grouped into topics by the words (and Chinese
// character pairs) they share.

export type Intent = 'informational' | 'commercial' | 'transactional' | 'navigational'

export interface Cluster {
  name: string
  keywords: string[]
  intent: Intent
}

/**
 * Tested in this order; the first whose English or Chinese pattern matches wins. English words
 * are bounded by ASCII word characters, so "地址" counts there only between ASCII letters.
 */
const INTENT_PATTERNS: ReadonlyArray<[Intent, RegExp, RegExp]> = [
  [
    'transactional',
    /\b(buy|purchase|order|coupon|discount|deal|cheap|price|pricing|cost|subscription|download|trial|demo)\b/i,
    /购买|下单|订购|优惠|折扣|便宜|价格|多少钱|报价|下载|试用|注册|开通/,
  ],
  [
    'commercial',
    /\b(best|top|review|reviews|vs|versus|compare|comparison|alternative|alternatives|rating|ranked)\b/i,
    /最好|最佳|推荐|排行|排名|评测|测评|对比|比较|区别|哪个好|替代/,
  ],
  ['navigational', /\b(login|log in|sign in|signin|website|official|homepage|app|地址)\b/i, /官网|官方|登录|登陆|入口|首页|下载地址/],
  [
    'informational',
    /\b(how|what|why|when|where|who|which|guide|tutorial|tips|examples?|meaning|definition|learn)\b/i,
    /怎么|如何|什么|为什么|哪些|教程|指南|方法|步骤|含义|是什么|技巧|入门|原理/,
  ],
]

/** The order of the legend and of intent labels. */
export const INTENT_ORDER: readonly Intent[] = ['informational', 'commercial', 'transactional', 'navigational']

export const INTENT_COLORS: Record<Intent, string> = {
  transactional: '#67c23a',
  commercial: '#e6a23c',
  navigational: '#909399',
  informational: '#409eff',
}

export function intentOf(keyword: string): Intent {
  const text = keyword.trim()
  for (const [intent, english, chinese] of INTENT_PATTERNS) if (english.test(text) || chinese.test(text)) return intent
  return 'informational'
}

const STOP_WORDS = new Set(['a', 'an', 'the', 'of', 'for', 'to', 'in', 'on', 'at', 'is', 'are', 'and', 'or', 'with', 'без', 'de', 'la', '的', '了', '与', '和', '在', '是'])

/** Words of ASCII letters and digits (stop words left out) and Chinese characters in pairs. */
export function tokensOf(keyword: string): Set<string> {
  const text = keyword.toLowerCase().trim()
  const tokens = new Set<string>()
  for (const word of text.match(/[a-z0-9]+/g) ?? []) if (!STOP_WORDS.has(word)) tokens.add(word)
  for (const run of text.match(/[\u4e00-\u9fff]+/g) ?? []) {
    if (run.length <= 2) tokens.add(run)
    else for (let i = 0; i + 1 < run.length; i++) tokens.add(run.slice(i, i + 2))
  }
  return tokens
}

/** Jaccard similarity; 0 when either set is empty. */
export function similarity(a: ReadonlySet<string>, b: ReadonlySet<string>): number {
  if (a.size === 0 || b.size === 0) return 0
  let shared = 0
  for (const token of a) if (b.has(token)) shared++
  return shared / (a.size + b.size - shared)
}

const JOIN_THRESHOLD = 0.4

export function clusterKeywords(keywords: readonly string[]): Cluster[] {
  const unique = [...new Set(keywords.map((k) => k.trim()).filter((k) => k !== ''))]
  const groups: Array<{ tokens: Set<string>; members: string[] }> = []
  for (const keyword of unique) {
    const tokens = tokensOf(keyword)
    let best: (typeof groups)[number] | undefined
    let bestScore = -1
    for (const group of groups) {
      const score = similarity(tokens, group.tokens)
      if (score > bestScore) {
        best = group
        bestScore = score
      }
    }
    if (best && bestScore >= JOIN_THRESHOLD) {
      best.members.push(keyword)
      const shared = new Set([...best.tokens].filter((token) => tokens.has(token)))
      if (shared.size > 0) best.tokens = shared
    } else {
      groups.push({ tokens, members: [keyword] })
    }
  }
  const clusters = groups.map(({ members }) => ({
    name: members.reduce((shortest, m) => (Array.from(m).length < Array.from(shortest).length ? m : shortest)),
    keywords: members,
    intent: majorityIntent(members),
  }))
  // Stable: clusters of equal size keep the order in which they were started.
  return clusters.sort((a, b) => b.keywords.length - a.keywords.length)
}

function majorityIntent(members: readonly string[]): Intent {
  const counts = new Map<Intent, number>()
  for (const member of members) {
    const intent = intentOf(member)
    counts.set(intent, (counts.get(intent) ?? 0) + 1)
  }
  let winner: Intent = 'informational'
  let most = 0
  // Map order is the order of first meeting, so the first met wins a tie.
  for (const [intent, count] of counts) {
    if (count > most) {
      winner = intent
      most = count
    }
  }
  return winner
}

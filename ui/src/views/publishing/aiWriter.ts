// The AI article writer: three requests to the language model, one after another (an outline
// with title candidates, the body in HTML, then SEO title, meta description, tags and slug), and
// the readers of their replies. The prompts are Chinese whatever the interface language; the
// language instruction inside them chooses the article's language.
import type { ChatMessage } from '../../app/commandWrappers'
import { htmlToPlainText, splitTagNames } from './articleText'

export const ARTICLE_TYPES = [
  { value: '教程', labelKey: 'articleTypeTutorial' },
  { value: '评测', labelKey: 'articleTypeReview' },
  { value: '新闻', labelKey: 'articleTypeNews' },
  { value: '列表文章', labelKey: 'articleTypeList' },
  { value: '产品介绍', labelKey: 'articleTypeProduct' },
  { value: '对比分析', labelKey: 'articleTypeCompare' },
  { value: '科技资讯', labelKey: 'articleTypeTech' },
  { value: '自定义', labelKey: 'articleTypeCustom' },
] as const

export const TONES = [
  { value: '专业正式', labelKey: 'toneProfessional' },
  { value: '通俗易懂', labelKey: 'toneEasy' },
  { value: '营销推广', labelKey: 'toneMarketing' },
  { value: '技术干货', labelKey: 'toneTechnical' },
  { value: '叙事散文', labelKey: 'toneNarrative' },
] as const

export const LANGUAGES = [
  { value: '英文', labelKey: 'languageEnglish', instruction: '请使用美式英语（American English）撰写全部内容。' },
  { value: '法语', labelKey: 'languageFrench', instruction: '请使用法语（French）撰写全部内容。' },
  { value: '德语', labelKey: 'languageGerman', instruction: '请使用德语（German）撰写全部内容。' },
  { value: '中文', labelKey: 'languageChinese', instruction: '请使用简体中文撰写全部内容。' },
] as const

export const TARGET_WORDS = [800, 1000, 1500, 2000, 3000] as const

export interface ArticleRequest {
  keyword: string
  articleType: string
  tone: string
  language: string
  targetWords: number
}

export const DEFAULT_REQUEST: Omit<ArticleRequest, 'keyword'> = {
  articleType: '教程',
  tone: '专业正式',
  language: '英文',
  targetWords: 1000,
}

/** The instruction that every prompt embeds; an unknown language gets the English one. */
export function languageInstruction(language: string): string {
  return (LANGUAGES.find((l) => l.value === language) ?? LANGUAGES[0]).instruction
}

/** The length unit inside the prompts. */
export function lengthUnit(language: string): string {
  return language === '中文' ? '字' : 'words'
}

const FENCE = '```'

export function outlineMessages(req: ArticleRequest): ChatMessage[] {
  const lang = languageInstruction(req.language)
  const user = [
    '你是资深的 SEO 内容策划师。根据关键词生成结构化的文章大纲。',
    '要求：',
    '1. 提供3个标题候选（含SEO优化版本）',
    '2. 列出H2/H3子标题结构（5-8个小节）',
    '3. 每个小节附1-2句内容提要',
    `4. ${lang}`,
    '',
    `关键词：${req.keyword}`,
    `文章类型：${req.articleType}`,
    `语言风格：${req.tone}`,
    `目标字数：${req.targetWords}${lengthUnit(req.language)}`,
    '',
    '请按格式输出：',
    '【标题候选】',
    '1. {标题1}',
    '2. {标题2}',
    '3. {标题3}',
    '',
    '【文章大纲】',
    '## {H2标题1}',
    '内容提要：...',
    '## {H2标题2}',
    '### {H3子标题}',
    '内容提要：...',
  ]
  return [
    { role: 'system', content: `你是一名资深的SEO内容策划师。${lang}标题候选与大纲内容均使用所选语言撰写。` },
    { role: 'user', content: user.join('\n') },
  ]
}

/** The first title candidate of an outline reply, or the keyword when the reply has none. */
export function titleFromOutline(outline: string, keyword: string): string {
  const match = /标题候选[】：:][\s\S]*?1\.[ \t]*([^\r\n]+)/.exec(outline)
  const title = match ? match[1].trim() : ''
  return title !== '' ? title : keyword
}

export function bodyMessages(req: ArticleRequest, title: string, outline: string): ChatMessage[] {
  const lang = languageInstruction(req.language)
  const user = [
    '你是专业的SEO内容撰稿人。根据大纲生成完整的HTML格式文章。',
    '',
    '要求：',
    '1. 使用HTML标签：<h2>、<h3>、<p>、<ul>/<ol>、<strong>、<blockquote>',
    `2. 全文控制在${req.targetWords}${lengthUnit(req.language)}左右`,
    `3. 关键词"${req.keyword}"自然融入，密度约1-2%`,
    '4. 首段吸引读者，结尾含行动号召',
    `5. 风格：${req.tone}`,
    `6. ${lang}`,
    '',
    `标题：${title}`,
    '大纲：',
    outline,
    '',
    '请生成完整的HTML格式文章正文。',
  ]
  return [
    {
      role: 'system',
      content: `你是专业的SEO内容撰稿人。${lang}正文必须使用所选语言撰写，只输出HTML格式的正文内容，不要包含${FENCE}标记。`,
    },
    { role: 'user', content: user.join('\n') },
  ]
}

const META_LABELS = ['SEO标题建议', 'Meta描述建议', '标签建议', 'Slug建议'] as const

export function metadataMessages(req: ArticleRequest, title: string, excerpt: string): ChatMessage[] {
  const lang = languageInstruction(req.language)
  const quotedWithColons = META_LABELS.map((label) => `"${label}："`).join('')
  const quoted = META_LABELS.map((label) => `"${label}"`).join('')
  const user = [
    '为以下文章生成SEO优化建议：',
    `文章标题：${title}`,
    `文章正文前${req.language === '中文' ? '500字' : '500 chars'}：${excerpt}`,
    '',
    `请按格式返回（标签的${quoted}保持如下中文标签不变，但各建议的值需使用所选语言生成）：`,
    'SEO标题建议：t{45-60字内}',
    'Meta描述建议：{140-160字内}',
    '标签建议：{tag1, tag2, tag3, ...}（5-8个用逗号分隔）',
    'Slug建议：{英文slug}',
  ]
  return [
    {
      role: 'system',
      content: `你是WordPress SEO专家。${lang}标题、Meta描述、标签、Slug 的取值均使用所选语言；输出格式标签严格保持${quotedWithColons}不变，不需要额外解释。`,
    },
    { role: 'user', content: user.join('\n') },
  ]
}

export interface ArticleMetadata {
  seoTitle: string
  metaDescription: string
  tags: string
  slug: string
}

function labelValue(reply: string, label: string): string {
  const match = new RegExp(`${label}[：:][ \\t]*([^\\r\\n]*)`).exec(reply)
  return match ? match[1] : ''
}

/** The four suggestions of a metadata reply; a missing label gives the empty text. */
export function parseMetadata(reply: string): ArticleMetadata {
  return {
    seoTitle: labelValue(reply, META_LABELS[0]),
    metaDescription: labelValue(reply, META_LABELS[1]),
    tags: labelValue(reply, META_LABELS[2]),
    slug: labelValue(reply, META_LABELS[3]),
  }
}

/** The body reply without a code fence and without the document's html, head and body wrapping. */
export function cleanBody(reply: string): string {
  return reply
    .replace(/^```html\s*/i, '')
    .replace(/^```\s*/, '')
    .replace(/```\s*$/, '')
    .replace(/<!DOCTYPE html[^>]*>/gi, '')
    .replace(/<html\b[^>]*>/gi, '')
    .replace(/<\/html>/gi, '')
    .replace(/<head>[\s\S]*?<\/head>/gi, '')
    .replace(/<body\b[^>]*>/gi, '')
    .replace(/<\/body>/gi, '')
    .trim()
}

/** The slug used when the model suggested none: the keyword with blanks and "。" as "-". */
export function keywordSlug(keyword: string): string {
  return keyword.replace(/[\s。]/g, '-').toLowerCase()
}

export type Progress = 'outline' | 'content' | 'seo'

export interface GeneratedArticle {
  title: string
  content: string
  metaDescription: string
  permalink: string
  /** The suggested tags as one text, or null when the reply had none. */
  tags: string | null
  tagNames: string[]
}

export interface WriterSteps {
  chat: (messages: ChatMessage[]) => Promise<string>
  progress: (step: Progress) => void
  outline: (text: string) => void
}

/** Runs the three requests; a failed request rejects and nothing of the article is answered. */
export async function writeArticle(req: ArticleRequest, steps: WriterSteps): Promise<GeneratedArticle> {
  steps.progress('outline')
  const outline = await steps.chat(outlineMessages(req))
  steps.outline(outline)
  const workingTitle = titleFromOutline(outline, req.keyword)

  steps.progress('content')
  const body = await steps.chat(bodyMessages(req, workingTitle, outline))

  steps.progress('seo')
  const excerpt = Array.from(htmlToPlainText(body)).slice(0, 500).join('')
  const meta = parseMetadata(await steps.chat(metadataMessages(req, workingTitle, excerpt)))

  const tags = meta.tags.trim()
  return {
    title: meta.seoTitle.trim() || workingTitle,
    content: cleanBody(body),
    metaDescription: meta.metaDescription.trim(),
    permalink: meta.slug.trim() || keywordSlug(req.keyword),
    tags: tags === '' ? null : tags,
    tagNames: tags === '' ? [] : splitTagNames(tags),
  }
}

// The PageSpeed client's ratings and audit grouping, and the Markdown report built from them, on a
// small Lighthouse reply.
import { beforeEach, describe, expect, it } from 'vitest'
import {
  psi_audit_resources,
  psi_field_metrics,
  psi_group_category,
  psi_group_label,
  psi_lab_metrics,
  psi_metric_tags,
  psi_score_level,
  psi_split_performance,
  setPsiTranslator,
  type PsiReply,
} from '../src/app/psiClient'
import { psi_markdown_report, psi_report_file_name, setPsiReportTranslator } from '../src/views/search-console/psiReport'
import { auditLevel, codePieces } from '../src/views/search-console/auditText'
import SpeedAuditCard from '../src/views/search-console/SpeedAuditCard.vue'
import { mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import en from '../src/locales/en-US.json'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'

const tr = (key: string, values?: Record<string, unknown>) => (values ? `${key}${JSON.stringify(values)}` : key)

beforeEach(() => {
  setPsiTranslator(tr)
  setPsiReportTranslator(tr)
})

// A reply as the service sends it (Lighthouse 12): only the five metrics carry weight; insights and
// diagnostics all have weight 0 whatever their score.
const fixture = JSON.parse(readFileSync(join(__dirname, 'fixtures/pagespeed-v5-mobile.json'), 'utf8')) as PsiReply
const reply = (): PsiReply => structuredClone(fixture)

describe('ratings', () => {
  it('rates scores, lab metrics and field metrics', () => {
    expect([0.895, 0.494, 0.5, null].map(psi_score_level)).toEqual(['good', 'poor', 'average', 'average'])
    const lab = psi_lab_metrics(reply().lighthouseResult.audits)
    expect(lab.map((m) => [m.short, m.text, m.level])).toEqual([
      ['FCP', '2.7 s', 'average'],
      ['LCP', '4.9 s', 'poor'],
      ['TBT', '280 ms', 'average'],
      ['CLS', '0.012', 'good'],
      ['SI', '5.1 s', 'average'],
    ])
    const unmeasured = reply()
    unmeasured.lighthouseResult.audits['total-blocking-time'].score = null
    expect(psi_lab_metrics(unmeasured.lighthouseResult.audits)[2]).toMatchObject({ value: null, text: 'speedTool.noData' })
    const field = psi_field_metrics(reply().loadingExperience)!
    expect(field.metrics.map((m) => [m.short, m.text, m.level, m.good, m.average, m.poor])).toEqual([
      ['LCP', '3.1 s', 'average', 62, 26, 12],
      ['INP', '180 ms', 'good', 78, 17, 5],
      ['CLS', '0.12', 'average', 71, 19, 10],
      ['FCP', '2.1 s', 'average', 66, 24, 10],
      ['TTFB', '1.4 s', 'average', 41, 44, 15],
    ])
    expect([field.overallText, field.overallLevel]).toEqual(['speedTool.average', 'average'])
    expect(psi_field_metrics({})).toBeNull()
  })
})

describe('audit grouping', () => {
  it('splits the performance audits by score and group, not by weight', () => {
    const r = reply().lighthouseResult
    const split = psi_split_performance(r.categories.performance, r.audits)
    expect(split.metrics.map((a) => a.acronym)).toEqual(['FCP', 'LCP', 'TBT', 'CLS', 'SI'])
    // Failing insights by the time they could save; the informative breakdown has none to save.
    expect(split.insights.map((a) => [a.id, a.savedTotal])).toEqual([
      ['render-blocking-insight', 2460],
      ['image-delivery-insight', 450],
      ['document-latency-insight', 160],
      ['lcp-phases-insight', 0],
    ])
    expect(split.diagnostics.map((a) => a.id)).toEqual(['long-tasks', 'unused-javascript', 'total-byte-weight'])
    // Passed: a score of 0.9 or more (0.88 is not), or an audit that does not apply.
    expect(split.passed.map((a) => a.id)).toEqual([
      'cls-culprits-insight',
      'lcp-discovery-insight',
      'third-parties-insight',
      'unminified-css',
      'mainthread-work-breakdown',
      'bootup-time',
    ])
    expect([...split.insights, ...split.diagnostics].map((a) => [a.id, auditLevel(a)])).toEqual([
      ['render-blocking-insight', 'poor'],
      ['image-delivery-insight', 'average'],
      ['document-latency-insight', 'poor'],
      ['lcp-phases-insight', 'informative'],
      ['long-tasks', 'informative'],
      ['unused-javascript', 'average'],
      ['total-byte-weight', 'average'],
    ])
  })

  it('groups the other categories', () => {
    const r = reply().lighthouseResult
    const grouped = psi_group_category(r.categories.accessibility, r.audits)
    expect(grouped.groups.map((g) => [g.label, g.failed.map((a) => a.id), g.passed.map((a) => a.id)])).toEqual([
      ['speedTool.group.a11yColorContrast', ['color-contrast'], []],
    ])
    expect(grouped.passed.map((a) => a.id)).toEqual(['image-alt', 'html-has-lang'])
    expect(grouped.manual.map((a) => a.id)).toEqual(['logical-tab-order'])
    expect(grouped.notApplicable.map((a) => a.id)).toEqual(['label'])
    expect(psi_group_label('seo-crawl')).toBe('speedTool.group.seoCrawl')
    expect(psi_group_label('my-own-group')).toBe('MY OWN GROUP')
  })

  it('lists the resources an audit names, with their savings, and its metric tags', () => {
    const r = reply().lighthouseResult
    const [insight] = psi_split_performance(r.categories.performance, r.audits).insights
    expect(psi_audit_resources(insight)).toEqual([
      { text: 'https://shop.example.com/assets/app.css', stats: 'speedTool.wastedMs{"v":860} | speedTool.totalBytes{"v":47}' },
      { text: 'https://fonts.example.net/css2?family=Inter', stats: 'speedTool.wastedMs{"v":370} | speedTool.totalBytes{"v":1}' },
    ])
    expect(psi_metric_tags(insight)).toEqual({ metrics: ['FCP', 'LCP'], unscored: true })
    const phases = psi_split_performance(r.categories.performance, r.audits).insights[3]
    expect(psi_audit_resources(phases).map((x) => x.text)).toEqual(['Time to first byte', 'Resource load delay', 'main > img.hero'])
  })
})

describe('Markdown report', () => {
  const now = new Date(2024, 5, 7, 9, 5)

  it('writes scores, field data and the audits of each strategy', () => {
    const md = psi_markdown_report({ url: 'https://shop.example.com/', reports: { mobile: reply() } }, now)
    const head =
      '# speedTool.report.title\n\n**speedTool.report.url**: https://shop.example.com/\n**speedTool.report.time**: 2024/06/07 09:05\n\n---\n\n' +
      '## speedTool.report.scoreOverview\n\n### speedTool.mobile\n- **speedTool.cat.performance**: 62 🟡\n' +
      '- **speedTool.cat.accessibility**: 87 🟡\n- **speedTool.cat.bestPractices**: 93 🟢\n- **speedTool.cat.seo**: 91 🟢\n---\n\n' +
      '## speedTool.report.cwvTitle\n\n### speedTool.mobile\n- **CLS** (Cumulative Layout Shift): 0.12 🟡 speedTool.needsImprovement\n' +
      '- **TTFB** (Time to First Byte): 1.4 s 🟡 speedTool.needsImprovement\n'
    expect(md.slice(0, head.length)).toBe(head)
    const performance = md.slice(md.indexOf('## speedTool.cat.performance'), md.indexOf('## speedTool.cat.accessibility'))
    // A failing insight is an opportunity, never a passed audit, whatever its weight.
    expect(performance).toContain(
      '### speedTool.report.insightsTitle{"n":4}\n\nspeedTool.report.insightsDesc\n\n' +
        '#### 1. Render blocking requests\nEst savings of 1,230 ms | speedTool.report.resources{"n":2} | FCP: 1230 ms | LCP: 1230 ms | FCPLCPspeedTool.unscored\n',
    )
    expect(performance).toContain('#### 4. LCP breakdown\nspeedTool.report.savings{"v":0} | speedTool.report.resources{"n":2} | speedTool.unscored\n')
    // An informative diagnostic has no score to show: no "score 0".
    expect(performance).toContain('### speedTool.report.diagnosticsTitle{"n":3}\n\n#### 1. Avoid long main-thread tasks\n4 long tasks found | speedTool.resourcesCount{"n":1} | speedTool.unscored\n')
    expect(performance).toContain('#### 3. Avoid enormous network payloads\nspeedTool.score{"v":88} | Total size was 2,310 KiB')
    const passed = performance.slice(performance.indexOf('### speedTool.report.passedTitle'))
    expect(passed.startsWith('### speedTool.report.passedTitle{"n":6}\n1. Layout shift culprits | speedTool.score{"v":100} | CLSspeedTool.unscored\n')).toBe(true)
    expect(passed).toContain('3. 3rd parties (TBTspeedTool.unscored)\n')
    expect(passed).toContain('6. JavaScript execution time | speedTool.score{"v":93} | 0.6 s | speedTool.resourcesCount{"n":1} | speedTool.unscored\n')
    for (const failing of ['Render blocking', 'Improve image delivery', 'Reduce unused JavaScript', 'network payloads'])
      expect(passed).not.toContain(failing)
    expect(md).toContain(
      '### 🔸 speedTool.group.a11yColorContrast (speedTool.report.count{"n":1})\n\n#### 1. Background and foreground colors do not have a sufficient contrast ratio.\n' +
        'speedTool.score{"v":0} | speedTool.resourcesCount{"n":1}\n',
    )
    expect(md).toContain('### speedTool.report.manualTitle{"n":1}\n\n1. The page has a logical tab order\n\n')
    expect(md).toContain('### speedTool.report.naTitle{"n":1}\n1. Form elements have associated labels\n\n---\n\n')
    expect(md).not.toContain('ROUND_TRIP_TIME')
    expect(md).not.toContain('Network Requests')
    expect(md.endsWith('# 🖥️ speedTool.report.strategyReport{"name":"speedTool.desktop"}\n\nspeedTool.report.noReport\n\n---\n\n')).toBe(true)
    expect(md).not.toContain('### speedTool.desktop')
  })

  it('keeps the code of audit titles, written between backticks', () => {
    const md = psi_markdown_report({ url: 'https://shop.example.com/', reports: { mobile: reply() } }, now)
    expect(md).toContain('. `<html>` element has a `[lang]` attribute')
    expect(md).toContain('1. Document has a `<title>` element (')
  })

  it('writes the figures measured on this computer, unmeasured ones without a rating', () => {
    const local = { url: 'u', ttfb: 3.2, fcp: 248, lcp: 1392, cls: 0.046, inp: null, load: 1348.1, score: 'good', checked_at: 1 }
    const md = psi_markdown_report({ url: 'u', reports: {}, local }, now)
    expect(md).toContain(
      '## speedTool.report.localTitle\n\n' +
        '- **LCP** (Largest Contentful Paint): 1.39 s 🟢 speedTool.good\n' +
        '- **CLS** (Cumulative Layout Shift): 0.046 🟢 speedTool.good\n' +
        '- **INP** (Interaction to Next Paint): speedTool.notMeasured\n' +
        '- **FCP** (First Contentful Paint): 248 ms 🟢 speedTool.good\n' +
        '- **TTFB** (Time to First Byte): 3 ms 🟢 speedTool.good\n' +
        '- **Load** (Load Time): 1.35 s\n\nspeedTool.localHint\n\n---\n\n',
    )
    const webkit = psi_markdown_report({ url: 'u', reports: {}, local: { ...local, lcp: null, cls: null, score: 'unknown' } }, now)
    expect(webkit).toContain('- **LCP** (Largest Contentful Paint): —\n- **CLS** (Cumulative Layout Shift): —\n')
    expect(webkit).toContain('speedTool.noChromium')
  })

  it('says when a strategy has no field data', () => {
    const noField = { lighthouseResult: { categories: {}, audits: {} }, loadingExperience: { id: 'x' } }
    const md = psi_markdown_report({ url: 'u', reports: { desktop: noField } }, now)
    expect(md).toContain('## speedTool.report.cwvTitle\n\n### speedTool.desktop\nspeedTool.report.noFieldData\n\n**speedTool.report.ratingStandard**')
  })

  it('names the file after the address and the time in UTC', () => {
    expect(psi_report_file_name('https://example.com/a?b=c', new Date(Date.UTC(2024, 0, 2, 3, 4, 5)))).toBe(
      'pagespeed-https___example_com_a_b_c_2024-01-02-03-04-05.md',
    )
  })
})

describe('audit titles', () => {
  it('reads only what lies outside code spans as markup', () => {
    const cases: Array<[string, Array<[string, boolean]>]> = [
      ['`<html>` element does not have a `[lang]` attribute', [['<html>', true], [' element does not have a ', false], ['[lang]', true], [' attribute', false]]],
      ['Image elements have `[alt]` attributes', [['Image elements have ', false], ['[alt]', true], [' attributes', false]]],
      ['Avoid <b>enormous</b> payloads &amp; `document.write()`', [['Avoid enormous payloads & ', false], ['document.write()', true]]],
      ['An unclosed ` backtick <i>stays</i>', [['An unclosed ` backtick stays', false]]],
    ]
    for (const [title, pieces] of cases)
      expect(codePieces(title).map((p) => [p.text, p.code === true])).toEqual(pieces)
  })

  it('shows code in a title as code, as text', () => {
    const audit = structuredClone(fixture.lighthouseResult.audits['html-has-lang'])
    audit.title = '`<html>` element does not have a `[lang]` attribute'
    audit.score = 0
    const i18n = createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': en } as never, missingWarn: false })
    const wrapper = mount(SpeedAuditCard, { props: { audit, index: 0 }, global: { plugins: [i18n] } })
    const title = wrapper.find('.speed-audit__title')
    expect(title.text()).toBe('1. <html> element does not have a [lang] attribute')
    expect(title.findAll('code').map((c) => c.text())).toEqual(['<html>', '[lang]'])
    expect(title.find('html').exists()).toBe(false)
  })
})

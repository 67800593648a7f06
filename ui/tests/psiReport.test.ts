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
} from '../src/views/search-console/psiClient'
import { psi_markdown_report, psi_report_file_name, setPsiReportTranslator } from '../src/views/search-console/psiReport'

const tr = (key: string, values?: Record<string, unknown>) => (values ? `${key}${JSON.stringify(values)}` : key)

beforeEach(() => {
  setPsiTranslator(tr)
  setPsiReportTranslator(tr)
})

function reply(): PsiReply {
  return {
    lighthouseResult: {
      categories: {
        performance: {
          score: 0.895,
          auditRefs: [
            { id: 'largest-contentful-paint', weight: 25, group: 'metrics', acronym: 'LCP' },
            { id: 'render-blocking', weight: 3, group: 'metrics' },
            { id: 'bootup-time', weight: 2, group: 'diagnostics' },
            { id: 'dom-size', weight: 1, group: 'diagnostics' },
            { id: 'server-response', weight: 0, group: 'diagnostics' },
            { id: 'first-contentful-paint', weight: 10, group: 'metrics', acronym: 'FCP' },
            { id: 'screenshot', weight: 0, group: 'hidden' },
            { id: 'no-such-audit', weight: 5 },
          ],
        },
        accessibility: {
          score: 0.494,
          auditRefs: [
            { id: 'color-contrast', weight: 7, group: 'a11y-color-contrast' },
            { id: 'image-alt', weight: 10, group: 'a11y-names-labels' },
            { id: 'label', weight: 7, group: 'a11y-names-labels' },
            { id: 'custom-check', weight: 0, group: 'my-own-group' },
            { id: 'logical-tab-order', weight: 0 },
            { id: 'video-caption', weight: 10, group: 'a11y-audio-video' },
          ],
        },
      },
      audits: {
        'largest-contentful-paint': { title: 'Largest Contentful Paint', score: 0.4, numericValue: 4100, displayValue: '4.1 s' },
        'first-contentful-paint': { title: 'First Contentful Paint', score: 1, numericValue: 900 },
        'render-blocking': {
          title: 'Eliminate <code>render-blocking</code> resources',
          description: 'Inline critical CSS. [Learn more](https://developer.chrome.com/docs).',
          score: 0.3,
          metricSavings: { LCP: 300, FCP: 0 },
          details: { items: [{ url: 'https://example.com/a.css', wastedMs: 310.4, totalBytes: 20480 }, { type: 'table', items: [{ node: { selector: 'div > p' } }, { nothing: 1 }] }] },
        },
        'bootup-time': { title: 'Reduce JavaScript execution time', score: 0.5, displayValue: '0', details: { items: [] } },
        'dom-size': { title: 'Avoid an excessive DOM size', score: 0.2, displayValue: '1,200 elements' },
        'server-response': { title: 'Server responded quickly', score: 0.3 },
        screenshot: { title: 'Screenshot', score: null },
        'color-contrast': { title: 'Contrast is sufficient', score: 0, details: { items: [{ node: { selector: 'p.x', snippet: '<p class="x">' } }, { node: { snippet: '<p class="y">' } }] } },
        'image-alt': { title: 'Images have alt text', score: 1 },
        label: { title: 'Form elements have labels', score: 0.5 },
        'custom-check': { title: 'Custom', score: null, scoreDisplayMode: 'informative' },
        'logical-tab-order': { title: 'Logical tab order', scoreDisplayMode: 'manual', score: null },
        'video-caption': { title: 'Videos have captions', scoreDisplayMode: 'notApplicable', score: null },
        'total-blocking-time': { score: null },
        'cumulative-layout-shift': { score: 0.9, numericValue: 0.123 },
        'speed-index': { score: 0.5, numericValue: 950 },
      },
    },
    loadingExperience: {
      overall_category: 'AVERAGE',
      metrics: {
        CUMULATIVE_LAYOUT_SHIFT_SCORE: { percentile: 12, distributions: [{ proportion: 0.7 }, { proportion: 0.2 }, { proportion: 0.1 }] },
        FUTURE_METRIC_MS: { percentile: 5 },
        LARGEST_CONTENTFUL_PAINT_MS: { percentile: 2100, distributions: [{ proportion: 0.8 }] },
      },
    },
  }
}

describe('ratings', () => {
  it('rates scores, lab metrics and field metrics', () => {
    expect([0.895, 0.494, 0.5, null].map(psi_score_level)).toEqual(['good', 'poor', 'average', 'average'])
    const lab = psi_lab_metrics(reply().lighthouseResult.audits)
    expect(lab.map((m) => [m.short, m.text, m.level])).toEqual([
      ['FCP', '900 ms', 'good'],
      ['LCP', '4.1 s', 'poor'],
      ['TBT', 'speedTool.noData', 'average'],
      ['CLS', '0.12', 'average'],
      ['SI', '950 ms', 'good'],
    ])
    const field = psi_field_metrics(reply().loadingExperience)!
    expect(field.metrics.map((m) => [m.short, m.text, m.level, m.good, m.average, m.poor])).toEqual([
      ['LCP', '2.1 s', 'good', 80, 0, 0],
      ['CLS', '0.12', 'average', 70, 20, 10],
    ])
    expect([field.overallText, field.overallLevel]).toEqual(['speedTool.average', 'average'])
    expect(psi_field_metrics({})).toBeNull()
  })
})

describe('audit grouping', () => {
  it('splits the performance audits and groups the others', () => {
    const r = reply().lighthouseResult
    const split = psi_split_performance(r.categories.performance, r.audits)
    expect(split.insights.map((a) => [a.id, a.savedTotal])).toEqual([
      ['render-blocking', 300],
      ['largest-contentful-paint', 0],
    ])
    expect(split.diagnostics.map((a) => a.id)).toEqual(['bootup-time', 'dom-size'])
    expect(split.passed.map((a) => a.id)).toEqual(['server-response', 'first-contentful-paint'])

    const grouped = psi_group_category(r.categories.accessibility, r.audits)
    expect(grouped.groups.map((g) => [g.label, g.failed.map((a) => a.id), g.passed.map((a) => a.id)])).toEqual([
      ['speedTool.group.a11yColorContrast', ['color-contrast'], []],
      ['speedTool.group.a11yNamesLabels', ['label'], []],
      ['MY OWN GROUP', [], ['custom-check']],
    ])
    expect(grouped.passed.map((a) => a.id)).toEqual(['image-alt'])
    expect(grouped.manual.map((a) => a.id)).toEqual(['logical-tab-order'])
    expect(grouped.notApplicable.map((a) => a.id)).toEqual(['video-caption'])
    expect(psi_group_label('seo-crawl')).toBe('speedTool.group.seoCrawl')
  })

  it('lists the resources an audit names, with their savings, and its metric tags', () => {
    const r = reply().lighthouseResult
    const [insight] = psi_split_performance(r.categories.performance, r.audits).insights
    expect(psi_audit_resources(insight)).toEqual([
      { text: 'https://example.com/a.css', stats: 'speedTool.wastedMs{"v":310} | speedTool.totalBytes{"v":20}' },
      { text: 'div > p', stats: '' },
    ])
    expect(psi_metric_tags(insight)).toEqual({ metrics: ['LCP', 'FCP'], unscored: false })
    expect(psi_metric_tags({ id: 'x', weight: 0, acronym: 'TBT' })).toEqual({ metrics: ['TBT'], unscored: true })
  })
})

describe('Markdown report', () => {
  const now = new Date(2024, 5, 7, 9, 5)

  it('writes scores, field data and the audits of each strategy', () => {
    const md = psi_markdown_report({ url: 'https://example.com/', reports: { mobile: reply() } }, now)
    expect(md.startsWith(
      '# speedTool.report.title\n\n**speedTool.report.url**: https://example.com/\n**speedTool.report.time**: 2024/06/07 09:05\n\n---\n\n' +
        '## speedTool.report.scoreOverview\n\n### speedTool.mobile\n- **speedTool.cat.performance**: 90 🟢\n' +
        '- **speedTool.cat.accessibility**: 49 🔴\n---\n\n' +
        '## speedTool.report.cwvTitle\n\n### speedTool.mobile\n- **CLS** (Cumulative Layout Shift): 0.12 🟡 speedTool.needsImprovement\n' +
        '- **LCP** (Largest Contentful Paint): 2.1 s 🟢 speedTool.good\n**speedTool.report.ratingStandard**:\n',
    )).toBe(true)
    // The opportunity without a display value: its total saving, its resources and the positive savings.
    expect(md).toContain(
      '#### 1. Eliminate render-blocking resources\n' +
        'speedTool.report.savings{"v":300} | speedTool.report.resources{"n":2} | LCP: 300 ms | LCPFCP\n' +
        '\n**speedTool.report.note**：\nInline critical CSS. [Learn more](https://developer.chrome.com/docs).\n' +
        '\n**speedTool.report.resourcesTitle**：\n- https://example.com/a.css\n  speedTool.wastedMs{"v":310} | speedTool.totalBytes{"v":20}\n- div > p\n\n' +
        '#### 2. Largest Contentful Paint\n4.1 s | LCP\n\n\n',
    )
    // A display value of "0" is left out; passed lines with one part put it in parentheses.
    expect(md).toContain('#### 1. Reduce JavaScript execution time\nspeedTool.score{"v":50}\n\n')
    expect(md).toContain('### speedTool.report.passedTitle{"n":2}\n1. Server responded quickly | speedTool.score{"v":30} | speedTool.unscored\n2. First Contentful Paint | speedTool.score{"v":100} | FCP\n---\n\n')
    expect(md).toContain('### 🔸 speedTool.group.a11yColorContrast (speedTool.report.count{"n":1})\n\n#### 1. Contrast is sufficient\nspeedTool.score{"v":0} | speedTool.resourcesCount{"n":2}\n\n**speedTool.report.resourcesTitle**：\n- p.x\n\n\n')
    expect(md).toContain('### speedTool.report.manualTitle{"n":1}\n\n1. Logical tab order\n\n')
    expect(md).toContain('### speedTool.report.passedTitle{"n":1}\n1. Images have alt text (speedTool.score{"v":100})\n\n')
    expect(md).toContain('### speedTool.report.naTitle{"n":1}\n1. Videos have captions\n\n---\n\n')
    expect(md).not.toContain('MY OWN GROUP')
    expect(md).not.toContain('FUTURE_METRIC')
    expect(md.endsWith('# 🖥️ speedTool.report.strategyReport{"name":"speedTool.desktop"}\n\nspeedTool.report.noReport\n\n---\n\n')).toBe(true)
    expect(md).not.toContain('### speedTool.desktop')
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

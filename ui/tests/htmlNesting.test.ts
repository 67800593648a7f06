// Hostile nesting cut to the depth the browser keeps, and everyday pages left exactly as they are.
import { describe, expect, it } from 'vitest'
import { MAX_NESTING, capNesting, parseHtmlInSlices } from '../src/app/htmlNesting'
import { runSeoAuditorChecks } from '../src/views/page-analysis/seoAuditor'

const nested = (tag: string, n: number, inner: string) => `${`<${tag} class="x">`.repeat(n)}${inner}${`</${tag}>`.repeat(n)}`
const depthOf = (doc: Document) => {
  let deepest = 0
  const walk = (el: Element, d: number) => {
    deepest = Math.max(deepest, d)
    for (const child of el.children) walk(child, d + 1)
  }
  walk(doc.documentElement, 1)
  return deepest
}

describe('nesting cap', () => {
  it('leaves pages within the depth as they are', () => {
    const pages = [
      '<!DOCTYPE html><html><head><title>a < b</title><script>if (a<b) document.write("<div>")</script></head><body><p>one<p>two<ul><li>x<li>y</ul></body></html>',
      `<html><body>${nested('div', MAX_NESTING - 2, '<img src=/a.png><br/><a href="/deep">deep</a>')}<!-- <div> --></body></html>`,
      `<body>${'<p>para'.repeat(5000)}${'<li>item'.repeat(5000)}<input><textarea><div><div></textarea></body>`,
      'text without tags < > and a lone <',
    ]
    for (const page of pages) expect(capNesting(page)).toBe(page)
  })

  it('drops the tags below the depth and keeps their text and the page around them', () => {
    const page = `<!DOCTYPE html><html><head><meta property="og:title" content="Deep"><script type="application/ld+json">{"@type":"Thing"}</script></head><body>${nested('div', 20000, 'deep text')}<footer><a href="/after">after</a></footer></body></html>`
    const capped = capNesting(page)
    expect(capped.length).toBeLessThan(page.length)
    const doc = new DOMParser().parseFromString(capped, 'text/html')
    expect(depthOf(doc)).toBeLessThanOrEqual(MAX_NESTING + 3)
    expect(doc.body.textContent).toContain('deep text')
    expect(doc.querySelector('footer a')?.getAttribute('href')).toBe('/after')
    expect(doc.querySelector('meta[property="og:title"]')).not.toBeNull()
    // The page checks still read the head of such a page.
    const checks = runSeoAuditorChecks(page)
    expect(checks.length).toBeGreaterThan(0)
    expect(checks[0].status).not.toBe('info')
  })
  it('finds the end of a script where it is when text before it changes length in lower case', () => {
    // "İ" lower-cases to two code units: a position found in a lower-cased copy lands past the end.
    const page = `<body><p>${'İ'.repeat(40)}</p><script>let s = 1</SCRIPT>${nested('div', 30, 'x')}</body>`
    const doc = new DOMParser().parseFromString(capNesting(page, 10), 'text/html')
    expect(depthOf(doc)).toBeLessThanOrEqual(10 + 3)
    expect(doc.querySelector('script')?.textContent).toBe('let s = 1')
    expect(doc.body.textContent).toContain('x')
  })
})

describe('parse in slices', () => {
  const page = `<!DOCTYPE html><html lang="en"><head><title>a &amp; b</title><meta property="og:title" content="T"></head><body>${nested('div', MAX_NESTING + 40, '<p>deep</p>')}<script>if (a < b) x = "<div>"</script><img src="/i.png"></body></html>`
  const serial = (doc: Document | null) => doc?.documentElement.outerHTML

  it('gives the tree one parse of the capped page gives, and nothing once no longer wanted', async () => {
    expect(serial(await parseHtmlInSlices(page))).toBe(serial(new DOMParser().parseFromString(capNesting(page), 'text/html')))
    let pauses = 0
    const stopped = await parseHtmlInSlices(page, () => pauses === 0, async () => {
      pauses++
    })
    expect(stopped).toBeNull()
    expect(pauses).toBe(1)
  })
})

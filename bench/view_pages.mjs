// Pages the view benchmarks load in the real program, and the median they report.

// A page of about 1 MB shaped like a long article: a full head, then sections of text, links and images, one
// element per line, and an inline script.
export function articlePage() {
  const words = ['running', 'shoes', 'guide', 'best', 'trail', 'review', 'comfort', 'price', '跑鞋', '评测']
  let out = `<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>A long article</title>
<meta name="description" content="A page of about one megabyte.">
<meta property="og:title" content="A long article"><link rel="stylesheet" href="/site.css">
<script>window.dataLayer = window.dataLayer || []; function gtag(){ dataLayer.push(arguments) }</script>
</head><body><h1>A long article</h1>\n`
  for (let n = 0; out.length < 1 << 20; n += 1) {
    out += `<section id="s${n}"><h2>Section ${n}</h2>\n`
    for (let p = 0; p < 4; p += 1) {
      const text = Array.from({ length: 30 }, (_, w) => words[(n * 7 + p * 3 + w) % words.length]).join(' ')
      out += `<p class="para">${text} <a href="/post/${n * 4 + p}">related</a> <a href="https://other${p}.test/x?ref=${n}">source</a></p>\n`
    }
    out += `<img src="/img/${n}.png" alt="figure ${n}"></section>\n`
  }
  return `${out}</body></html>\n`
}

export function deepPage() {
  return `<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>Deep</title></head><body>${'<div>'.repeat(20000)}<a href="/deep">deep</a>${'</div>'.repeat(20000)}</body></html>\n`
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

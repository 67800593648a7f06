import { describe, expect, it } from 'vitest'
import { keptStyle } from '../src/app/safeHtml'

// The element filtering itself is DOMPurify's (its results in this test DOM are not a browser's);
// what is ours is which inline styles a post keeps.
describe('inline styles of remote HTML', () => {
  it.each([
    ['color: red; text-align: center; position: sticky', 'color: red; text-align: center;'],
    ['position:fixed; inset:0; z-index:9999; background-color:#fff', 'background-color: #fff;'],
    ['top: 0', null],
    ['margin-left: 2em; padding-top: 1px', 'margin-left: 2em; padding-top: 1px;'],
    ['margin-top: -2000px; color: blue', 'color: blue;'],
    ['background: url(x.png) fixed', null],
    // Written so that a text match misses them: escapes, custom properties, transforms.
    ['p\\osition:f\\ixed; top:0', null],
    ['--x: fixed; position: var(--x)', null],
    ['color: var(--c, red)', null],
    ['transform: translate(-100vw, -100vh); translate: 10px', null],
    // Margins and the first line's indent keep plain values without a minus sign: a function
    // may work one out, so none is kept (whatever this parser makes of it).
    ['margin-top: calc(-1 * 2000px); color: blue', 'color: blue;'],
    ['margin: min(-2000px, 0px) 0; padding: 1px', 'padding: 1px;'],
    ['margin-left: max(-5em, -10em)', null],
    ['margin-top: clamp(-100px, -50px, 0px)', null],
    ['margin-inline-start: calc(10px - 2000px)', null],
    ['margin-top: calc(1em + 2px)', null],
    ['margin: 0 auto', 'margin: 0px auto;'],
    ['margin: 1em 0 -3em', 'margin-top: 1em; margin-right: 0px; margin-left: 0px;'],
    ['text-indent: -9999px; font-weight: bold', 'font-weight: bold;'],
    ['text-indent: calc(-9999px)', null],
    ['text-indent: 2em', 'text-indent: 2em;'],
    // A length moves an inline element up or down by that much; the keywords stay.
    ['vertical-align: -3000px', null],
    ['vertical-align: 3000px', null],
    ['vertical-align: calc(100vh)', null],
    ['vertical-align: middle', 'vertical-align: middle;'],
    ['', null],
  ])('%j keeps %j', (style, kept) => expect(keptStyle(style)).toBe(kept))
})

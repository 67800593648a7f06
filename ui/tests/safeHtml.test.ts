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
    ['', null],
  ])('%j keeps %j', (style, kept) => expect(keptStyle(style)).toBe(kept))
})

import { describe, expect, it } from 'vitest'
import { keptStyle } from '../src/app/safeHtml'

// The element filtering itself is DOMPurify's (its results in this test DOM are not a browser's);
// what is ours is which inline styles a post keeps.
describe('inline styles of remote HTML', () => {
  it.each([
    ['color: red; text-align: center; position: sticky', 'color: red; text-align: center'],
    ['position:fixed; inset:0; z-index:9999; background:#fff', ' background:#fff'],
    ['top: 0', null],
    ['margin-left: 2em; padding-top: 1px', 'margin-left: 2em; padding-top: 1px'],
    ['background: url(x.png) fixed', null],
    ['', null],
  ])('%j keeps %j', (style, kept) => expect(keptStyle(style)).toBe(kept))
})

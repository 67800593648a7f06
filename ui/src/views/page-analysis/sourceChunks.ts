// The page source cut into pieces that can be highlighted one at a time, so that the source view
// only highlights what comes into sight: highlight.js over a whole 1 MB page, and the megabytes of
// markup it makes, froze the window for many seconds.

/** Pieces are cut once they reach about this many characters. */
export const CHUNK_TARGET = 8 * 1024
/** A piece with no place to cut safely (one huge script, say) is cut here anyway. */
export const CHUNK_HARD_LIMIT = 4 * CHUNK_TARGET
/**
 * A piece is also cut after this many tags: highlighting costs by the tag, and 16 KB of nothing
 * but nested tags took the highlighter over a second; the first frame that shows a highlighted
 * piece of 250 tags took the window about a tenth of a second.
 */
export const CHUNK_TAG_LIMIT = 120
/** Sources longer than this are shown as plain text, without highlighting. */
export const HIGHLIGHT_LIMIT = 2 * 1024 * 1024

const RAW_TEXT = /<(script|style|textarea|title)[\s>/]/iy
const LT = 0x3c

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff
}

/**
 * The source in pieces, joined back they are the source. A piece ends after a line end or, in a
 * long line, after a tag, outside tags, comments, and script and style text, so each one
 * highlights as it would within the whole page.
 */
export function splitSource(
  source: string,
  target = CHUNK_TARGET,
  hardLimit = CHUNK_HARD_LIMIT,
  tagLimit = CHUNK_TAG_LIMIT,
): string[] {
  const pieces: string[] = []
  let start = 0
  let i = 0
  let tags = 0
  const cut = (at: number) => {
    if (at > start) pieces.push(source.slice(start, at))
    start = at
    tags = 0
  }
  while (i < source.length) {
    if (i - start >= hardLimit) {
      // No safe place came: cut between two characters, never inside one.
      const at = isHighSurrogate(source.charCodeAt(i - 1)) ? i + 1 : i
      cut(at)
      i = at
      continue
    }
    if (source.charCodeAt(i) === LT) {
      let end: number
      if (source.startsWith('<!--', i)) {
        end = source.indexOf('-->', i + 4)
        end = end < 0 ? source.length : end + 3
      } else {
        end = tagEnd(source, i)
        RAW_TEXT.lastIndex = i
        const raw = RAW_TEXT.exec(source)
        if (raw) {
          const closing = new RegExp(`</${raw[1]}`, 'ig')
          closing.lastIndex = end
          const close = closing.exec(source)
          end = close === null ? source.length : tagEnd(source, close.index)
        }
      }
      // A long construct may pass the hard limit: it is cut inside on the next turns.
      i = Math.min(end, start + hardLimit)
      tags += 1
      // Pieces show as blocks: a line end is the better cut, a tag end the one for long lines.
      if (i === end && (i - start >= 2 * target || tags >= tagLimit)) cut(i)
      continue
    }
    // Text up to the next tag (or the hard limit): cut after its first line end that makes the
    // piece long enough. Searched, not walked: a megabyte walked by the character took a while.
    const lt = source.indexOf('<', i)
    const limit = Math.min(lt < 0 ? source.length : lt, start + hardLimit)
    const lineEnd = source.indexOf('\n', Math.max(i, start + target - 1))
    if (lineEnd >= 0 && lineEnd < limit) {
      i = lineEnd + 1
      cut(i)
    } else {
      i = limit
    }
  }
  cut(source.length)
  return pieces
}

// Just past the '>' closing the tag that opens at `at`; quoted attribute values may hold '>'.
function tagEnd(source: string, at: number): number {
  let quote = 0
  for (let i = at + 1; i < source.length; i += 1) {
    const c = source.charCodeAt(i)
    if (quote !== 0) {
      if (c === quote) quote = 0
    } else if ((c === 0x22 || c === 0x27) && source.charCodeAt(i - 1) === 0x3d) {
      quote = c
    } else if (c === 0x3e) {
      return i + 1
    }
  }
  return source.length
}

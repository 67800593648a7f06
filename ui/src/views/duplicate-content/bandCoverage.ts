// What a fingerprint distance finds. Pages are paired by comparing 64-bit fingerprints within
// buckets of four 16-bit bands: two fingerprints meet only when one band is identical. That is
// certain up to 3 differing bits (four bands cannot all hold one of them) and a chance beyond.

export const BANDS = 4
export const BAND_BITS = 16
/** Every pair this many bits apart or closer is found. */
export const CERTAIN_DISTANCE = BANDS - 1

function choose(n: number, k: number): number {
  if (k < 0 || k > n) return 0
  let result = 1
  for (let i = 1; i <= k; i++) result = (result * (n - k + i)) / i
  return result
}

/**
 * The share of pairs exactly `distance` bits apart (the bits spread at random) that share at
 * least one band and so are found: 1 up to 3 bits, about 0.58 at 6 and 0.17 at 10.
 */
export function bandCoverage(distance: number): number {
  const bits = BANDS * BAND_BITS
  let share = 0
  for (let k = 1; k <= BANDS; k++) share += (-1) ** (k + 1) * choose(BANDS, k) * (choose(bits - BAND_BITS * k, distance) / choose(bits, distance))
  return Math.min(1, Math.max(0, share))
}

// Small seeded random source: the same seed gives the same catalogue on every machine.
export function mulberry32(seed) {
  let a = (Number(seed) >>> 0) || 0x9e3779b9
  return function next() {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

export function pick(rand, list) {
  return list[Math.floor(rand() * list.length) % list.length]
}

export function intBetween(rand, lo, hi) {
  return lo + Math.floor(rand() * (hi - lo + 1))
}

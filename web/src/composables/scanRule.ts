// What tells a keyboard-wedge scanner's burst from a person's typing, read from the keys'
// own time stamps (the input's time, not the moment the page got round to the key, so a
// busy page does not stretch a burst).
//
// Measured: scanners type a key every 1 to 20 ms, and keep that pace to the Enter; a
// person's fastest runs are 30 ms a key and more (usually 80 to 200). The rule's line sits
// between the two with room on both sides, and it looks at the run as a whole: one late
// key (a machine that stalled for a moment) does not break a burst, and one quick pair of
// keys (two fingers landing together) does not make a person's typing a scan.

export const SCAN_BURST = Object.freeze({
  /** The fewest characters before the Enter. */
  minLength: 3,
  /** The median of the run's gaps (between its keys, and from the last one to the Enter). */
  maxMedianGapMs: 25,
  /** The widest single gap that still joins two keys of one run. */
  maxGapMs: 100,
})

/** Whether a key at `next` still belongs to the run whose last key came at `previous`. */
export function joinsRun(previous: number, next: number): boolean {
  return next - previous <= SCAN_BURST.maxGapMs
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = sorted.length >> 1
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2
}

/** Whether characters typed at `keyTimes`, then an Enter at `enterAt`, are a scanner's burst. */
export function isScanBurst(keyTimes: readonly number[], enterAt: number): boolean {
  if (keyTimes.length < SCAN_BURST.minLength) return false
  const times = [...keyTimes, enterAt]
  const gaps = times.slice(1).map((at, i) => at - times[i]!)
  if (gaps.some((gap) => gap > SCAN_BURST.maxGapMs)) return false
  return median(gaps) <= SCAN_BURST.maxMedianGapMs
}

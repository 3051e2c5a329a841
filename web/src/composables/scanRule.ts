// What tells a keyboard-wedge scanner's burst from a person's typing, read from the keys'
// own time stamps (the input's time, not the moment the page got round to the key, so a
// busy page does not stretch a burst).
//
// Measured: scanners type a key every 1 to 20 ms and keep that pace to the Enter, apart
// from a rare late key (a device or a machine that stalled for a moment, up to about
// 100 ms). A person's runs are 30 ms a key and slower on the whole (usually 80 to 200),
// yet two or three keys of one run may land 10 to 20 ms apart (fingers rolling over the
// keys). So the rule looks at the run as a whole, twice: most of its gaps are at a
// scanner's pace (the median), and so is the run itself (the mean, which a person's
// slower keys raise however quick the pairs between them). One late key moves neither
// far enough to break a burst of a usual code's length.

export const SCAN_BURST = Object.freeze({
  /** The fewest characters before the Enter. */
  minLength: 3,
  /** The slowest key of a scanner's own pace: the median of the run's gaps (between its keys, and to the Enter). */
  maxMedianGapMs: 20,
  /** The mean of the run's gaps: between a scanner's slowest pace and a person's fastest runs. */
  maxMeanGapMs: 25,
  /** The widest single gap that still joins two keys of one run. */
  maxGapMs: 100,
})

/** Whether a key at `next` still belongs to the run whose last key came at `previous`. */
export function joinsRun(previous: number, next: number): boolean {
  return next - previous <= SCAN_BURST.maxGapMs
}

/** Whether a key at `next` follows the one at `previous` at a scanner's pace. */
export function atScannerPace(previous: number, next: number): boolean {
  return next - previous <= SCAN_BURST.maxMedianGapMs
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
  const mean = gaps.reduce((sum, gap) => sum + gap, 0) / gaps.length
  return median(gaps) <= SCAN_BURST.maxMedianGapMs && mean <= SCAN_BURST.maxMeanGapMs
}

// Progress as the dialogs show it.

/** done / total as a whole percentage (halves upward), 0 to 100; 0 when there is no total. */
export function percentOf(done: number, total: number): number {
  const d = Number(done)
  const t = Number(total)
  if (!(t > 0) || !Number.isFinite(d)) return 0
  const value = Math.floor((d / t) * 100 + 0.5)
  return Math.min(100, Math.max(0, value))
}

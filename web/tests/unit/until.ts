// Waits for a state: the check is retried until it holds. The bound only ends a wait for a
// state that never comes; a machine busy with other builds can take many seconds to reach one.
import { vi } from 'vitest'

const HANG_BOUND_MS = 120_000

export function until<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: HANG_BOUND_MS, interval: 20 })
}

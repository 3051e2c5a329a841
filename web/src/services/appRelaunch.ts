// One restart per page life: the update and reset paths each ask for a restart, and a
// second request while the first is under way would start the program twice.
import { hostRelaunch } from './hostBridge'

let pending: Promise<void> | null = null

/** Asks the host to restart the program, unless this page has already asked. */
export function requestRelaunch(): Promise<void> {
  if (pending) return pending
  const attempt = hostRelaunch().catch((error: unknown) => {
    // A refused restart may be asked for again.
    if (pending === attempt) pending = null
    throw error
  })
  pending = attempt
  return attempt
}

/** For tests: forget an earlier request. */
export function resetRelaunchGuard(): void {
  pending = null
}

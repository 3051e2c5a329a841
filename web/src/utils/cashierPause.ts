// Background work that stands back while the cashier types or clicks. A whole catalogue's
// download keeps the machine busy for seconds; a scan drawn meanwhile came two or three
// times later than on a quiet till, so the download waits for a pause in the cashier's keys.

/** How long after the cashier's last key or click the machine is theirs. */
export const CASHIER_PAUSE_MS = 250
/**
 * The longest a wait lasts: a busy till (a scan every 200 ms for minutes) never pauses,
 * and its reload must still go on, one step per ceiling.
 */
export const CASHIER_PAUSE_CEILING_MS = 2000

let lastInput = Number.NEGATIVE_INFINITY

function noteInput(): void {
  lastInput = performance.now()
}

if (typeof window !== 'undefined') {
  for (const type of ['keydown', 'pointerdown'])
    window.addEventListener(type, noteInput, { capture: true, passive: true })
}

/**
 * Resolves once CASHIER_PAUSE_MS have passed since the cashier's last key or click, or
 * CASHIER_PAUSE_CEILING_MS after the call, whichever comes first.
 */
export async function cashierPause(): Promise<void> {
  const latest = performance.now() + CASHIER_PAUSE_CEILING_MS
  for (;;) {
    const now = performance.now()
    const wait = Math.min(lastInput + CASHIER_PAUSE_MS, latest) - now
    if (wait <= 0) return
    await new Promise((resolve) => setTimeout(resolve, wait))
  }
}

// What the page has decided, read from its own stores, for waits that need to know that
// something will not come (a dialog the page opens only on a condition it checks later
// than the screen shows). The stores are read through the page's probe for tests
// (window.__tilloraProbe, src/testing/pageProbe.ts), there once the app has mounted.
import type { Page } from 'playwright-core'
import type { PageProbe } from '@/testing/pageProbe'

/**
 * The opening-balance question of the sales screen: "asked" while its dialog shows,
 * "open" once the unlocked user has an open shift (the page then never asks), else
 * "pending" (the screen's check has not answered yet, or no user is unlocked).
 */
export type ShiftQuestion = 'asked' | 'open' | 'pending'

export function shiftQuestion(page: Page): Promise<ShiftQuestion> {
  return page.evaluate(async () => {
    const dialog = document.querySelector<HTMLElement>('#openingBalanceModal, [role="dialog"][aria-label="Enter Opening Balance"]')
    if (dialog?.checkVisibility()) return 'asked'
    const probe: PageProbe | undefined = window.__tilloraProbe
    const auth = probe?.auth
    if (!probe || !auth?.getStoreD || !auth.getUser) return 'pending'
    return (await probe.tillPaymentSummary.hasOpenShift(auth.getStoreD.id, auth.getUser.id)) ? 'open' : 'pending'
  })
}

/**
 * Ends the debounce wait of the sales screen's typing search now: a search still waiting
 * runs and is waited for; one the page dropped stays dropped.
 */
export async function runPendingSearch(page: Page): Promise<void> {
  await page.evaluate(() => window.__tilloraProbe?.tillProducts.runPendingSearch())
  await page.waitForFunction(() => window.__tilloraProbe?.tillProducts.isSearching === false)
}

/**
 * Waits until the page's background synchronisation is at rest: the run the page starts
 * as it loads has begun (its periodic timer is set) and no run is under way, so nothing
 * uploads the queues behind a test's back until the next period, half an hour away.
 */
export async function backgroundSyncEnded(page: Page): Promise<void> {
  await page.waitForFunction(
    () => {
      const sync = window.__tilloraProbe?.offlineSync
      return !!sync && sync.periodicRunSet && !sync.isFetching
    },
    undefined,
    { timeout: 60_000 },
  )
}

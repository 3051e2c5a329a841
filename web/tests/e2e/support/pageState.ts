// What the page has decided, read from its own stores, for waits that need to know that
// something will not come (a dialog the page opens only on a condition it checks later
// than the screen shows). Pinia is reached through the app the page mounted on #app.
import type { Page } from 'playwright-core'

/** A store of the page by its id, or undefined before the app has mounted. */
type PageStore = (id: string) => Record<string, any> | undefined

declare global {
  interface Window { __pageStore__: PageStore }
}

/** Every page of a test profile gets window.__pageStore__ before its own scripts. */
export function installPageStoreLookup(): void {
  window.__pageStore__ = (id) => {
    const app = (document.getElementById('app') as unknown as { __vue_app__?: { config: { globalProperties: Record<string, any> } } } | null)?.__vue_app__
    return app?.config.globalProperties.$pinia?._s.get(id)
  }
}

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
    const auth = window.__pageStore__('auth')
    const summary = window.__pageStore__('tillPaymentSummary')
    if (!auth?.getStoreD || !auth.getUser || !summary) return 'pending'
    return (await summary.findOpenShift(auth.getStoreD.id, auth.getUser.id)) ? 'open' : 'pending'
  })
}

/**
 * Ends the debounce wait of the sales screen's typing search now: a search still waiting
 * runs and is waited for; one the page dropped stays dropped.
 */
export async function runPendingSearch(page: Page): Promise<void> {
  await page.evaluate(() => window.__pageStore__('tillProducts')?.debouncedSearch?.flush())
  await page.waitForFunction(() => window.__pageStore__('tillProducts')?.isSearching === false)
}

/**
 * Waits until the page's background synchronisation is at rest: the run the page starts
 * as it loads has begun (its periodic timer is set) and no run is under way, so nothing
 * uploads the queues behind a test's back until the next period, half an hour away.
 */
export async function backgroundSyncEnded(page: Page): Promise<void> {
  await page.waitForFunction(
    () => {
      const sync = window.__pageStore__('offlineSync')
      return !!sync && sync.fetchInterval !== null && sync.isFetching === false
    },
    undefined,
    { timeout: 60_000 },
  )
}

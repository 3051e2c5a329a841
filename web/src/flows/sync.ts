// The screens' synchronisation: the user's sync with its progress dialog (on the sales
// screen with the grid refreshed after it, on the lock screen under the page's loader), the
// structure sync from the menu, and the sales screen's life: its start-up loads, then the
// search table checked every half hour until it leaves.
import { tillErrorDialog, tillSuccessDialog } from '@/services/tillAlerts'
import { useAuthStore } from '@/stores/auth'
import { holdInvoicesStore, useCartStore } from '@/stores/cart'
import { useLoaderStore } from '@/stores/loader'
import { useOfflineSyncStore, type SyncCounts } from '@/stores/offlineSync'
import { productsStore } from '@/stores/offlineSync/catalogue'
import type { SyncCallbacks, SyncMode } from '@/stores/offlineSync/session'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { usePaymentStore } from '@/stores/payment'
import { useShiftStore } from '@/stores/shift'
import { useTillProductsStore } from '@/stores/tillProducts'
import { deletedCartStore, offlineBalanceStore, offlineInvoicesStore } from '@/services/db'
import { logError, logInfo, logWarning } from '@/utils/log'

/** The progress dialog a sync reports to (the screen's SyncProgress). */
interface SyncDialog {
  showSyncModal(): void
  startSync(): void
  updateProgress(text: string, done: number, total: number): void
  setSyncCounts(counts: SyncCounts): void
  endSync(): void
}

// The run reports straight to the dialog. Without one it still gets callbacks (that do
// nothing): a run given callbacks leaves the page's loader alone, as the screen's runs do.
function progressTo(dialog: SyncDialog | null): SyncCallbacks {
  if (!dialog) return { onProgress: () => {}, onSyncCounts: () => {} }
  return { onProgress: dialog.updateProgress, onSyncCounts: dialog.setSyncCounts }
}

/**
 * One run reported to the progress dialog, then `after` (what the screen does once the run
 * has ended); a failure is logged under `failed`, and the dialog closes whatever happened.
 */
async function runWithDialog(
  mode: SyncMode,
  dialog: SyncDialog | null,
  failed: string,
  after?: () => Promise<void>,
): Promise<void> {
  try {
    dialog?.showSyncModal()
    dialog?.startSync()
    await useOfflineSyncStore().syncOfflineOnlineData(mode, progressTo(dialog))
    if (after) await after()
  } catch (error) {
    logError(failed, error)
  } finally {
    dialog?.endSync()
  }
}

/** The grid afresh after a sync: no search text, the pending orders, the selected category. */
async function refreshGrid(): Promise<void> {
  const products = useTillProductsStore()
  try {
    products.needle = ''
    await products.loadOfflineUnpaidInvoices()
    await products.handleCategoryClick(products.selectedCategory)
    logInfo('Products refreshed after sync')
  } catch (error) {
    logError('Error refreshing products after sync:', error)
  }
}

/** Alt+S, the sync icon and the opening dialog's sync: a whole run, then the grid afresh. */
export async function handleSync(mode: SyncMode, dialog: SyncDialog | null): Promise<void> {
  useTillProductsStore().clearSearchField()
  await runWithDialog(mode, dialog, 'Error during sync:', refreshGrid)
}

/** The lock screen's run, at its start and from its sync icon: the page's loader covers a user-asked one. */
export async function lockScreenSync(mode: 'syncNow' | 'periodic', dialog: SyncDialog | null): Promise<void> {
  logInfo('Syncing ...', mode)
  const loader = useLoaderStore()
  if (mode === 'syncNow') loader.showLoader()
  try {
    await runWithDialog(mode, dialog, 'Error syncing users:')
  } finally {
    loader.hideLoader()
  }
}

async function loadChipCategories(): Promise<void> {
  try {
    await useTillProductsStore().loadCategories()
  } catch (error) {
    logError('Error loading categories in Till component:', error)
  }
}

/** A step of the structure sync: a failure is logged and the next step runs. */
async function step(label: string, run: () => Promise<unknown>): Promise<void> {
  try {
    await run()
  } catch (error) {
    logError(label, error)
  }
}

/** The menu's "Sync Structure Data": banks, categories, customers, users and print settings, online only. */
export async function handleSyncStrc(): Promise<void> {
  useTillProductsStore().clearSearchField()
  const status = useOnlineStatusStore()
  status.initializeOnlineStatus()
  if (!status.online) {
    void tillErrorDialog('No Internet!', 'Cannot sync structure data while offline.')
    return
  }
  const loader = useLoaderStore()
  const sync = useOfflineSyncStore()
  const auth = useAuthStore()
  const payment = usePaymentStore()
  loader.showLoader()
  await step('Error syncing banks:', () => sync.storeTransferPOSAccounts())
  await step('Error syncing categories:', () => sync.fetchProductCategories())
  await step('Error syncing customers:', () => sync.loadStoreCustomers())
  await step('Error syncing users:', () => auth.loadUsers())
  const tillID = auth.getTillD?.id
  if (tillID !== undefined && tillID !== null && tillID !== '') {
    await step('Error syncing print settings:', () => auth.refreshTillData(tillID))
  }
  await step('Error reloading banks:', () => payment.loadSavedBanks())
  await loadChipCategories()
  await step('Error reloading customers:', () => payment.loadSavedCustomers())
  loader.hideLoader()
  void tillSuccessDialog('Synced!', 'Structure data synced successfully.')
}

/** The screen's local stores opened before it mounts; a failure is logged. */
export function openScreenStores(): void {
  Promise.all([productsStore, holdInvoicesStore, offlineBalanceStore, offlineInvoicesStore, deletedCartStore].map((s) => s.ready())).catch(
    (error) => logError('Error initializing LocalForage stores:', error),
  )
}

/** The search table checked as the screen starts; one that fails the check is filled again. */
async function checkSearchDatabase(): Promise<void> {
  const sync = useOfflineSyncStore()
  try {
    if (await sync.verifyDatabaseHealth()) {
      logInfo('Product database verification passed')
      return
    }
    logWarning('Product database verification failed, attempting to initialize')
    try {
      await sync.initializeProductsDB()
    } catch (error) {
      logError('Failed to initialize product database:', error)
    }
  } catch (error) {
    logError('Error during database health verification:', error)
    try {
      await sync.initializeProductsDB()
    } catch (initError) {
      logError('Failed to initialize product database:', initError)
    }
  }
}

/** How often the search table is checked while the sales screen is shown. */
export const HEALTH_CHECK_INTERVAL_MS = 1_800_000

/** The half-hourly check of the search table while the screen shows; a failing one is rebuilt. */
async function periodicHealthCheck(): Promise<void> {
  logInfo('Running periodic database health check')
  const sync = useOfflineSyncStore()
  try {
    if (await sync.verifyDatabaseHealth()) {
      logInfo('Periodic database health check passed')
    } else {
      logWarning('Periodic database health check failed, attempting repair')
      await sync.initializeProductsDB(true)
    }
  } catch (error) {
    logError('Error during periodic database health check:', error)
  }
}

/**
 * What the screen loads as it mounts: the opening dialog when no shift is open, the offline
 * data and the search table, then the field's focus, the held carts, the customers, banks and chips, and a dedicated cashier's unpaid
 * orders. Stops between the steps once `gone` says the screen has left.
 */
async function startScreen(gone: () => boolean): Promise<void> {
  const sync = useOfflineSyncStore()
  const products = useTillProductsStore()
  const payment = usePaymentStore()
  void useShiftStore().checkOpenShift()
  await sync.initializeOfflineSync()
  await checkSearchDatabase()
  if (gone()) return
  products.focusSearchInput()
  void useCartStore().loadHoldInvoices()
  await payment.loadSavedCustomers()
  sync.storeTransferPOSAccounts().catch((error) => logError('Error syncing banks:', error))
  await payment.loadSavedBanks()
  await loadChipCategories()
  if (products.isDedicatedCashier) {
    logInfo('Loading unpaid invoices on mount')
    try {
      await products.loadOfflineUnpaidInvoices()
    } catch (error) {
      logError('Error loading unpaid invoices on mount:', error)
    }
  }
}

/**
 * The sales screen's life: `start` as it mounts runs the start-up loads, then checks the
 * search table every half hour; `end` as it unmounts stops both (a start still loading
 * stops between its steps and sets no timer).
 */
export function screenLife(): { start(): Promise<void>; end(): void } {
  let ended = false
  let healthTimer: ReturnType<typeof setInterval> | null = null
  return {
    async start() {
      await startScreen(() => ended)
      if (ended) return
      healthTimer = setInterval(() => void periodicHealthCheck(), HEALTH_CHECK_INTERVAL_MS)
    },
    end() {
      ended = true
      if (healthTimer) {
        logInfo('Clearing database health check interval')
        clearInterval(healthTimer)
        healthTimer = null
      }
    },
  }
}

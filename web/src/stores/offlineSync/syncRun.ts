// One synchronisation run: pending orders, the product update and the categories, then
// the three upload passes with the users reload and the till refresh, all at once.
import { storeRules } from '@/records/till'
import type { LocalTillEntry } from '@/records/till'
import { useAuthStore } from '@/stores/auth'
import { useLoaderStore } from '@/stores/loader'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import type { OfflineSyncContext, SyncCallbacks, SyncMode } from './context'
import { SyncReport, showReport } from './dialogs'
import { answerBody, describeError, errorText } from './errors'
import { readQueue } from './uploadQueues'

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== ''
}

async function countOf(read: Promise<unknown[]>): Promise<number> {
  try {
    return (await read).length
  } catch {
    return 0
  }
}

/**
 * The run. Whatever it cannot do for lack of a till, a store or a user it skips; it
 * waits for every task it started, so `isFetching` stays set until the uploads have
 * ended and no second run sends the same records meanwhile. In mode "syncNow" it ends
 * with one dialog that says what happened: "Synchronized!" only when every step
 * succeeded, else every step's warning or error together.
 */
export function syncOfflineOnlineData(
  ctx: OfflineSyncContext,
  mode: SyncMode,
  callbacks: SyncCallbacks = {},
): Promise<void> {
  const runs = runsOf(ctx)
  if (ctx.isFetching) {
    // "Sync Now" while a background run is under way: one more run once it has ended, so
    // that the cashier's request is done and answered rather than dropped.
    if (mode !== 'syncNow' || !runs.current) return Promise.resolve()
    runs.next ??= runs.current.then(() => {
      runs.next = null
      return syncOfflineOnlineData(ctx, mode, callbacks)
    })
    return runs.next
  }
  const run = oneRun(ctx, mode, callbacks)
  runs.current = run
  const ended = () => {
    if (runs.current === run) runs.current = null
  }
  run.then(ended, ended)
  return run
}

interface Runs {
  current: Promise<void> | null
  next: Promise<void> | null
}
const runsByStore = new WeakMap<OfflineSyncContext, Runs>()

function runsOf(ctx: OfflineSyncContext): Runs {
  let runs = runsByStore.get(ctx)
  if (!runs) runsByStore.set(ctx, (runs = { current: null, next: null }))
  return runs
}

async function oneRun(ctx: OfflineSyncContext, mode: SyncMode, callbacks: SyncCallbacks): Promise<void> {
  const { onProgress, onSyncCounts } = callbacks
  const withCallbacks = onProgress !== undefined || onSyncCounts !== undefined
  const loader = useLoaderStore()
  const showed = mode === 'syncNow' && !withCallbacks && !loader.isLoading
  if (showed) loader.showLoader()
  ctx.isFetching = true
  const report = new SyncReport()
  try {
    const status = useOnlineStatusStore()
    status.initializeOnlineStatus()
    if (!status.online) {
      if (mode === 'syncNow') ctx.swalError('Synchronization failed', 'No Internet, Will Sync Later When Internet is Back!')
      return
    }
    const auth = useAuthStore()
    const store = auth.activeStoreD
    const user = auth.userD

    // Pending orders, for the cashier of a dedicated-cashier store.
    const roles = Array.isArray(user?.roles) ? (user?.roles as unknown[]) : []
    if (store && user && storeRules(store).dedicatedCashier && (roles.includes('cashier') || roles.includes('both'))) {
      try {
        await ctx.fetchUnpaidInvoices(mode, onProgress)
      } catch (error) {
        console.error('Error fetching unpaid invoices during sync:', describeError(error))
        report.add({ kind: 'warning', title: 'Unpaid invoices not updated', askedOnly: true, text: errorText(error) })
      }
    }

    let till: LocalTillEntry | null = null
    try {
      till = await auth.getTillDataFromLocalForage()
    } catch (error) {
      console.error('Error reading the till during sync:', describeError(error))
    }
    const [invoices, balance, deletedCarts] = await Promise.all([
      countOf(readQueue('invoice')),
      countOf(readQueue('balance')),
      countOf(readQueue('deletedCart')),
    ])
    onSyncCounts?.({ invoices, balance, deletedCarts, till: till ? 1 : 0 })

    const canFetch = till !== null && store !== null && store !== undefined
    onProgress?.('Fetching updated products...', 0, 100)
    if (canFetch) {
      try {
        await ctx.fetchUpdatedStocks(mode, onProgress, till)
      } catch (error) {
        console.error('Error fetching updated stocks during sync:', describeError(error))
        report.add({ kind: 'warning', title: 'Products not updated', askedOnly: true, text: errorText(error) })
      }
    } else {
      console.log('Product update skipped: no till or store on this device yet')
    }

    onProgress?.('Fetching product categories...', 0, 100)
    if (canFetch) {
      try {
        await ctx.fetchProductCategories(mode, onProgress)
        console.log('Product categories fetched successfully!')
      } catch (error) {
        console.error('Error fetching categories during sync:', describeError(error))
        report.add({ kind: 'warning', title: 'Categories not updated', askedOnly: true, text: errorText(error) })
      }
    } else {
      console.log('Categories skipped: no till or store on this device yet')
    }

    const tillId = till ? (present(till.id) ? till.id : till.tillD?.id) : undefined
    const tasks: Array<Promise<unknown>> = [
      ctx.syncOfflineBalance(mode, onProgress, report),
      ctx.syncOfflineInvoices(mode, onProgress, report),
      ctx.syncOfflineDeletedCart(mode, onProgress, report),
      store ? auth.loadUsers() : Promise.resolve(true),
      present(tillId) && user ? auth.refreshTillData(tillId as string | number) : Promise.resolve(),
    ]
    const [, , , users, tillRefresh] = await Promise.allSettled(tasks)
    if (users.status === 'rejected' || users.value === false) {
      report.add({
        kind: 'warning',
        title: 'Users not reloaded',
        askedOnly: true,
        text: users.status === 'rejected' ? errorText(users.reason) : 'The users could not be reloaded.',
      })
    }
    if (tillRefresh.status === 'rejected') {
      report.add({ kind: 'warning', title: 'Till data not refreshed', askedOnly: true, text: errorText(tillRefresh.reason) })
    }

    const shown = showReport(ctx, mode === 'syncNow' ? report : report.forPeriodicRun())
    if (!shown && mode === 'syncNow') ctx.swalSuccess('Synchronized!', 'Uploaded/Downloaded', false)
  } catch (error) {
    console.error('Error syncing offline data:', describeError(error))
    const body = answerBody(error)
    console.error('Fetch updated data error:', mode, typeof body === 'string' ? body : describeError(error))
    if (mode === 'syncNow') ctx.swalError('Could Not Sync!', errorText(error))
  } finally {
    ctx.isFetching = false
    if (showed) loader.hideLoader()
  }
}

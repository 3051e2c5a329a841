// One synchronisation run: pending orders, the product update and the categories, then
// the three upload passes with the users reload and the till refresh, all at once.
import { markRaw, ref, shallowRef } from 'vue'
import { storeRules } from '@/records/till'
import type { LocalTillEntry } from '@/records/till'
import { useLoaderStore } from '@/stores/loader'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { SyncReport, showReport, type SyncDialogs } from './dialogs'
import { answerBody, errorText } from '@/services/errors'
import { fetchUpdatedStocks } from './incrementalUpdate'
import { fetchProductCategories, fetchUnpaidInvoices, type ReferenceData } from './referenceData'
import type { SearchDbHandle } from './searchIndex'
import type { SyncCallbacks, SyncMode, SyncProgress, TillSession } from './session'
import { readQueue, runUploadPass, type UploadQueues } from './uploadQueues'
import type { KeptDeposits } from './keptDeposits'
import { describeError, logError, logInfo } from '@/utils/log'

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
 * What a run works on: the offline data's parts it calls in turn, the dialogs it ends with
 * (the store's, so that a page or a test can replace them) and who is at the till.
 */
interface RunParts {
  runs: SyncRuns
  search: SearchDbHandle
  queues: UploadQueues
  kept: KeptDeposits
  reference: ReferenceData
  dialogs: SyncDialogs
  session: TillSession
}

/**
 * The run. Whatever it cannot do for lack of a till, a store or a user it skips; it
 * waits for every task it started, so `isFetching` stays set until the uploads have
 * ended and no second run sends the same records meanwhile. In mode "syncNow" it ends
 * with one dialog that says what happened: "Synchronized!" only when every step
 * succeeded, else every step's warning or error together.
 */
export function syncOfflineOnlineData(parts: RunParts, mode: SyncMode, callbacks: SyncCallbacks = {}): Promise<void> {
  const { runs } = parts
  if (runs.isFetching.value) {
    // "Sync Now" while a background run is under way: one more run once it has ended, so
    // that the cashier's request is done and answered rather than dropped.
    if (mode !== 'syncNow' || !runs.current) return Promise.resolve()
    runs.next ??= runs.current.then(() => {
      runs.next = null
      return syncOfflineOnlineData(parts, mode, callbacks)
    })
    return runs.next
  }
  const run = oneRun(parts, mode, callbacks)
  runs.current = run
  const ended = () => {
    if (runs.current === run) runs.current = null
  }
  run.then(ended, ended)
  return run
}

type Timer = ReturnType<typeof setInterval>

/**
 * The runs' own state: the flag of a run under way, the run itself and the one asked for
 * behind it, and the timer of the periodic runs.
 */
export class SyncRuns {
  readonly isFetching = ref(false)
  readonly fetchInterval = shallowRef<Timer | null>(null)
  readonly FETCH_INTERVAL_MS = ref(1_800_000)
  current: Promise<void> | null = null
  next: Promise<void> | null = null

  /** A run now, then one every FETCH_INTERVAL_MS. */
  startPeriodic(run: () => void): void {
    run()
    this.stopPeriodic()
    const timer = setInterval(run, this.FETCH_INTERVAL_MS.value)
    // Timer handles are objects under Node; they must not be made reactive.
    this.fetchInterval.value = typeof timer === 'object' && timer !== null ? markRaw(timer) : timer
  }

  stopPeriodic(): void {
    if (this.fetchInterval.value) clearInterval(this.fetchInterval.value)
    this.fetchInterval.value = null
  }
}

/** What the steps of one run share. */
interface Run {
  parts: RunParts
  mode: SyncMode
  onProgress?: SyncProgress
  report: SyncReport
  /** The store and the user as the run began. */
  store: TillSession['activeStoreD']
  user: TillSession['userD']
}

async function oneRun(parts: RunParts, mode: SyncMode, callbacks: SyncCallbacks): Promise<void> {
  const { runs, dialogs, session } = parts
  const { onProgress, onSyncCounts } = callbacks
  const withCallbacks = onProgress !== undefined || onSyncCounts !== undefined
  const loader = useLoaderStore()
  const showed = mode === 'syncNow' && !withCallbacks && !loader.isLoading
  if (showed) loader.showLoader()
  runs.isFetching.value = true
  const report = new SyncReport()
  try {
    const status = useOnlineStatusStore()
    status.initializeOnlineStatus()
    if (!status.online) {
      if (mode === 'syncNow') dialogs.swalError('Synchronization failed', 'No Internet, Will Sync Later When Internet is Back!')
      return
    }
    const run: Run = { parts, mode, onProgress, report, store: session.activeStoreD, user: session.userD }
    await pendingOrders(run)
    const till = await readTill(session)
    onSyncCounts?.({ ...(await queueCounts()), till: till ? 1 : 0 })
    await downloads(run, till)
    await uploadsAndReloads(run, till)
    const shown = showReport(dialogs, mode === 'syncNow' ? report : report.forPeriodicRun())
    if (!shown && mode === 'syncNow') dialogs.swalSuccess('Synchronized!', 'Uploaded/Downloaded', false)
  } catch (error) {
    logError('Error syncing offline data:', error)
    const body = answerBody(error)
    logError('Fetch updated data error:', `${mode}: ${typeof body === 'string' ? body : describeError(error)}`)
    if (mode === 'syncNow') dialogs.swalError('Could Not Sync!', errorText(error))
  } finally {
    runs.isFetching.value = false
    if (showed) loader.hideLoader()
  }
}

/** Pending orders, for the cashier of a dedicated-cashier store. */
async function pendingOrders({ parts, mode, onProgress, report, store, user }: Run): Promise<void> {
  const roles = Array.isArray(user?.roles) ? (user?.roles as unknown[]) : []
  if (!store || !user || !storeRules(store).dedicatedCashier || !(roles.includes('cashier') || roles.includes('both'))) return
  const { dialogs, session } = parts
  try {
    await fetchUnpaidInvoices(dialogs, { storeID: session.activeStoreD?.id, userID: session.userD?.id }, mode, onProgress)
  } catch (error) {
    logError('Error fetching unpaid invoices during sync:', error)
    report.add({ kind: 'warning', title: 'Unpaid invoices not updated', askedOnly: true, text: errorText(error) })
  }
}

async function readTill(session: TillSession): Promise<LocalTillEntry | null> {
  try {
    return await session.getTillDataFromLocalForage()
  } catch (error) {
    logError('Error reading the till during sync:', error)
    return null
  }
}

async function queueCounts(): Promise<{ invoices: number; balance: number; deletedCarts: number }> {
  const [invoices, balance, deletedCarts] = await Promise.all([
    countOf(readQueue('invoice')),
    countOf(readQueue('balance')),
    countOf(readQueue('deletedCart')),
  ])
  return { invoices, balance, deletedCarts }
}

/** The product update and the categories, once the device has a till and a store. */
async function downloads({ parts, mode, onProgress, report, store }: Run, till: LocalTillEntry | null): Promise<void> {
  const { search, reference, dialogs, session } = parts
  const canFetch = till !== null && store !== null && store !== undefined
  onProgress?.('Fetching updated products...', 0, 100)
  if (canFetch) {
    try {
      await fetchUpdatedStocks(search, dialogs, session.activeStoreD, mode, onProgress, till)
    } catch (error) {
      logError('Error fetching updated stocks during sync:', error)
      report.add({ kind: 'warning', title: 'Products not updated', askedOnly: true, text: errorText(error) })
    }
  } else {
    logInfo('Product update skipped: no till or store on this device yet')
  }

  onProgress?.('Fetching product categories...', 0, 100)
  if (canFetch) {
    try {
      await fetchProductCategories(reference, session, onProgress)
      logInfo('Product categories fetched successfully!')
    } catch (error) {
      logError('Error fetching categories during sync:', error)
      report.add({ kind: 'warning', title: 'Categories not updated', askedOnly: true, text: errorText(error) })
    }
  } else {
    logInfo('Categories skipped: no till or store on this device yet')
  }
}

/**
 * The three upload passes, the kept deposits sent again, the users reload and the till
 * refresh, all at once. A kept deposit goes whoever is logged in: it carries its own
 * store, user and shift.
 */
async function uploadsAndReloads(
  { parts, mode, onProgress, report, store, user }: Run,
  till: LocalTillEntry | null,
): Promise<void> {
  const { queues, kept, dialogs, session } = parts
  const tillId = till ? (present(till.id) ? till.id : till.tillD?.id) : undefined
  const tasks: Array<Promise<unknown>> = [
    runUploadPass(queues, dialogs, session, 'balance', mode, onProgress, report),
    runUploadPass(queues, dialogs, session, 'invoice', mode, onProgress, report),
    runUploadPass(queues, dialogs, session, 'deletedCart', mode, onProgress, report),
    store ? session.loadUsers() : Promise.resolve(true),
    present(tillId) && user ? session.refreshTillData(tillId as string | number) : Promise.resolve(),
    kept.resend(),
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
}

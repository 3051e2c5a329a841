// The three upload queues (sales, emptied carts, shifts): reading them, sending each
// record with its retries, and removing a record only once the back end has confirmed
// that very record.
import { ref } from 'vue'
import { api, buildApiUrl } from '@/services/api'
import { deletedCartStore, offlineBalanceStore, offlineInvoicesStore, type TilloraStore } from '@/services/db'
import { useLoaderStore } from '@/stores/loader'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import { readWholeNumber } from '@/utils/numberText'
import { SyncReport, showReport, type ReportDialogs, type SyncNotice } from './dialogs'
import { removeQueueEntry } from './durableStore'
import { errorText } from '@/services/errors'
import type { SyncMode, SyncProgress, TillSession } from './session'
import { logError, logInfo, logWarning } from '@/utils/log'

type QueueKind = 'invoice' | 'deletedCart' | 'balance'

/**
 * The queues' own state: the badge's count of queued sales, the flag of the sales pass,
 * and the passes under way (a second pass over the same queue while one runs would send
 * the same records again).
 */
export class UploadQueues {
  readonly offlineInvoicesCount = ref(0)
  readonly isSyncing = ref(false)
  readonly running = new Set<QueueKind>()

  /** Sets the count from the queue, so the badge never drifts from it. Raises only when asked to. */
  async refreshCount(raise = false): Promise<number> {
    try {
      this.offlineInvoicesCount.value = await offlineInvoicesStore.length()
    } catch (error) {
      if (raise) throw error
      logError('Error counting queued invoices:', error)
    }
    return this.offlineInvoicesCount.value
  }
}

/** Whose shift a remotely closed shift record is, and the logout that follows. */
type ShiftSession = Pick<TillSession, 'userD' | 'logout'>

/** A record as read from its queue, with the key it is stored under. */
export interface QueueEntry<T = Record<string, unknown>> {
  key: string
  record: T
}

const MAX_UPLOAD_ATTEMPTS = 3

/** The wait after the n-th failed request: n seconds. */
const RETRY_WAIT_MS = 1_000

/** A shift closed in the back office logs its user out after this long. */
const REMOTE_CLOSE_LOGOUT_MS = 3_000

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

/** What sets one queue apart from the others: where it is kept and sent, and its texts. */
interface QueueRule {
  store: TilloraStore
  endpoint: string
  noun: string
  missingValue: (key: string) => string
  retrieved?: (n: number) => string
  retrieveError: string
  progress: (done: number, total: number) => string
  summary: (done: number, failed: number) => string
  failedRecord: (id: unknown) => string
  passError: string
}

const QUEUE_RULES: Record<QueueKind, QueueRule> = {
  invoice: {
    store: offlineInvoicesStore,
    endpoint: 'invoices/syncOfflineInvoices',
    noun: 'invoice',
    missingValue: (key) => `No invoice found for key: ${key}`,
    retrieved: (n) => `Retrieved ${n} invoices`,
    retrieveError: 'Error retrieving offline invoices:',
    progress: (done, total) => `Syncing invoices... (${done}/${total})`,
    summary: (done, failed) => `Successfully synced ${done} invoices. Failed to sync ${failed} invoices.`,
    failedRecord: (id) => `Failed to sync invoice ${id}:`,
    passError: 'Error in syncOfflineInvoices:',
  },
  deletedCart: {
    store: deletedCartStore,
    endpoint: 'till/syncOfflineDeletedCart',
    noun: 'deleted cart',
    missingValue: (key) => `No Deleted Cart found for key: ${key}`,
    retrieved: (n) => `Retrieved ${n} deleted carts from local storage!`,
    retrieveError: 'Error retrieving offline deleted carts  from local storage!:',
    progress: (done, total) => `Syncing cart records... (${done}/${total})`,
    summary: (done, failed) => `Successfully synced ${done} deleted carts. Failed to sync ${failed} deleted carts.`,
    failedRecord: (id) => `Failed to sync cart ${id}:`,
    passError: 'Error in syncOfflineCart:',
  },
  balance: {
    store: offlineBalanceStore,
    endpoint: 'till/syncOfflineBalance',
    noun: 'balance',
    missingValue: (key) => `No balance found for key: ${key}`,
    retrieveError: 'Error retrieving offline balances:',
    progress: (done, total) => `Syncing balance records... (${done}/${total})`,
    summary: (done, failed) => `Successfully synced ${done} Balances. Failed to sync ${failed} Balances.`,
    failedRecord: (id) => `Failed to sync balance ${id}:`,
    passError: 'Error in syncOfflineBalance:',
  },
}

/** Every entry of a queue in key order; keys without a value are skipped. Raises on a storage error. */
export async function readQueue<T = Record<string, unknown>>(kind: QueueKind): Promise<QueueEntry<T>[]> {
  const rule = QUEUE_RULES[kind]
  try {
    const keys = await rule.store.keys()
    const entries: QueueEntry<T>[] = []
    for (const key of keys) {
      const record = await rule.store.getItem<T>(key)
      if (record === null || record === undefined) {
        logWarning(rule.missingValue(key))
        continue
      }
      entries.push({ key, record })
    }
    if (rule.retrieved) logInfo(rule.retrieved(entries.length))
    return entries
  } catch (error) {
    logError(rule.retrieveError, error)
    throw error
  }
}

function sameId(a: unknown, b: unknown): boolean {
  if (a === undefined || a === null || a === '') return false
  return String(a) === String(b)
}

/** A "success" that does not name the record sent: the record stays queued. */
class Unconfirmed extends Error {}

/** An answer the upload cannot use (no body): treated like a failed request. */
class Malformed extends Error {}

type AnswerBody = { status?: unknown; message?: unknown; uniqueID?: unknown; data?: { uniqueID?: unknown; isActive?: unknown } }

/**
 * Sends one record up to three times. A refusal (any status but "success", or a success
 * that does not confirm this record) is followed by the next attempt at once; a failed
 * request by a wait of one second times the attempt number, and the third failure is
 * raised. Resolves true once the back end has confirmed the record, false when it never did.
 */
async function uploadRecord(
  kind: QueueKind,
  entry: QueueEntry,
  onConfirmed: (body: AnswerBody) => Promise<void>,
): Promise<boolean> {
  const rule = QUEUE_RULES[kind]
  const id = entry.record.uniqueID
  for (let attempt = 1; attempt <= MAX_UPLOAD_ATTEMPTS; attempt++) {
    try {
      const answer = (await api.post(buildApiUrl(rule.endpoint), entry.record)).data
      const body = answer?.body as AnswerBody | undefined
      if (!body || typeof body !== 'object') {
        throw new Malformed(
          kind === 'balance' ? 'Invalid or malformed server response while syncing balance' : 'Invalid or malformed server response',
        )
      }
      if (body.status === 'success') {
        if (kind === 'balance' && (!body.data || typeof body.data !== 'object')) {
          throw new Malformed('Invalid or malformed server response while syncing balance')
        }
        const echoed = kind === 'balance' ? body.data?.uniqueID : body.uniqueID
        if (!sameId(echoed, id)) {
          throw new Unconfirmed(
            echoed === undefined || echoed === null || echoed === ''
              ? 'the answer named no record'
              : `the answer confirmed ${String(echoed)} instead`,
          )
        }
        await onConfirmed(body)
        return true
      }
      logWarning(`Sync failed for ${rule.noun} ${id}: ${String(body.message ?? '')}`)
    } catch (error) {
      if (error instanceof Unconfirmed) {
        logWarning(`Sync failed for ${rule.noun} ${id}: ${error.message}`)
        continue
      }
      if (attempt === MAX_UPLOAD_ATTEMPTS) {
        logError(`Failed to sync ${rule.noun} ${id} after ${attempt} attempts:`, error)
        throw error
      }
      logWarning(`Sync attempt ${attempt} failed for ${rule.noun} ${id}. Retrying...`, error)
      await sleep(attempt * RETRY_WAIT_MS)
    }
  }
  return false
}

export function syncSingleOfflineInvoice(queues: UploadQueues, entry: QueueEntry): Promise<boolean> {
  return uploadRecord('invoice', entry, async () => {
    if (!(await removeSyncedInvoice(queues, entry.key))) throw new Error(`Could not remove invoice ${entry.key}`)
  })
}

export function syncSingleOfflineDeletedCart(entry: QueueEntry): Promise<boolean> {
  return uploadRecord('deletedCart', entry, async () => {
    if (!(await removeSyncedDeletedCart(entry.key))) throw new Error(`Could not remove deleted cart ${entry.key}`)
  })
}

export function syncSingleOfflineBalance(
  dialogs: ReportDialogs,
  session: ShiftSession,
  entry: QueueEntry,
  report?: SyncReport,
): Promise<boolean> {
  return uploadRecord('balance', entry, async (body) => {
    const remote = readWholeNumber(body.data?.isActive)
    const local = readWholeNumber(entry.record.isActive)
    if (remote === 1 && local === 0) {
      logInfo(`Balance ${entry.key} was closed by admin from back office`)
      await removeQueueEntry(offlineBalanceStore, entry.key)
      const user = session.userD
      if (user && readWholeNumber(entry.record.userID) === readWholeNumber(user.id)) {
        const notice: SyncNotice = {
          kind: 'warning',
          title: 'Shift Closed Remotely',
          text: 'Your shift has been closed from the back office. You will be logged out.',
          shown: true,
          urgent: true,
        }
        dialogs.swalWarning(notice.title, notice.text)
        report?.add(notice)
        setTimeout(() => {
          // Only the user whose shift it was; someone who logged in meanwhile stays.
          const now = session.userD
          if (now && readWholeNumber(now.id) === readWholeNumber(user.id)) void session.logout()
        }, REMOTE_CLOSE_LOGOUT_MS)
      }
      return
    }
    await removeSyncedBalance(entry.key, remote)
  })
}

/**
 * One upload pass over a queue: every record in turn, then, when some failed, the
 * warning with the pass's summary. Inside a synchronisation run the dialogs go into the
 * run's report instead, which shows them together at its end.
 */
export async function runUploadPass(
  queues: UploadQueues,
  dialogs: ReportDialogs,
  session: ShiftSession,
  kind: QueueKind,
  mode: SyncMode,
  onProgress?: SyncProgress,
  report?: SyncReport,
): Promise<void> {
  const { running, isSyncing } = queues
  if (running.has(kind) || (kind === 'invoice' && isSyncing.value)) return
  running.add(kind)
  if (kind === 'invoice') isSyncing.value = true
  const rule = QUEUE_RULES[kind]
  const own = report ?? new SyncReport()
  const loader = useLoaderStore()
  let showed = false
  try {
    const entries = await readQueue(kind)
    if (entries.length === 0) return
    // A sale leaves the queue once uploaded: the shift's totals must have it before then.
    if (kind === 'invoice') await useTillPaymentSummaryStore().bookQueuedSales(entries.map((e) => e.record))
    if (mode === 'syncNow' && !loader.isLoading) {
      loader.showLoader()
      showed = true
    }
    let done = 0
    let failed = 0
    for (const entry of entries) {
      let confirmed = false
      try {
        confirmed =
          kind === 'invoice'
            ? await syncSingleOfflineInvoice(queues, entry)
            : kind === 'deletedCart'
              ? await syncSingleOfflineDeletedCart(entry)
              : await syncSingleOfflineBalance(dialogs, session, entry, own)
        if (!confirmed) logError(rule.failedRecord(entry.record.uniqueID), 'not confirmed by the back end')
      } catch (error) {
        logError(rule.failedRecord(entry.record.uniqueID), error)
      }
      if (confirmed) {
        done++
        onProgress?.(rule.progress(done, entries.length), done, entries.length)
      } else {
        failed++
      }
    }
    if (failed > 0) own.add({ kind: 'warning', title: 'Sync Partially Complete', text: rule.summary(done, failed) })
  } catch (error) {
    logError(rule.passError, error)
    own.add({ kind: 'error', title: 'Could Not Sync!', text: errorText(error) })
  } finally {
    if (showed) loader.hideLoader()
    if (kind === 'invoice') isSyncing.value = false
    running.delete(kind)
    if (!report) showReport(dialogs, own)
  }
}

/** Removes an uploaded invoice; false when the ID is missing. Raises on a storage error. */
export async function removeSyncedInvoice(queues: UploadQueues, uniqueID: unknown): Promise<boolean> {
  if (uniqueID === undefined || uniqueID === null || uniqueID === '') {
    logError('Invalid uniqueID provided to removeSyncedInvoice')
    return false
  }
  try {
    await removeQueueEntry(offlineInvoicesStore, String(uniqueID))
    logInfo(`Successfully removed synced invoice with ID ${uniqueID}`)
  } catch (error) {
    logError(`Error removing synced invoice with ID ${uniqueID}:`, error)
    throw error
  } finally {
    await queues.refreshCount()
  }
  return true
}

export async function removeSyncedDeletedCart(uniqueID: unknown): Promise<boolean> {
  if (uniqueID === undefined || uniqueID === null || uniqueID === '') {
    logError('Invalid uniqueID provided to removeSyncedDeletedCart')
    return false
  }
  try {
    await removeQueueEntry(deletedCartStore, String(uniqueID))
    logInfo(`Successfully removed synced deleted cart with ID ${uniqueID}`)
    return true
  } catch (error) {
    logError(`Error removing synced deleted cart with ID ${uniqueID}:`, error)
    throw error
  }
}

/** Removes an uploaded shift record once the back end reports it closed (state 1). */
export async function removeSyncedBalance(uniqueID: unknown, state: unknown): Promise<boolean> {
  if (uniqueID === undefined || uniqueID === null || uniqueID === '') {
    logError('Invalid uniqueID provided to removeSyncedBalance')
    return false
  }
  const remote = readWholeNumber(state)
  if (remote !== 1) {
    logInfo(`Skipped removing balance ${uniqueID} - still active (isActive: ${String(state)})`)
    return true
  }
  try {
    await removeQueueEntry(offlineBalanceStore, String(uniqueID))
    logInfo(`Successfully removed synced balance with ID ${uniqueID}`)
    return true
  } catch (error) {
    logError(`Error removing synced balance with ID ${uniqueID}:`, error)
    throw error
  }
}

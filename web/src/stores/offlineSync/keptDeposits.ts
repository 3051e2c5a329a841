// Customer deposits kept on the device until the back end has given a definite answer.
// A deposit is written here before it is posted, so that a power cut, a time-out or a
// lost answer never leaves money taken with no trace of it: the till sends the kept
// record again, under its own uniqueID and as first built, until the back end accepts it
// (also as a repeat, which the back end answers with its first answer) or refuses it.
// The list lives beside the cached customers under a key of its own, which nothing
// lists, replaces or clears (not the customers' download, not a logout, not a reset).
import { ref } from 'vue'
import type { DepositRecord } from '@/records/sale'
import { toStorable } from '@/records/storable'
import { api, buildApiUrl } from '@/services/api'
import { customersStore, STORE_KEYS } from '@/services/db'
import { errorText } from '@/services/errors'
import { logError, logInfo, logWarning } from '@/utils/log'

/**
 * What became of a posted deposit: on the account (with the new balance, when the answer
 * carries one), refused by the back end (nothing was deposited), or unknown (no answer, a
 * time-out, a server error, an answer the till cannot read): the back end may hold it.
 */
export type DepositOutcome =
  | { kind: 'done'; balance: number | null }
  | { kind: 'refused'; reason: string }
  | { kind: 'unknown'; reason: string }

/** A kept deposit that a later send settled, for the cashier to be told. */
export interface SettledDeposit {
  record: DepositRecord
  outcome: Exclude<DepositOutcome, { kind: 'unknown' }>
}

// HTTP statuses that say "not now" rather than "no": the deposit may still be stored later.
const NOT_DEFINITE = new Set([408, 425, 429])

type Answer = { message?: unknown; body?: { status?: unknown; message?: unknown; uniqueID?: unknown; data?: { balance?: unknown } } }

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== ''
}

/** The customer's new balance from the answer, when it is a number (or numeric text). */
function newBalanceOf(answer: Answer): number | null {
  const balance = answer.body?.data?.balance
  if (typeof balance === 'number') return Number.isFinite(balance) ? balance : null
  if (typeof balance === 'string' && balance.trim() !== '') {
    const n = Number(balance)
    return Number.isFinite(n) ? n : null
  }
  return null
}

function outcomeOfAnswer(answer: unknown, uniqueID: unknown): DepositOutcome {
  const a = answer as Answer | null
  if (!a || typeof a !== 'object' || !a.body || typeof a.body !== 'object') {
    return { kind: 'unknown', reason: 'the back end sent no readable answer' }
  }
  if (a.body.status !== 'success') {
    const why = typeof a.body.message === 'string' && a.body.message !== '' ? a.body.message : a.message
    return { kind: 'refused', reason: typeof why === 'string' && why !== '' ? why : 'the back end refused it' }
  }
  // An acceptance of another record says nothing of this one.
  if (present(a.body.uniqueID) && String(a.body.uniqueID) !== String(uniqueID)) {
    return { kind: 'unknown', reason: `the back end confirmed ${String(a.body.uniqueID)} instead` }
  }
  return { kind: 'done', balance: newBalanceOf(a) }
}

function outcomeOfFailure(error: unknown): DepositOutcome {
  const status = (error as { response?: { status?: unknown } } | null)?.response?.status
  // A client error is the back end turning the deposit away; a server error, a time-out,
  // an answer broken off or none at all leaves open whether it was stored.
  if (typeof status === 'number' && status >= 400 && status < 500 && !NOT_DEFINITE.has(status)) {
    return { kind: 'refused', reason: errorText(error, 'the back end refused it') }
  }
  if (typeof status === 'number') return { kind: 'unknown', reason: errorText(error, 'the back end failed') }
  return { kind: 'unknown', reason: 'the back end did not answer' }
}

/** Posts the deposit once; never raises. */
async function postDeposit(record: DepositRecord): Promise<DepositOutcome> {
  try {
    return outcomeOfAnswer((await api.post(buildApiUrl('invoices/syncOfflineInvoices'), record)).data, record.uniqueID)
  } catch (error) {
    logError(`Error posting deposit ${String(record.uniqueID)}:`, error)
    return outcomeOfFailure(error)
  }
}

const sameId = (a: unknown, b: unknown) => present(a) && present(b) && String(a) === String(b)

/** The back end tells records apart by store, shift and uniqueID. */
const sameDeposit = (a: DepositRecord, b: DepositRecord) =>
  sameId(a.storeID, b.storeID) && sameId(a.tillSessionID, b.tillSessionID) && sameId(a.uniqueID, b.uniqueID)

async function readAll(): Promise<DepositRecord[]> {
  const list = await customersStore.getItem<DepositRecord[]>(STORE_KEYS.unconfirmedDeposits)
  return Array.isArray(list) ? list : []
}

/**
 * The kept deposits, their count for the sync badge, the deposits settled since the
 * cashier was last told, and the sends under way (a deposit is never posted twice at once).
 */
export class KeptDeposits {
  readonly keptDepositsCount = ref(0)
  readonly settledDeposits = ref<SettledDeposit[]>([])
  private readonly inFlight = new Set<string>()
  private resending: Promise<void> | null = null
  // Read, change and write one after another: two changes never start from the same list.
  private writing: Promise<unknown> = Promise.resolve()

  /** `edit` gives the new list, or null when nothing changes (nothing is written then). */
  private change(edit: (list: DepositRecord[]) => DepositRecord[] | null): Promise<void> {
    const run = this.writing.then(async () => {
      const list = await readAll()
      const next = edit(list)
      if (next) await customersStore.setItem(STORE_KEYS.unconfirmedDeposits, toStorable(next))
      this.keptDepositsCount.value = (next ?? list).length
    })
    this.writing = run.catch(() => {})
    return run
  }

  /** Every kept deposit, the oldest first. Raises on a storage error. */
  async list(): Promise<DepositRecord[]> {
    await this.writing
    const list = await readAll()
    this.keptDepositsCount.value = list.length
    return list
  }

  /** Sets the badge's count from the stored list; a storage error is logged. */
  async refreshCount(): Promise<number> {
    try {
      await this.list()
    } catch (error) {
      logError('Error counting kept deposits:', error)
    }
    return this.keptDepositsCount.value
  }

  /** The uniqueIDs of every kept deposit: a new deposit takes none of them. */
  async ids(): Promise<Set<string>> {
    return new Set((await this.list()).map((r) => String(r.uniqueID)))
  }

  /** Keeps a deposit before it is posted. Raises when it cannot be stored: then it must not be sent. */
  keep(record: DepositRecord): Promise<void> {
    return this.change((list) => (list.some((r) => sameDeposit(r, record)) ? null : [...list, record]))
  }

  /** A definite answer came: the deposit is kept no longer. */
  settle(record: DepositRecord): Promise<void> {
    return this.change((list) => (list.some((r) => sameDeposit(r, record)) ? list.filter((r) => !sameDeposit(r, record)) : null))
  }

  /** Posts a kept deposit (once at a time) and settles it on a definite answer. */
  async send(record: DepositRecord): Promise<DepositOutcome> {
    const id = String(record.uniqueID)
    if (this.inFlight.has(id)) return { kind: 'unknown', reason: 'it is being sent already' }
    this.inFlight.add(id)
    try {
      const outcome = await postDeposit(record)
      if (outcome.kind !== 'unknown') await this.settleLogged(record)
      return outcome
    } finally {
      this.inFlight.delete(id)
    }
  }

  private async settleLogged(record: DepositRecord): Promise<void> {
    try {
      await this.settle(record)
    } catch (error) {
      // Sent again later, the back end answers it as a repeat: it is settled then.
      logError(`Error removing settled deposit ${String(record.uniqueID)}:`, error)
    }
  }

  /**
   * Sends every kept deposit again, one after another, and lists each one a definite
   * answer settled for the cashier to be told. A pass asked for while one runs joins it.
   */
  resend(): Promise<void> {
    this.resending ??= this.resendAll().finally(() => {
      this.resending = null
    })
    return this.resending
  }

  private async resendAll(): Promise<void> {
    let kept: DepositRecord[]
    try {
      kept = await this.list()
    } catch (error) {
      logError('Error reading kept deposits:', error)
      return
    }
    if (kept.length > 0) logInfo(`Sending ${kept.length} kept deposits again`)
    for (const record of kept) {
      const outcome = await this.send(record)
      if (outcome.kind === 'unknown') {
        logWarning(`Kept deposit ${String(record.uniqueID)} still not confirmed: ${outcome.reason}`)
        continue
      }
      this.settledDeposits.value = [...this.settledDeposits.value, { record, outcome }]
    }
  }

  /** The settled deposits not told yet, handed over once. */
  takeSettled(): SettledDeposit[] {
    const settled = this.settledDeposits.value
    this.settledDeposits.value = []
    return settled
  }
}

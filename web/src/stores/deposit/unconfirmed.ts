// Deposits posted without a definite answer: the back end may hold them or not. Each is
// kept as first built until an answer settles it, through later deposits, restarts and
// logouts, since only the cashier can tell a retry from a new deposit of the same amount.
// They are kept in one list beside the cached customers they belong to: a key of its own
// in a store nothing lists or clears, so the database keeps its stores as they are.
import type { DepositRecord } from '@/records/sale'
import { toStorable } from '@/records/storable'
import type { RecordId } from '@/records/till'
import { customersStore, STORE_KEYS } from '@/services/db'

const sameId = (a: unknown, b: unknown) => a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b)

/** The back end tells records apart by store, shift and uniqueID. */
const sameDeposit = (a: DepositRecord, b: DepositRecord) =>
  sameId(a.storeID, b.storeID) && sameId(a.tillSessionID, b.tillSessionID) && sameId(a.uniqueID, b.uniqueID)

async function readAll(): Promise<DepositRecord[]> {
  const list = await customersStore.getItem<DepositRecord[]>(STORE_KEYS.unconfirmedDeposits)
  return Array.isArray(list) ? list : []
}

// Read, change and write one after another: two changes never start from the same list.
let writing: Promise<unknown> = Promise.resolve()

/** `edit` gives the new list, or null when nothing changes (nothing is written then). */
function change(edit: (list: DepositRecord[]) => DepositRecord[] | null): Promise<void> {
  const run = writing.then(async () => {
    const next = edit(await readAll())
    if (next) await customersStore.setItem(STORE_KEYS.unconfirmedDeposits, toStorable(next))
  })
  writing = run.catch(() => {})
  return run
}

/** This customer's unconfirmed deposits, the latest first. */
export async function unconfirmedDepositsOf(storeID: RecordId, cusID: RecordId): Promise<DepositRecord[]> {
  await writing
  return (await readAll()).filter((r) => sameId(r.storeID, storeID) && sameId(r.cusID, cusID)).reverse()
}

/** The uniqueIDs of every unconfirmed deposit: a new deposit takes none of them. */
export async function unconfirmedDepositIds(): Promise<Set<string>> {
  await writing
  return new Set((await readAll()).map((r) => String(r.uniqueID)))
}

/** Keeps a deposit whose outcome is unknown, once (sent again, it stays where it was). */
export function keepUnconfirmedDeposit(record: DepositRecord): Promise<void> {
  return change((list) => (list.some((r) => sameDeposit(r, record)) ? null : [...list, record]))
}

/** A definite answer came: the deposit is no longer unconfirmed. */
export function settleUnconfirmedDeposit(record: DepositRecord): Promise<void> {
  return change((list) => (list.some((r) => sameDeposit(r, record)) ? list.filter((r) => !sameDeposit(r, record)) : null))
}

// The writes of the cached product list that callers of the store ask for: a list they
// built, a sale's stock cut, a queued sale. Each goes through the catalogue's queue, and
// the search table follows (searchIndex.ts).
import { toRaw } from 'vue'
import { toStorable } from '@/records/storable'
import type { TilloraStore } from '@/services/db'
import { catalogue, type StockCut } from './catalogue'
import { addQueueEntry, QueueKeyTaken } from './durableStore'
import type { ProductRecord } from './productRecord'
import { updateSearchRows, updateSearchTable, type SearchDbHandle } from './searchIndex'
import { yielder } from './idbSlices'
import type { UploadQueues } from './uploadQueues'
import { logError, logWarning } from '@/utils/log'

// Records copied per slice of a caller's list.
const COPY_SLICE = 500

/** The cached list (a copy), or [] when none is stored. Raises on a storage error. */
export async function loadProductsCopy(): Promise<ProductRecord[]> {
  try {
    return structuredClone(await catalogue.load())
  } catch (error) {
    logError('Error getting products:', error)
    throw error
  }
}

/**
 * Saves a list that a caller built, then brings the search table up to it. It is copied
 * first, so later changes to the caller's objects cannot reach the cache unnoticed; the
 * copy is made a slice at a time, so a whole catalogue does not hold the page's thread.
 */
export async function saveProductList(search: SearchDbHandle, list: ProductRecord[]): Promise<void> {
  const raw = toRaw(Array.isArray(list) ? list : [])
  const own: ProductRecord[] = []
  const pause = yielder()
  for (let at = 0; at < raw.length; at += COPY_SLICE) {
    await pause()
    const slice = raw.slice(at, at + COPY_SLICE).map((p) => toRaw(p))
    let copied: ProductRecord[]
    try {
      copied = structuredClone(slice)
    } catch {
      // Reactive objects inside a record cannot be cloned structurally.
      copied = toStorable(slice)
    }
    for (const p of copied) own.push(p)
  }
  await catalogue.replaceList(own)
  await updateSearchTable(search)
}

/**
 * A sale's stock cut: lowers `stockQty` of each sold line's product by the line's `qty`
 * (it may go below 0). The page's copy and the stored parts of those products change at
 * once; the search table's rows follow in the background, so the sale never waits for
 * them (flushProductWrites waits for both).
 */
export async function subtractCartStock(
  search: SearchDbHandle,
  lines: ReadonlyArray<{ SID?: unknown; qty?: unknown }>,
): Promise<void> {
  const sold = Array.isArray(lines) ? lines.map((l) => ({ SID: l?.SID, qty: l?.qty })) : []
  const cut = await catalogue.enqueue(() => catalogue.cutStock(sold))
  if (cut.changes.length > 0) {
    void updateSearchRows(
      search,
      cut.before,
      cut.after,
      cut.changes.map((c) => c.after),
    )
  }
}

/**
 * A queued sale and its stock cut in one transaction: `record` added to `queue` under `key`
 * (refused when the key is taken), the sold products' stored parts rewritten, and the
 * queue's new length counted. Done only when no other write of the list is waiting (a sale
 * never waits behind a merge or a save for its queue entry); null when it was not done,
 * and the caller queues the sale and cuts the stock one after the other.
 */
async function queueSaleWithStockCut(
  search: SearchDbHandle,
  queue: TilloraStore,
  key: string,
  record: unknown,
  lines: ReadonlyArray<{ SID?: unknown; qty?: unknown }>,
): Promise<{ count: number } | null> {
  if (!catalogue.idle() || !catalogue.peek()) return null
  const sold = Array.isArray(lines) ? lines.map((l) => ({ SID: l?.SID, qty: l?.qty })) : []
  let count = -1
  let cut: StockCut | null
  try {
    cut = await catalogue.enqueue(() =>
      catalogue.cutStockAlong(sold, {
        store: queue,
        work(os) {
          os.add(record, key)
          const counted = os.count()
          counted.onsuccess = () => (count = counted.result)
        },
      }),
    )
  } catch (error) {
    if ((error as DOMException | null)?.name === 'ConstraintError') throw new QueueKeyTaken(key)
    // Anything else: the sale goes the long way, so it is never refused for its stock.
    logWarning('Queued sale and stock cut could not be written together:', error)
    return null
  }
  if (!cut) return null
  if (cut.changes.length > 0) void updateSearchRows(search, cut.before, cut.after, cut.changes.map((c) => c.after))
  return { count }
}

/** An invoice record as the sales screen queues it (only the members read here). */
export interface QueuedInvoice {
  uniqueID: string
  cart?: Array<{ SID?: unknown; qty?: unknown }>
  [member: string]: unknown
}


/**
 * Queues a sale for upload (a deep copy, written durably under its `uniqueID`; an ID
 * already queued is refused rather than overwritten), updates the count, then cuts the
 * sold stock: in one transaction when nothing else is writing the list, else one after
 * the other. Raises when the sale could not be queued.
 */
export async function queueSale(
  search: SearchDbHandle,
  queues: UploadQueues,
  queue: TilloraStore,
  record: QueuedInvoice,
): Promise<void> {
  const cart = Array.isArray(record?.cart) ? record.cart : []
  if (cart.length === 0) return
  const copy = toStorable(record)
  const key = String(copy.uniqueID)
  const together = await queueSaleWithStockCut(search, queue, key, copy, cart)
  if (together) {
    queues.offlineInvoicesCount.value = together.count
    return
  }
  await addQueueEntry(queue, key, copy)
  await queues.refreshCount()
  try {
    await subtractCartStock(search, cart)
  } catch (error) {
    logError('Error subtracting quantities from products:', error)
  }
}

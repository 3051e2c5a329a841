// Every write of the cached product list, each one a task of the catalogue's queue:
// the whole list (a reload, or a caller's list), an incremental merge, a sale's stock cut.
import { toRaw } from 'vue'
import { catalogue } from './catalogue'
import type { ProductRecord } from './productRecord'
import { updateSearchTable, type SearchDbOpener } from './searchIndex'
import { describeError } from './errors'

/** Inside a queued task: writes the list, then brings the search table up to it. */
export async function writeListAndTable(opener: SearchDbOpener, list: ProductRecord[]): Promise<void> {
  const previous = catalogue.peek()
  try {
    await catalogue.writeList(list)
  } catch (error) {
    console.error('Error saving products:', describeError(error))
    throw error
  }
  await updateSearchTable(opener, previous, list)
}

/**
 * Saves a list that the caller built. It is copied first, so later changes to the
 * caller's objects cannot reach the cache unnoticed.
 */
export function saveProductList(opener: SearchDbOpener, list: ProductRecord[]): Promise<void> {
  const raw = toRaw(Array.isArray(list) ? list : [])
  let own: ProductRecord[]
  try {
    own = structuredClone(raw)
  } catch {
    // Reactive objects inside the list cannot be cloned structurally.
    own = JSON.parse(JSON.stringify(raw)) as ProductRecord[]
  }
  return catalogue.enqueue(() => writeListAndTable(opener, own))
}

/** Saves a list this module's callers made themselves (a full reload). */
export function saveOwnProductList(opener: SearchDbOpener, list: ProductRecord[]): Promise<void> {
  return catalogue.enqueue(() => writeListAndTable(opener, list))
}

/**
 * A sale's stock cut: lowers `stockQty` of each sold line's product by the line's `qty`
 * (it may go below 0) and updates just those rows of the search table. The whole list is
 * written back shortly after, once for a burst of sales.
 */
export function subtractCartStock(
  opener: SearchDbOpener,
  lines: ReadonlyArray<{ SID?: unknown; qty?: unknown }>,
): Promise<void> {
  const sold = Array.isArray(lines) ? lines.map((l) => ({ SID: l?.SID, qty: l?.qty })) : []
  return catalogue.enqueue(async () => {
    const changes = await catalogue.cutStock(sold)
    if (changes.length === 0) return
    await updateSearchTable(opener, null, catalogue.peek() as ProductRecord[], changes)
  })
}

// Ids of new sales. The id is made from the clock and is not unique: the same id comes
// back for another instant (10:05:01.023 and 10:05:12.003 both give "...105123"), and
// after a reload the page no longer knows the ids it issued before. The back end answers
// a sale whose id it has already seen in the shift with the first sale's answer, so a
// repeated id would lose the second sale (a cash sale's queue entry removed as uploaded,
// a credit sale taken as accepted). New ids therefore skip the ids still queued and the
// ids this device issued lately, kept in local storage across reloads.
import { offlineInvoicesStore } from '@/services/db'
import { nextUniqueId } from '@/utils/timeId'

const KEY = 'tillora.recentSaleIds'
/** Enough for several days of a busy till; a shift's sales never reach it. */
const KEEP = 5000

function recentIds(): string[] {
  try {
    const list = JSON.parse(globalThis.localStorage?.getItem(KEY) ?? '[]') as unknown
    return Array.isArray(list) ? list.map(String) : []
  } catch {
    return []
  }
}

function remember(id: string): void {
  try {
    const list = recentIds()
    list.push(id)
    globalThis.localStorage?.setItem(KEY, JSON.stringify(list.slice(-KEEP)))
  } catch {
    // Storage full or unavailable: the queue and this page's own ids still guard.
  }
}

/** A fresh sale id that is neither queued nor issued lately on this device. */
export async function nextSaleId(): Promise<string> {
  const recent = new Set(recentIds())
  const id = await nextUniqueId(async (candidate) => {
    if (recent.has(candidate)) return true
    return (await offlineInvoicesStore.getItem(candidate)) !== null
  })
  remember(id)
  return id
}

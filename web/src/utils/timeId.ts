// Record ids and record times from the local clock.
//
// The id form (two-digit year, then month, day, hour, minute, second and millisecond
// without leading zeros) is what the back end knows, but it is not unique: two records
// of one millisecond share it, and so do different instants (10:05:01.023 and
// 10:05:12.003; 12 January and 2 November). Queues store records under their id, so a
// repeated id would replace a sale. New ids therefore skip every id this page has
// issued and every id present in the store about to be written, stepping forward one
// millisecond until the id is free.

/** The compact id of an instant, in local time. */
export function compactTimeId(at: Date): string {
  const year = String(at.getFullYear() % 100).padStart(2, '0')
  return (
    year +
    String(at.getMonth() + 1) +
    String(at.getDate()) +
    String(at.getHours()) +
    String(at.getMinutes()) +
    String(at.getSeconds()) +
    String(at.getMilliseconds())
  )
}

const two = (n: number) => String(n).padStart(2, '0')

/** "YYYY-MM-DD HH:MM:SS" in local time. */
export function dateTimeText(at: Date): string {
  const year = String(at.getFullYear()).padStart(4, '0')
  return (
    `${year}-${two(at.getMonth() + 1)}-${two(at.getDate())} ` +
    `${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`
  )
}

/** The record time that stands for "not set yet". */
export const TIME_NOT_SET = '0000-00-00 00:00:00'

/** A record time for now. */
export function generateTimestamp(at: Date = new Date()): string {
  return dateTimeText(at)
}

const issued = new Set<string>()

/** Ids that are taken besides those this page has issued. */
type TakenIds =
  | { getItem(key: string): Promise<unknown> }
  | ((id: string) => boolean | Promise<boolean>)
  | Iterable<string>

// Whether `taken` holds the id (the page's own issued ids are checked apart).
async function heldBy(id: string, taken: TakenIds | undefined): Promise<boolean> {
  if (taken === undefined) return false
  if (typeof taken === 'function') return await taken(id)
  if ('getItem' in taken && typeof taken.getItem === 'function') {
    const value = await taken.getItem(id)
    return value !== null && value !== undefined
  }
  return (taken as Set<string>).has(id)
}

/**
 * A new id for now that this page has not issued before. For records written under
 * their id, prefer nextUniqueId with the store, which also skips ids stored there.
 */
export function generateUniqueID(at: Date = new Date()): string {
  let t = at.getTime()
  let id = compactTimeId(new Date(t))
  while (issued.has(id)) {
    t += 1
    id = compactTimeId(new Date(t))
  }
  issued.add(id)
  return id
}

/**
 * A new id for now that neither this page has issued nor `taken` holds: a store handle
 * (an id is taken when getItem gives a value), a predicate, or a list of ids (for ids
 * kept inside one stored list, such as held carts).
 */
export async function nextUniqueId(taken?: TakenIds, at: Date = new Date()): Promise<string> {
  const held =
    taken !== undefined && typeof taken === 'object' && !('getItem' in taken)
      ? new Set(taken as Iterable<string>)
      : taken
  let t = at.getTime()
  for (;;) {
    const id = compactTimeId(new Date(t))
    if (!issued.has(id)) {
      // Reserved before the store is asked, so concurrent calls never pick the same id.
      issued.add(id)
      if (!(await heldBy(id, held))) return id
    }
    t += 1
  }
}

/** Forgets the ids this page has issued (unit tests only). */
export function resetIssuedIdsForTests(): void {
  issued.clear()
}

// Large IndexedDB writes cut into slices of the page's time.
//
// A request's value is copied (serialised) on the page's thread when the request is made,
// so thousands of requests made at once hold the thread for as long as copying them all
// takes: a second or more for a whole catalogue in WebKit. Here the requests of one
// transaction are made a few milliseconds' worth at a time, each slice from the success of
// the first request of the slice before: that keeps the transaction alive (all of it
// commits or none of it does), keeps the database busy with the rest of the previous slice
// meanwhile, and lets the page run its other tasks in between.
//
// The browser's storage serves every database of the page from one queue, so a request of
// a sale waits behind every request already sent before it. A write that only keeps a copy
// up to date (`background`) therefore keeps each slice to about BACKGROUND_TURN_MS of the
// storage's time, and has at most two slices sent at once: the next one goes when the
// first request of the one before is done. A sale's request then waits at most two such
// turns, not the tens of milliseconds a full slice takes, and the storage never stands idle
// between slices while the page's thread, busy with a scan, gets round to sending the next.

/** One request on the object store; its result, if wanted, goes to `done`. */
export interface SliceOp {
  run(store: IDBObjectStore): IDBRequest
  done?(result: unknown): void
}

/** How long one slice may take, in milliseconds. */
const SLICE_MS = 6

/** How long a background slice may keep the storage busy, in milliseconds. */
const BACKGROUND_TURN_MS = 2

/** Bounds of a background slice's number of requests (it starts at the lower). */
const BACKGROUND_MIN = 1
const BACKGROUND_MAX = 128

/** A read made first; when `holds` says no, nothing is written and the write fails with `error()`. */
interface SliceGuard {
  run(store: IDBObjectStore): IDBRequest
  holds(result: unknown): boolean
  error(): Error
}

/**
 * The requests of a write, made one at a time when their turn comes: a list of them, or
 * their number and the maker of the i-th (a whole table's requests are then never held
 * all at once).
 */
type SliceOps = readonly SliceOp[] | { count: number; at(i: number): SliceOp }

interface SliceOptions {
  durability?: IDBTransactionDurability
  /** A read made first that decides whether anything is written. */
  guard?: SliceGuard
  /** The write yields the storage to the page's other requests between its slices. */
  background?: boolean
}

/**
 * Runs `ops` in order in one readwrite transaction on `storeName`. Resolves once the
 * transaction has committed; rejects (nothing written) when a request or the commit fails.
 */
export function runInSlices(
  db: IDBDatabase,
  storeName: string,
  ops: SliceOps,
  { durability = 'default', guard, background = false }: SliceOptions = {},
): Promise<void> {
  const count = 'count' in ops ? ops.count : ops.length
  const at = 'count' in ops ? (i: number) => ops.at(i) : (i: number) => (ops as readonly SliceOp[])[i]
  return new Promise<void>((resolve, reject) => {
    let tx: IDBTransaction
    try {
      tx = db.transaction(storeName, 'readwrite', { durability })
    } catch (error) {
      reject(error)
      return
    }
    let failed: unknown = null
    tx.oncomplete = () => resolve()
    tx.onabort = () => reject(failed ?? tx.error ?? new Error('The write was aborted'))
    tx.onerror = (event) => {
      failed ??= (event.target as IDBRequest | null)?.error ?? tx.error
    }
    const store = tx.objectStore(storeName)
    let next = 0
    let budget = background ? BACKGROUND_MIN : Infinity
    const slice = () => {
      const t0 = performance.now()
      let first: IDBRequest | null = null
      let last: IDBRequest | null = null
      let made = 0
      try {
        // At least one request per slice, so a coarse clock cannot stall the loop.
        do {
          const op = at(next++)
          const request = op.run(store)
          if (op.done) request.addEventListener('success', () => op.done?.(request.result))
          first ??= request
          last = request
          made++
        } while (next < count && made < budget && performance.now() - t0 < SLICE_MS)
      } catch (error) {
        failed = error
        try {
          tx.abort()
        } catch {
          // already ending
        }
        return
      }
      if (next >= count || !first || !last) return
      let firstDone = NaN
      if (background) first.addEventListener('success', () => (firstDone = performance.now()))
      // The next slice is made once the first request of this one is done, so the
      // database always has the rest of this slice to work on meanwhile.
      first.addEventListener('success', slice)
      if (!background) return
      last.addEventListener('success', () => {
        // The storage's time for the slice's requests after its first, waits behind others'
        // requests included, sizes the slices to come.
        // Measured from the first request's answer, the round trip to the page is left out
        // (on a busy machine it alone outlasts a turn, and slices would shrink to one
        // request each); a slice grows at most twofold, since answers that reach a busy
        // page together make the storage look quicker than it was.
        const from = made > 1 ? firstDone : t0
        const took = Math.max(performance.now() - from, 0.1)
        const served = made > 1 ? made - 1 : made
        const fits = Math.round((served * BACKGROUND_TURN_MS) / took)
        budget = Math.min(BACKGROUND_MAX, 2 * made, Math.max(BACKGROUND_MIN, fits))
      })
    }
    if (!guard) {
      if (count > 0) slice()
      return
    }
    const check = guard.run(store)
    check.addEventListener('success', () => {
      if (guard.holds(check.result)) {
        if (count > 0) slice()
        return
      }
      failed = guard.error()
      tx.abort()
    })
  })
}

/** Yields to the page's other tasks once `budgetMs` have passed since the last yield. */
export function yielder(budgetMs = 8): () => Promise<void> {
  let since = performance.now()
  return async () => {
    if (performance.now() - since < budgetMs) return
    await nextTask()
    since = performance.now()
  }
}

// The yield is a message to the page itself, not a timer: timers set from timers wait at
// least 4 ms once nested five deep, and a loop that yields every few milliseconds would
// spend a third of its time waiting so.
let channel: MessageChannel | null = null
const waiting: Array<() => void> = []

function nextTask(): Promise<void> {
  if (!channel) {
    channel = new MessageChannel()
    channel.port1.onmessage = () => waiting.shift()?.()
    // Node (the unit tests) would otherwise stay alive for the open port.
    ;(channel.port1 as MessagePort & { unref?: () => void }).unref?.()
  }
  const port = channel.port2
  return new Promise((ok) => {
    waiting.push(ok)
    port.postMessage(null)
  })
}

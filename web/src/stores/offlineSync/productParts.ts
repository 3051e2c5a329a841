// How the cached product list is stored: in parts of up to PART_SIZE records, each under
// its own key of the `products` store ("products:000000", "products:000001", ... in list
// order), beside "lastProductsReloadTime".
//
// The list used to be one value under "products". Writing that value copies the whole
// catalogue on the page's thread (about a second at 50,000 products in WebKit), and a
// sale or a merge changes a handful of records. In parts, a sale rewrites the part of each
// sold product, a merge the parts its updates touch, and a whole new list is written a
// slice at a time, all in one transaction, so a reader sees the old list or the new one.
//
// A cache written in the old form is still read: when "products" holds a list, that list
// is the cache; the first write stores it in parts and removes the old value (so the old
// value, when present, is always the newest: nothing writes it any more).
import { STORE_KEYS, type TilloraStore } from '@/services/db'
import { connectionOf } from './durableStore'
import { runInSlices, yielder, type SliceOp } from './idbSlices'
import type { ProductRecord } from './productRecord'

export const PART_SIZE = 32
const PART_PREFIX = `${STORE_KEYS.products}:`
const PART_END = `${PART_PREFIX}\uffff`

// Beside the parts (outside their key range): which write of the whole list they belong
// to. A write of some parts checks it first, so parts never join a list that was cleared
// or written whole by someone else meanwhile.
const MARK_KEY = `${STORE_KEYS.products}Parts`

// Also beside the parts: stock updates received from the back end and not yet merged into
// them. The back end may count updates as delivered once it has sent them, so they are kept
// the moment they arrive (a page that ends during the merge merges them next time); every
// write of a whole new list removes them in its own transaction.
const RECEIVED_KEY = `${STORE_KEYS.products}Received`

/** A write of some parts found the stored parts not to be the ones it was planned on. */
export class StaleParts extends Error {
  constructor() {
    super('The stored product parts changed meanwhile')
    this.name = 'StaleParts'
  }
}

function newMark(): string {
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`
}

function partKey(n: number): string {
  return PART_PREFIX + String(n).padStart(6, '0')
}

/** The parts as stored: each part's number and how many records it holds, in list order. */
export interface PartLayout {
  numbers: number[]
  sizes: number[]
  /** The mark of the whole write the parts belong to. */
  mark: string
}

interface StoredList {
  list: ProductRecord[]
  layout: PartLayout | null
  /** The list came from the old single value and is not yet stored in parts. */
  oldForm: boolean
}

async function open(store: TilloraStore): Promise<{ db: IDBDatabase; storeName: string }> {
  await store.ready()
  const conn = connectionOf(store)
  if (!conn) throw new Error('The product cache could not be opened')
  return conn
}

function request<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((ok, fail) => {
    r.onsuccess = () => ok(r.result)
    r.onerror = () => fail(r.error)
  })
}

/** Reads the stored list: the old single value when there is one, else the parts in order. */
export async function readStoredList(store: TilloraStore): Promise<StoredList> {
  const { db, storeName } = await open(store)
  const tx = db.transaction(storeName, 'readonly')
  const os = tx.objectStore(storeName)
  const old = await request(os.get(STORE_KEYS.products))
  if (Array.isArray(old)) return { list: old as ProductRecord[], layout: null, oldForm: true }
  const mark = await request(os.get(MARK_KEY))
  const list: ProductRecord[] = []
  const layout: PartLayout = { numbers: [], sizes: [], mark: typeof mark === 'string' ? mark : '' }
  // A few parts per request, so no single answer copies the whole catalogue at once.
  let range = IDBKeyRange.bound(PART_PREFIX, PART_END)
  for (;;) {
    const [keys, values] = await Promise.all([
      request(os.getAllKeys(range, 40)),
      request(os.getAll(range, 40)),
    ])
    if (keys.length === 0) break
    keys.forEach((key, i) => {
      const part = values[i] as ProductRecord[]
      layout.numbers.push(Number(String(key).slice(PART_PREFIX.length)))
      layout.sizes.push(part.length)
      for (const p of part) list.push(p)
    })
    range = IDBKeyRange.bound(keys[keys.length - 1], PART_END, true)
  }
  // Parts without a mark are not known to belong together: the next write is a whole one.
  return { list, layout: layout.mark ? layout : null, oldForm: false }
}

/** Where each list position lies: the part's index in the layout. */
export class PartIndex {
  private starts: number[] = []
  constructor(readonly layout: PartLayout) {
    let at = 0
    for (const size of layout.sizes) {
      this.starts.push(at)
      at += size
    }
  }
  /** The index (in the layout) of the part holding list position `i`. */
  partOf(i: number): number {
    let lo = 0
    let hi = this.starts.length - 1
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1
      if (this.starts[mid] <= i) lo = mid
      else hi = mid - 1
    }
    return lo
  }
  start(part: number): number {
    return this.starts[part]
  }
}

/** The layout of a list written whole: full parts numbered from 0. */
export function wholeLayout(length: number): PartLayout {
  const layout: PartLayout = { numbers: [], sizes: [], mark: newMark() }
  for (let at = 0, n = 0; at < length; at += PART_SIZE, n++) {
    layout.numbers.push(n)
    layout.sizes.push(Math.min(PART_SIZE, length - at))
  }
  return layout
}

/**
 * Writes `list` with `layout`: the parts named in `dirty` (indexes into the layout; all
 * when omitted), and removes the parts of `removed` (numbers), the parts numbered above
 * the layout's last when the list was written whole, and the old single value. One
 * transaction, made a slice at a time, giving way to a sale's requests between slices (a
 * sale that meets a list write stores its queue entry on its own).
 */
export async function writeParts(
  store: TilloraStore,
  list: ProductRecord[],
  layout: PartLayout,
  dirty?: Iterable<number>,
  removed: Iterable<number> = [],
  options: { dropReceived?: boolean } = {},
): Promise<void> {
  const { db, storeName } = await open(store)
  const index = new PartIndex(layout)
  const ops: SliceOp[] = [{ run: (os) => os.delete(STORE_KEYS.products) }]
  if (options.dropReceived) ops.push({ run: (os) => os.delete(RECEIVED_KEY) })
  const parts = dirty ? [...dirty] : layout.numbers.map((_, i) => i)
  for (const i of parts) {
    const start = index.start(i)
    const key = partKey(layout.numbers[i])
    ops.push({ run: (os) => os.put(list.slice(start, start + layout.sizes[i]), key) })
  }
  for (const n of removed) ops.push({ run: (os) => os.delete(partKey(n)) })
  if (!dirty) {
    const last = layout.numbers.length ? layout.numbers[layout.numbers.length - 1] : -1
    ops.push({ run: (os) => os.delete(IDBKeyRange.bound(partKey(last + 1), PART_END)) })
    ops.push({ run: (os) => os.put(layout.mark, MARK_KEY) })
    await runInSlices(db, storeName, ops, { background: true })
    return
  }
  await runInSlices(db, storeName, ops, { guard: markGuard(layout.mark), background: true })
}

/**
 * Adds `rows` (converted stock updates) after the ones received before and not yet merged,
 * in one strict transaction; returns them all, oldest first. With no rows, only reads.
 */
export async function keepReceivedUpdates(store: TilloraStore, rows: ProductRecord[]): Promise<ProductRecord[]> {
  const { db, storeName } = await open(store)
  const tx = db.transaction(storeName, rows.length > 0 ? 'readwrite' : 'readonly', { durability: 'strict' })
  const os = tx.objectStore(storeName)
  let all: ProductRecord[] = []
  const read = os.get(RECEIVED_KEY)
  read.onsuccess = () => {
    const kept = Array.isArray(read.result) ? (read.result as ProductRecord[]) : []
    all = kept.concat(rows)
    if (rows.length > 0) os.put(all, RECEIVED_KEY)
  }
  await new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve()
    tx.onabort = () => reject(tx.error ?? new Error('The received updates could not be kept'))
  })
  return all
}

function markGuard(mark: string) {
  return {
    run: (os: IDBObjectStore) => os.get(MARK_KEY),
    holds: (stored: unknown) => stored === mark,
    error: () => new StaleParts(),
  }
}

/**
 * How `next` follows from `prev` (stored with `layout`, one record per SID) as records kept
 * in their parts and order (changed or not), records removed and records added at the end:
 * the new layout, the parts to write and the parts to remove. Null when `next` is better
 * written whole (no layout known, a SID held twice, or most records to be rewritten).
 */
export async function planParts(
  prev: ProductRecord[],
  layout: PartLayout | null,
  bySid: Map<number, number>,
  next: ProductRecord[],
  same: (a: ProductRecord, b: ProductRecord) => boolean,
): Promise<{ layout: PartLayout; dirty: number[]; removed: number[] } | null> {
  if (!layout || bySid.size !== prev.length) return null
  const pause = yielder()
  const index = new PartIndex(layout)
  const keptIn = new Array<number>(layout.sizes.length).fill(0)
  const dirty = new Set<number>()
  const kept = new Uint8Array(prev.length)
  let last = -1
  let appendFrom = next.length
  // Past this many parts to rewrite, the list is written whole anyway.
  const enough = next.length > 4 * PART_SIZE ? next.length / 2 / PART_SIZE : Infinity
  for (let j = 0; j < next.length; j++) {
    if (dirty.size > enough) return null
    if ((j & 1023) === 0) await pause()
    const p = next[j]
    const i = bySid.get(p?.SID)
    if (i === undefined || i <= last) {
      // From the first record that is not an old one in its old order, everything is new.
      appendFrom = j
      break
    }
    last = i
    kept[i] = 1
    const part = index.partOf(i)
    keptIn[part]++
    if (prev[i] !== p && !same(prev[i], p)) dirty.add(part)
  }
  for (let i = 0; i < prev.length; i++) if (!kept[i]) dirty.add(index.partOf(i))

  const out: PartLayout = { numbers: [], sizes: [], mark: layout.mark }
  const removed: number[] = []
  const write: number[] = []
  layout.numbers.forEach((n, part) => {
    if (keptIn[part] === 0) {
      removed.push(n)
      return
    }
    if (dirty.has(part)) write.push(out.numbers.length)
    out.numbers.push(n)
    out.sizes.push(keptIn[part])
  })
  let added = next.length - appendFrom
  let number = layout.numbers.length ? layout.numbers[layout.numbers.length - 1] + 1 : 0
  const lastPart = out.numbers.length - 1
  if (added > 0 && lastPart >= 0 && out.sizes[lastPart] < PART_SIZE) {
    const take = Math.min(added, PART_SIZE - out.sizes[lastPart])
    out.sizes[lastPart] += take
    added -= take
    if (!write.includes(lastPart)) write.push(lastPart)
  }
  for (; added > 0; added -= PART_SIZE) {
    write.push(out.numbers.length)
    out.numbers.push(number++)
    out.sizes.push(Math.min(PART_SIZE, added))
  }
  // Numbers keep their text order only up to six digits.
  if (number > 900_000) return null
  const rewritten = write.reduce((sum, part) => sum + out.sizes[part], 0)
  if (next.length > 4 * PART_SIZE && rewritten > next.length / 2) return null
  return { layout: out, dirty: write, removed }
}

/**
 * Writes the parts of `dirty` in one strict transaction with the requests that `alongside`
 * makes on its own store of the same database. False, with nothing done, when that store is
 * not on the same connection; rejects (nothing written) when the transaction fails.
 */
export async function writePartsAlong(
  store: TilloraStore,
  list: ProductRecord[],
  layout: PartLayout,
  dirty: Iterable<number>,
  alongside: { store: TilloraStore; work(store: IDBObjectStore): void },
): Promise<boolean> {
  const { db, storeName } = await open(store)
  await alongside.store.ready()
  const other = connectionOf(alongside.store)
  if (!other || other.db !== db) return false
  const index = new PartIndex(layout)
  let tx: IDBTransaction
  try {
    tx = db.transaction([storeName, other.storeName], 'readwrite', { durability: 'strict' })
  } catch {
    return false
  }
  return new Promise<boolean>((resolve, reject) => {
    let failed: unknown = null
    tx.oncomplete = () => resolve(true)
    tx.onabort = () => reject(failed ?? tx.error ?? new Error('The write was aborted'))
    tx.onerror = (event) => {
      failed ??= (event.target as IDBRequest | null)?.error ?? tx.error
    }
    let stale = false
    tx.onabort = () => (stale ? resolve(false) : reject(failed ?? tx.error ?? new Error('The write was aborted')))
    const os = tx.objectStore(storeName)
    const check = os.get(MARK_KEY)
    check.onsuccess = () => {
      if (check.result !== layout.mark) {
        // Not the parts this cut was planned on: nothing is written; the long way follows.
        stale = true
        tx.abort()
        return
      }
      try {
        alongside.work(tx.objectStore(other.storeName))
        for (const i of dirty) {
          const start = index.start(i)
          os.put(list.slice(start, start + layout.sizes[i]), partKey(layout.numbers[i]))
        }
      } catch (error) {
        failed = error
        try {
          tx.abort()
        } catch {
          // already ending
        }
      }
    }
  })
}

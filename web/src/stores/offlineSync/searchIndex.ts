// The search table "productSearchDB".products, kept equal to the cached list.
//
// Writing a row costs IndexedDB a fraction of a millisecond, so a whole table of tens of
// thousands of products takes seconds. The table is therefore kept by its own worker,
// apart from the list: a sale or a merge changes the list at once, and the worker then
// brings the table up to the newest list, writing only the rows that changed (in place,
// by the ids it gave them; new rows go at the end, where increasing ids put them, so
// the table keeps the order of the list). It rebuilds the whole table when it does not
// know what the table holds (the first write of a session) or when most rows changed.
// Every change is one transaction, so a reader never meets the table cleared or half
// filled, and the page's own lookups do not read the table at all (see catalogue.ts).
// The requests of a change are made a slice at a time (idbSlices.ts), so copying tens of
// thousands of rows never holds the page's thread; a sale's rows are written by their ids
// without comparing the lists.
import { markRaw, shallowRef } from 'vue'
import { openProductSearchDb, type ProductSearchDatabase, type ProductSearchRow } from '@/services/productSearchDb'
import { catalogue, sameRecord } from './catalogue'
import type { ProductRecord } from './productRecord'
import { runInSlices, yielder, type SliceOp } from './idbSlices'
import { logError, logInfo, logWarning } from '@/utils/log'

/**
 * The search database's handle, opened once and then kept: the one part that every other
 * part of the offline data is handed to reach the table.
 */
export class SearchDbHandle {
  readonly productSearchDB = shallowRef<ProductSearchDatabase | null>(null)

  initProductSearchDB(): ProductSearchDatabase | null {
    if (this.productSearchDB.value) return this.productSearchDB.value
    const db = openProductSearchDb()
    if (db) this.productSearchDB.value = markRaw(db)
    return db
  }
}

// The table is a copy of the cached list: its writes need not wait for the disk, and they
// give way to the page's other requests (a sale's) between their slices.
const BACKGROUND = { durability: 'relaxed', background: true } as const

// Above this share of changed rows a rebuild is cheaper than rewriting each row in place.
const DELTA_LIMIT_SHARE = 0.5

interface TableState {
  /** The list the table holds, when this page wrote it. */
  base: ProductRecord[] | null
  /** The table's row ids by SID (only SIDs held once). */
  ids: Map<number, number>
}

const states = new WeakMap<ProductSearchDatabase, TableState>()

function stateOf(db: ProductSearchDatabase): TableState {
  let s = states.get(db)
  if (!s) {
    s = { base: null, ids: new Map() }
    states.set(db, s)
  }
  return s
}

function tableRow(p: ProductRecord): ProductSearchRow {
  // A record that came from the table carries its old id; the table assigns new ones.
  if (!('id' in p)) return p
  const { id: _old, ...rest } = p as ProductSearchRow
  return rest as ProductSearchRow
}

function countRows(db: ProductSearchDatabase): Promise<number> {
  return db.products.count()
}

/**
 * The table's row count. When this page's own last write left the table holding `list`,
 * that write has made sure of it already (a change by rows counts them in its own
 * transaction, a rebuild writes every row in one), and the table is not read again: a count
 * of a whole catalogue's table costs WebKit as much as the change itself.
 */
export function countRowsHolding(db: ProductSearchDatabase, list: ProductRecord[]): Promise<number> {
  return stateOf(db).base === list ? Promise.resolve(list.length) : countRows(db)
}

async function connection(db: ProductSearchDatabase): Promise<IDBDatabase> {
  if (!db.isOpen()) await db.open()
  return db.backendDB()
}

// Rows removed by one request when the table is emptied. WebKit's storage empties a whole
// indexed table in one go for seconds, and every other request of the page waits meanwhile.
const CLEAR_STEP = 8

// A table whose ids spread wider than this (far beyond any catalogue's) is emptied in one
// request rather than by a flood of requests over ids it does not hold.
const CLEAR_SPAN_LIMIT = 2_000_000

/** The lowest and highest row id of the table; null when it is empty. */
function idBounds(idb: IDBDatabase, storeName: string): Promise<[number, number] | null> {
  return new Promise((resolve, reject) => {
    const tx = idb.transaction(storeName, 'readonly')
    const os = tx.objectStore(storeName)
    const low = os.openKeyCursor(null, 'next')
    const high = os.openKeyCursor(null, 'prev')
    tx.oncomplete = () =>
      resolve(low.result && high.result ? [low.result.primaryKey as number, high.result.primaryKey as number] : null)
    tx.onabort = () => reject(tx.error ?? new Error('The search table could not be read'))
  })
}

/**
 * The requests that empty the table, a few rows each, from the ids it held when asked;
 * the last one removes whatever came above them meanwhile, so that the table ends as
 * empty as a clear leaves it.
 */
function clearingOps(bounds: [number, number] | null): SliceOp[] {
  if (!bounds || bounds[1] - bounds[0] > CLEAR_SPAN_LIMIT) return [{ run: (os) => os.clear() }]
  const [low, high] = bounds
  const ops: SliceOp[] = []
  for (let from = low; from <= high; from += CLEAR_STEP) {
    const range = IDBKeyRange.bound(from, Math.min(from + CLEAR_STEP - 1, high))
    ops.push({ run: (os) => os.delete(range) })
  }
  const above = IDBKeyRange.lowerBound(high, true)
  ops.push({ run: (os) => os.delete(above) })
  return ops
}

/** Clears the table and adds every record of `list`, in one transaction. */
async function replaceTable(db: ProductSearchDatabase, list: ProductRecord[]): Promise<void> {
  const state = stateOf(db)
  state.base = null
  const idb = await connection(db)
  const clearing = clearingOps(await idBounds(idb, db.products.name))
  const c = clearing.length
  // The table's key generator gives the rows of one transaction consecutive ids, so only
  // the first and the last id are listened for: a listener on every row's request would
  // run tens of thousands of times on the page's thread.
  let first = NaN
  let last = NaN
  // The requests are made as their turn comes: a whole table's worth of them at once
  // would hold the page's thread (and its memory) for nothing.
  const at = (i: number): SliceOp => {
    if (i < c) return clearing[i]
    const n = i - c + 1
    const p = list[n - 1]
    if (n === 1 || n === list.length) {
      return {
        run: (os) => os.add(tableRow(p)),
        done: (key) => {
          if (n === 1) first = key as number
          if (n === list.length) last = key as number
        },
      }
    }
    return { run: (os) => os.add(tableRow(p)) }
  }
  await runInSlices(idb, db.products.name, { count: list.length + c, at }, BACKGROUND)
  if (list.length > 0 && last - first !== list.length - 1) {
    // Not the ids expected: the rows cannot be named, so the next change rebuilds.
    state.ids = new Map()
    return
  }
  const ids = new Map<number, number>()
  const repeated = new Set<number>()
  const pause = yielder()
  for (let i = 0; i < list.length; i++) {
    if ((i & 1023) === 0) await pause()
    const sid = list[i].SID
    if (ids.has(sid)) repeated.add(sid)
    else ids.set(sid, first + i)
  }
  for (const sid of repeated) ids.delete(sid)
  state.ids = ids
  state.base = list
}

interface Delta {
  puts: ProductSearchRow[]
  removeIds: number[]
  removedSids: number[]
  added: ProductRecord[]
}

const sidIndex = new WeakMap<ProductRecord[], Map<number, number> | null>()

// Index of a list by SID, made a slice of the page's time at a go; null when a SID is
// held twice (its rows cannot be told apart).
async function indexBySid(list: ProductRecord[]): Promise<Map<number, number> | null> {
  if (sidIndex.has(list)) return sidIndex.get(list) ?? null
  const pause = yielder()
  let at: Map<number, number> | null = new Map()
  for (let i = 0; i < list.length; i++) {
    if ((i & 1023) === 0) await pause()
    if (at.has(list[i].SID)) {
      at = null
      break
    }
    at.set(list[i].SID, i)
  }
  sidIndex.set(list, at)
  return at
}

// Above this many changed rows (of a list of `length`) a rebuild is cheaper.
function deltaLimit(length: number): number {
  return Math.max(100, length * DELTA_LIMIT_SHARE)
}

// How `next` follows from `prev` as rows kept in place (changed or not), rows removed
// and rows added at the end; null when some row's id is unknown, or when so many rows
// changed that the table is better rebuilt (found out as soon as it is so, before
// copying every changed row).
async function planDelta(prev: ProductRecord[], next: ProductRecord[], ids: Map<number, number>): Promise<Delta | null> {
  const pause = yielder()
  const at = await indexBySid(prev)
  if (!at) return null
  const limit = deltaLimit(next.length)
  const kept = new Uint8Array(prev.length)
  const delta: Delta = { puts: [], removeIds: [], removedSids: [], added: [] }
  let last = -1
  let appending = false
  for (let j = 0; j < next.length; j++) {
    const p = next[j]
    if ((j & 1023) === 0) await pause()
    if (delta.puts.length + delta.added.length > limit) return null
    if (!appending) {
      const i = at.get(p.SID)
      if (i !== undefined && i > last) {
        last = i
        kept[i] = 1
        if (prev[i] !== p && !sameRecord(prev[i], p)) {
          const id = ids.get(p.SID)
          if (id === undefined) return null
          delta.puts.push({ ...tableRow(p), id })
        }
        continue
      }
      // From the first record that is not an old one in its old order, everything is new.
      appending = true
    }
    delta.added.push(p)
  }
  for (let i = 0; i < prev.length; i++) {
    if (kept[i]) continue
    const id = ids.get(prev[i].SID)
    if (id === undefined) return null
    delta.removeIds.push(id)
    delta.removedSids.push(prev[i].SID)
  }
  return delta
}

/** Makes the table equal to `next` from `prev` by changed rows; false when it cannot. */
async function applyDelta(db: ProductSearchDatabase, prev: ProductRecord[], next: ProductRecord[]): Promise<boolean> {
  const state = stateOf(db)
  const delta = await planDelta(prev, next, state.ids)
  if (!delta) return false
  const size = delta.puts.length + delta.removeIds.length + delta.added.length
  if (size === 0) {
    state.base = next
    return true
  }
  if (size > deltaLimit(next.length)) return false
  const addedKeys: number[] = new Array(delta.added.length)
  let rows = -1
  state.base = null
  const ops: SliceOp[] = []
  for (const id of delta.removeIds) ops.push({ run: (os) => os.delete(id) })
  for (const row of delta.puts) ops.push({ run: (os) => os.put(row) })
  delta.added.forEach((p, i) =>
    ops.push({ run: (os) => os.add(tableRow(p)), done: (key) => (addedKeys[i] = key as number) }),
  )
  ops.push({ run: (os) => os.count(), done: (n) => (rows = n as number) })
  await runInSlices(await connection(db), db.products.name, ops, BACKGROUND)
  for (const sid of delta.removedSids) state.ids.delete(sid)
  const seen = new Set<number>()
  delta.added.forEach((p, i) => {
    // A SID held twice cannot name one row: such rows are left to a rebuild.
    if (state.ids.has(p.SID) || seen.has(p.SID)) state.ids.delete(p.SID)
    else state.ids.set(p.SID, addedKeys[i])
    seen.add(p.SID)
  })
  if (rows !== next.length) {
    logWarning(`Search table holds ${rows} rows for ${next.length} products, rebuilding it`)
    return false
  }
  state.base = next
  return true
}

/**
 * Inside the worker: the rows of a sale's stock cut, written by their ids when the table
 * holds `before`; otherwise the table is brought up to the newest list as after any change.
 */
async function rowsStep(
  search: SearchDbHandle,
  before: ProductRecord[],
  after: ProductRecord[],
  rows: ProductRecord[],
): Promise<void> {
  const db = search.initProductSearchDB()
  const state = db ? stateOf(db) : null
  const ids = state ? rows.map((p) => state.ids.get(p.SID)) : []
  if (!db || !state || state.base !== before || ids.some((id) => id === undefined)) return updateStep(search)
  try {
    state.base = null
    await runInSlices(
      await connection(db),
      db.products.name,
      rows.map((p, i) => ({ run: (os) => os.put({ ...tableRow(p), id: ids[i] }) })),
      BACKGROUND,
    )
    state.base = after
  } catch (error) {
    logError('Error updating search database:', error)
    return updateStep(search)
  }
}

/** Inside the worker: brings the table up to `list`, by changed rows when it can. */
async function bringUpTo(db: ProductSearchDatabase, list: ProductRecord[]): Promise<void> {
  const { base } = stateOf(db)
  if (base === list) return
  if (base && (await applyDelta(db, base, list))) return
  await replaceTable(db, list)
}

// ---- the worker ---------------------------------------------------------------------

let tail: Promise<unknown> = Promise.resolve()

function inWorker<T>(task: () => Promise<T>): Promise<T> {
  const run = tail.then(task, task)
  tail = run.then(
    () => undefined,
    () => undefined,
  )
  return run
}

async function updateStep(search: SearchDbHandle): Promise<void> {
  const list = await catalogue.load()
  try {
    const db = search.initProductSearchDB()
    if (!db) throw new Error('Database initialization failed')
    if (stateOf(db).base === list) return
    await bringUpTo(db, list)
    logInfo('Products also updated in search database')
  } catch (error) {
    logError('Error updating search database:', error)
    logInfo('Attempting to repair search database')
    try {
      await healthStep(search)
      const db = search.initProductSearchDB()
      if (!db) throw new Error('Database initialization failed')
      await replaceTable(db, await catalogue.load())
      logInfo('Products updated in search database after repair')
    } catch (repairError) {
      logError('Failed to repair and update search database:', repairError)
    }
  }
}

async function fillStep(search: SearchDbHandle, force: boolean): Promise<ProductSearchDatabase> {
  try {
    logInfo('Starting product search database initialization')
    const db = search.initProductSearchDB()
    if (!db) throw new Error('Database initialization failed')
    const rows = await countRows(db)
    logInfo(`Current product count in search database: ${rows}`)
    if (force || rows < 10) {
      if (rows < 10) logInfo('Product search database is empty or has very few items, loading from localForage')
      const list = await catalogue.load()
      if (list.length > 0) {
        logInfo(`Found ${list.length} products in localForage, adding to search database`)
        await replaceTable(db, list)
        logInfo(`Initialized product search database with ${list.length} products`)
      } else {
        logInfo('No products found in localForage, search database will be empty')
      }
    } else {
      logInfo(`Product search database already contains ${rows} products, skipping initialization`)
    }
    return db
  } catch (error) {
    logError('Error initializing product search database:', error)
    throw error
  }
}

async function healthStep(search: SearchDbHandle): Promise<boolean> {
  try {
    logInfo('Verifying product database health')
    const db = search.initProductSearchDB()
    if (!db) {
      logError('Database verification failed: Database initialization returned null')
      return false
    }
    const rows = await countRows(db)
    logInfo(`Database verification: Found ${rows} products`)
    if (rows === 0) {
      const list = await catalogue.load()
      if (list.length > 0) {
        logInfo('Database verification: Reinitializing database with products from localForage')
        await fillStep(search, false)
        return true
      }
    }
    return rows > 0
  } catch (error) {
    logError('Database verification failed with error:', error)
    return false
  }
}

/**
 * After the list changed: brings the table up to the newest list; on failure one repair
 * (health check, then a whole rebuild). Nothing is raised: the saved list stands.
 */
export function updateSearchTable(search: SearchDbHandle): Promise<void> {
  return inWorker(() => updateStep(search))
}

/** After a sale's stock cut from `before` to `after`: writes the changed `rows`. */
export function updateSearchRows(
  search: SearchDbHandle,
  before: ProductRecord[],
  after: ProductRecord[],
  rows: ProductRecord[],
): Promise<void> {
  return inWorker(() => rowsStep(search, before, after, rows))
}

/**
 * Fills the table from the cached list when forced or when it holds fewer than 10 rows.
 * Raises when the database cannot be made or read.
 */
export function fillSearchTable(search: SearchDbHandle, force = false): Promise<ProductSearchDatabase> {
  return inWorker(() => fillStep(search, force))
}

/** True when the table holds rows (after refilling an empty one from a non-empty cache). */
export function checkSearchHealth(search: SearchDbHandle): Promise<boolean> {
  return inWorker(() => healthStep(search))
}

/** Resolves once every table change asked for so far has ended. */
export function searchTableSettled(): Promise<void> {
  return inWorker(async () => undefined)
}

/** Forgets what this page knew of the table (tests start each case afresh). */
export function resetSearchTableState(): void {
  tail = Promise.resolve()
}

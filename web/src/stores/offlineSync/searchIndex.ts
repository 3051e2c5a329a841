// The search table "productSearchDB".products, kept equal to the cached list.
//
// Every change of the table is one transaction, so a reader never meets it cleared or
// half filled: a whole rebuild clears and adds in one go, and a change of a few rows (a
// sale's stock cut, an incremental update) touches only those rows, in place, keeping
// the table in the order of the list (rows are found by their product code and SID;
// new rows go at the end, where the increasing ids put them).
import type { ProductSearchDatabase, ProductSearchRow } from '@/services/productSearchDb'
import { catalogue, sameRecord, type RowChange } from './catalogue'
import type { ProductRecord } from './productRecord'

/** What the search-table code needs of the store: its way to open the database. */
export interface SearchDbOpener {
  initProductSearchDB(): ProductSearchDatabase | null
}

// Above this share of changed rows a rebuild is cheaper than finding each row.
const DELTA_LIMIT_SHARE = 0.2

/** The table's row ids by SID, as this page last wrote them (only SIDs held once). */
const rowIdsByDb = new WeakMap<ProductSearchDatabase, Map<number, number>>()

function rowIds(db: ProductSearchDatabase): Map<number, number> {
  let ids = rowIdsByDb.get(db)
  if (!ids) {
    ids = new Map()
    rowIdsByDb.set(db, ids)
  }
  return ids
}

function rememberIds(db: ProductSearchDatabase, list: ProductRecord[], keys: number[]): void {
  const ids = new Map<number, number>()
  const repeated = new Set<number>()
  list.forEach((p, i) => {
    if (ids.has(p.SID)) repeated.add(p.SID)
    else ids.set(p.SID, keys[i])
  })
  for (const sid of repeated) ids.delete(sid)
  rowIdsByDb.set(db, ids)
}

/** Forgets what this page knew of the table's ids (after someone else emptied it). */
export function forgetRowIds(db: ProductSearchDatabase): void {
  rowIdsByDb.delete(db)
}

function tableRow(p: ProductRecord): ProductSearchRow {
  // A record that came from the table carries its old id; the table assigns new ones.
  if (!('id' in p)) return p
  const { id: _old, ...rest } = p as ProductSearchRow
  return rest as ProductSearchRow
}

function isKey(value: unknown): boolean {
  return (typeof value === 'string' || (typeof value === 'number' && !Number.isNaN(value)))
}

class RowNotFound extends Error {}

// Inside a transaction: the id of the row that holds this record (same code, same SID).
async function findRowId(db: ProductSearchDatabase, p: ProductRecord): Promise<number> {
  const known = rowIds(db).get(p.SID)
  if (known !== undefined) return known
  if (!isKey(p.productCode)) throw new RowNotFound(`no usable product code for SID ${p.SID}`)
  const rows = await db.products
    .where('productCode')
    .equals(p.productCode as string | number)
    .filter((r) => r.SID === p.SID)
    .toArray()
  if (rows.length !== 1 || rows[0].id === undefined) throw new RowNotFound(`row of SID ${p.SID} not found`)
  return rows[0].id
}

export function countRows(db: ProductSearchDatabase): Promise<number> {
  return db.products.count()
}

/** Clears the table and adds every record of `list`, in one transaction. */
export async function replaceTable(db: ProductSearchDatabase, list: ProductRecord[]): Promise<void> {
  let keys: number[] = []
  const rows = list.map(tableRow)
  await db.transaction('rw', db.products, async () => {
    await db.products.clear()
    keys = (await db.products.bulkAdd(rows, { allKeys: true })) as number[]
  })
  rememberIds(db, list, keys)
}

/** Puts the changed records into their rows, in one transaction; rebuilds when a row is missing. */
export async function putChangedRows(db: ProductSearchDatabase, changes: RowChange[], list: ProductRecord[]): Promise<void> {
  if (changes.length === 0) return
  try {
    await db.transaction('rw', db.products, async () => {
      const rows: ProductSearchRow[] = []
      for (const { before, after } of changes) rows.push({ ...tableRow(after), id: await findRowId(db, before) })
      await db.products.bulkPut(rows)
    })
    const ids = rowIds(db)
    for (const { before, after } of changes) {
      const id = ids.get(before.SID)
      if (id !== undefined && before.SID !== after.SID) {
        ids.delete(before.SID)
        ids.set(after.SID, id)
      }
    }
  } catch (error) {
    if (!(error instanceof RowNotFound)) throw error
    console.warn('Search table does not match the cached list, rebuilding it:', error.message)
    await replaceTable(db, list)
  }
}

interface Delta {
  puts: Array<{ before: ProductRecord; after: ProductRecord }>
  removed: ProductRecord[]
  added: ProductRecord[]
}

// How `next` follows from `prev` as rows kept in place (changed or not), rows removed
// and rows added at the end. Null when `prev` holds a SID twice (rows cannot be told apart).
function planDelta(prev: ProductRecord[], next: ProductRecord[]): Delta | null {
  const at = new Map<number, number>()
  for (let i = 0; i < prev.length; i++) {
    if (at.has(prev[i].SID)) return null
    at.set(prev[i].SID, i)
  }
  const kept = new Uint8Array(prev.length)
  const delta: Delta = { puts: [], removed: [], added: [] }
  let last = -1
  let appending = false
  for (const p of next) {
    if (!appending) {
      const i = at.get(p.SID)
      if (i !== undefined && i > last) {
        last = i
        kept[i] = 1
        if (!sameRecord(prev[i], p)) delta.puts.push({ before: prev[i], after: p })
        continue
      }
      // From the first record that is not an old one in its old order, everything is new.
      appending = true
    }
    delta.added.push(p)
  }
  for (let i = 0; i < prev.length; i++) if (!kept[i]) delta.removed.push(prev[i])
  return delta
}

/**
 * Makes the table equal to `next`, given that it held `prev`: the changed rows only when
 * they are few, else a rebuild; one transaction either way.
 */
export async function syncTable(db: ProductSearchDatabase, prev: ProductRecord[] | null, next: ProductRecord[]): Promise<void> {
  const delta = prev ? planDelta(prev, next) : null
  const size = delta ? delta.puts.length + delta.removed.length + delta.added.length : Infinity
  if (!delta || size > Math.max(50, next.length * DELTA_LIMIT_SHARE)) {
    await replaceTable(db, next)
    return
  }
  if (size === 0) return
  let addedKeys: number[] = []
  try {
    await db.transaction('rw', db.products, async () => {
      const removeIds: number[] = []
      for (const p of delta.removed) removeIds.push(await findRowId(db, p))
      const putRows: ProductSearchRow[] = []
      for (const { before, after } of delta.puts) putRows.push({ ...tableRow(after), id: await findRowId(db, before) })
      await db.products.bulkDelete(removeIds)
      await db.products.bulkPut(putRows)
      addedKeys = (await db.products.bulkAdd(delta.added.map(tableRow), { allKeys: true })) as number[]
      const rows = await db.products.count()
      if (rows !== next.length) throw new RowNotFound(`table holds ${rows} rows, list ${next.length}`)
    })
  } catch (error) {
    if (!(error instanceof RowNotFound)) throw error
    console.warn('Search table does not match the cached list, rebuilding it:', error.message)
    await replaceTable(db, next)
    return
  }
  const ids = rowIds(db)
  for (const p of delta.removed) ids.delete(p.SID)
  const kept = new Set(ids.keys())
  const seen = new Set<number>()
  delta.added.forEach((p, i) => {
    // A SID held twice cannot name one row: leave it to be looked up by code.
    if (kept.has(p.SID) || seen.has(p.SID)) ids.delete(p.SID)
    else ids.set(p.SID, addedKeys[i])
    seen.add(p.SID)
  })
}

/**
 * After the list was written: brings the table up to it; on failure one repair (health
 * check, then a whole rebuild). The saved list stands either way; nothing is raised.
 */
export async function updateSearchTable(
  opener: SearchDbOpener,
  prev: ProductRecord[] | null,
  next: ProductRecord[],
  changes?: RowChange[],
): Promise<void> {
  try {
    const db = opener.initProductSearchDB()
    if (!db) throw new Error('Database initialization failed')
    if (changes) await putChangedRows(db, changes, next)
    else await syncTable(db, prev, next)
    console.log('Products also updated in search database')
  } catch (error) {
    console.error('Error updating search database:', error)
    console.log('Attempting to repair search database')
    try {
      await checkSearchHealth(opener)
      const db = opener.initProductSearchDB()
      if (!db) throw new Error('Database initialization failed')
      await replaceTable(db, next)
      console.log('Products updated in search database after repair')
    } catch (repairError) {
      console.error('Failed to repair and update search database:', repairError)
    }
  }
}

/**
 * Fills the table from the cached list when forced or when it holds fewer than 10 rows.
 * Raises when the database cannot be made or read.
 */
export async function fillSearchTable(opener: SearchDbOpener, force = false): Promise<ProductSearchDatabase> {
  try {
    console.log('Starting product search database initialization')
    const db = opener.initProductSearchDB()
    if (!db) throw new Error('Database initialization failed')
    const rows = await countRows(db)
    console.log(`Current product count in search database: ${rows}`)
    if (force || rows < 10) {
      if (rows < 10) console.log('Product search database is empty or has very few items, loading from localForage')
      const list = await catalogue.load()
      if (list.length > 0) {
        console.log(`Found ${list.length} products in localForage, adding to search database`)
        await replaceTable(db, list)
        console.log(`Initialized product search database with ${list.length} products`)
      } else {
        console.log('No products found in localForage, search database will be empty')
      }
    } else {
      console.log(`Product search database already contains ${rows} products, skipping initialization`)
    }
    return db
  } catch (error) {
    console.error('Error initializing product search database:', error)
    throw error
  }
}

/** True when the table holds rows (after refilling an empty one from a non-empty cache). */
export async function checkSearchHealth(opener: SearchDbOpener): Promise<boolean> {
  try {
    console.log('Verifying product database health')
    const db = opener.initProductSearchDB()
    if (!db) {
      console.error('Database verification failed: Database initialization returned null')
      return false
    }
    const rows = await countRows(db)
    console.log(`Database verification: Found ${rows} products`)
    if (rows === 0) {
      const list = await catalogue.load()
      if (list.length > 0) {
        console.log('Database verification: Reinitializing database with products from localForage')
        await fillSearchTable(opener, false)
        return true
      }
    }
    return rows > 0
  } catch (error) {
    console.error('Database verification failed with error:', error)
    return false
  }
}

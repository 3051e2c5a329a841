// The benchmark page: the catalogue work of the till, done the way the store does it and
// the plain way (whole list read and written per operation, the search table cleared and
// refilled, searches scanning the table), side by side in one browser profile. The
// driver (../catalogue.mjs) calls window.bench and prints the figures: in Chromium through
// the browser's own remote control, in the till's web view (WebKitGTK) through the small
// command loop at the end of this file, which asks the driver over HTTP what to run.
//
// WebKit's clock moves in 1 ms steps, so quick operations are timed in batches, and the
// page's main thread is watched by a heartbeat that reports its longest stall (the long
// task), which both engines measure the same way.
import Dexie, { type Table } from 'dexie'
import localforage from 'localforage'
import { api, buildApiUrl } from '@/services/api'
import { seatMarketTill, TILL, tillEntry } from '../../tests/fakes/seatedTill'
import {
  categoryProducts,
  deduplicateProducts,
  findActiveByProductCode,
  searchActiveProducts,
  useOfflineSyncStore,
  type ProductRecord,
} from '@/stores/offlineSync'
import { catalogue } from '@/stores/offlineSync/catalogue'
import { mergeUpdates } from '@/stores/offlineSync/incrementalUpdate'
import { convertStockRows, dedupeBySid, isActiveProduct } from '@/stores/offlineSync/productRecord'
import { searchTableSettled } from '@/stores/offlineSync/searchIndex'
import { addQueueEntry } from '@/stores/offlineSync/durableStore'
import { runInSlices, type SliceOp } from '@/stores/offlineSync/idbSlices'
import { offlineInvoicesStore } from '@/services/db'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { publishBench } from '../pageDriver'

const flags = { noNegativeQty: 'true', noExpired: 'true' }

// ---- the plain way ------------------------------------------------------------------

class PlainSearchDb extends Dexie {
  products!: Table<ProductRecord & { id?: number }, number>
  constructor() {
    super('productSearchDB-plain')
    this.version(1).stores({ products: '++id, productCode, brand, description, generics' })
  }
}
const plainDb = new PlainSearchDb()
const plainProducts = localforage.createInstance({ name: 'tilloraDB-plain', storeName: 'products' })
const plainQueue = localforage.createInstance({ name: 'tilloraDB-plain', storeName: 'offlineInvoices' })

async function plainRead(): Promise<ProductRecord[]> {
  return (await plainProducts.getItem<ProductRecord[]>('products')) ?? []
}

async function plainSave(list: ProductRecord[]): Promise<void> {
  await plainProducts.setItem('products', list)
  await plainDb.products.clear()
  await plainDb.products.bulkAdd(list)
}

function plainMatches(row: ProductRecord, needle: string): boolean {
  const text = (v: unknown) => String(v ?? '').toLowerCase()
  const generics = typeof row.generics === 'string' ? row.generics : JSON.stringify(row.generics ?? '')
  return (
    text(row.brand).includes(needle) ||
    text(row.productCode).includes(needle) ||
    text(row.description).includes(needle) ||
    String(generics).toLowerCase().includes(needle)
  )
}

const plain = {
  barcode: async (code: string) =>
    deduplicateProducts(await plainDb.products.where('productCode').equals(code).filter((r) => r.isActive === '1').toArray()),
  search: async (text: string) => {
    const needle = text.toLowerCase()
    return deduplicateProducts(await plainDb.products.filter((r) => r.isActive === '1' && plainMatches(r, needle)).limit(50).toArray())
  },
  category: async (id: unknown) => {
    const list = deduplicateProducts<ProductRecord>(await plainRead())
    return list.filter((p) => p.categoryID === id).slice(0, 50)
  },
  async sale(invoice: { uniqueID: string; cart: Array<{ SID: number; qty: number }> }) {
    await plainQueue.setItem(invoice.uniqueID, JSON.parse(JSON.stringify(invoice)))
    const list = await plainRead()
    for (const line of invoice.cart) {
      const p = list.find((x) => x.SID === line.SID)
      if (p) p.stockQty -= line.qty
    }
    await plainSave(list)
  },
  async reload(): Promise<number> {
    const count = Number((await api.get(buildApiUrl('stock/countAllStock'), { params: { storeID: 1, request: 'external' } })).data.body.count)
    const gathered: ProductRecord[] = []
    for (let offset = 0; ; offset += 100) {
      const rows = (await api.get(buildApiUrl('stock/fetchAllStock'), {
        params: { needle: '', storeID: 1, request: 'external', offset, rowCount: 100, ...flags },
      })).data.body.data
      const converted = convertStockRows(rows)
      if (converted.length === 0) break
      gathered.push(...converted)
      if (offset > count + 1000) break
    }
    const list = dedupeBySid(gathered.filter(isActiveProduct))
    await plainSave(list)
    return list.length
  },
  async merge(): Promise<number> {
    const rows = (await api.get(buildApiUrl('stock/fetchUpdatedStock'), {
      params: { storeID: 1, request: 'external', ...flags, offset: 0, rowCount: 200, appID: TILL.code },
    })).data.body.data
    const updates = convertStockRows(rows, true)
    const merged = mergeUpdates(await plainRead(), updates).filter(isActiveProduct)
    await plainSave(merged)
    // The second rebuild, in batches of 50, with its count check.
    await plainDb.products.clear()
    for (let i = 0; i < merged.length; i += 50) await plainDb.products.bulkAdd(merged.slice(i, i + 50))
    await plainDb.products.count()
    return updates.length
  },
}

// ---- the store's way ----------------------------------------------------------------

let sync: ReturnType<typeof useOfflineSyncStore>

async function setup(backendUrl: string): Promise<void> {
  sync = await seatMarketTill(backendUrl)
  // Connectivity is not what is measured: the till's web view would ask the host, which
  // probes the back end it was built for.
  const status = useOnlineStatusStore()
  status.initializeOnlineStatus = (() => undefined) as never
  status.online = true
  // Dialogs are not part of what is measured.
  sync.swalError = async () => undefined
  sync.swalWarning = async () => undefined
  sync.swalSuccess = async () => undefined
}

const ours = {
  barcode: (code: string) => findActiveByProductCode(code),
  search: (text: string) => searchActiveProducts(text),
  category: (id: unknown) => categoryProducts(id),
  async sale(invoice: { uniqueID: string; cart: Array<{ SID: number; qty: number }> }) {
    await sync.queueOfflineInvoice(invoice)
  },
  async reload(): Promise<number> {
    await sync.fetchAllStocksAndSave('reset')
    return (await categoryProducts('all')).total
  },
  async merge(): Promise<number> {
    await sync.fetchUpdatedStocks('periodic', undefined, tillEntry)
    return 200
  },
}

type Way = typeof ours

function way(name: string): Way {
  return (name === 'plain' ? plain : ours) as Way
}

// ---- measuring ----------------------------------------------------------------------

function heap(): number {
  return (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0
}

async function timed<T>(fn: () => Promise<T>): Promise<{ ms: number; value: T }> {
  const t0 = performance.now()
  const value = await fn()
  return { ms: performance.now() - t0, value }
}

/**
 * Watches the main thread while `fn` runs: a timer every 5 ms notes how late it fires; the
 * worst lateness is the longest task that ran meanwhile.
 */
async function watched<T>(fn: () => Promise<T>): Promise<{ ms: number; value: T; stallMs: number }> {
  const period = 5
  let last = performance.now()
  let worst = 0
  const beat = setInterval(() => {
    const now = performance.now()
    worst = Math.max(worst, now - last - period)
    last = now
  }, period)
  try {
    const r = await timed(fn)
    worst = Math.max(worst, performance.now() - last - period)
    return { ...r, stallMs: Math.max(0, worst) }
  } finally {
    clearInterval(beat)
  }
}

/** Times `rounds` calls in batches of `batch`: the per-call mean of each batch, and each call's own time. */
async function batched(rounds: number, batch: number, fn: (i: number) => Promise<boolean>) {
  const means: number[] = []
  const single: number[] = []
  let misses = 0
  for (let i = 0; i < rounds; i += batch) {
    const t0 = performance.now()
    for (let j = i; j < Math.min(rounds, i + batch); j++) {
      const s = performance.now()
      if (!(await fn(j))) misses++
      single.push(performance.now() - s)
    }
    means.push((performance.now() - t0) / Math.min(batch, rounds - i))
  }
  return { means, single, misses }
}

async function list(name: string): Promise<ProductRecord[]> {
  return name === 'plain' ? plainRead() : sync.getProductsFromLocalForage()
}

let saleSeq = 0

async function oneSale(name: string) {
  // The store's own copy, not a copy of it: a sale on the till does not copy the catalogue.
  const products = name === 'plain' ? await plainRead() : ((await catalogue.load()) as ProductRecord[])
  const p = products[(saleSeq * 7919) % products.length]
  const invoice = { uniqueID: `bench${name}${++saleSeq}`, storeID: 1, userID: 11, cart: [{ SID: p.SID, qty: 1 }] }
  return watched(async () => {
    const r = await timed(() => way(name).sale(invoice))
    // Whatever the store leaves for later (the stored list, the search table's rows) is
    // not the sale's wait, but its long tasks count.
    const later = name === 'plain' ? { ms: 0 } : await timed(() => sync.flushProductWrites())
    return { ms: r.ms, writeBackMs: later.ms }
  })
}

async function whileLooking<T>(name: string, codes: string[], work: () => Promise<T>) {
  let done = false
  const running = work().finally(() => (done = true))
  const times: number[] = []
  let misses = 0
  for (let i = 0; !done; i++) {
    const r = await timed(() => way(name).barcode(codes[i % codes.length]))
    times.push(r.ms)
    if (r.value.length === 0) misses++
    await new Promise((ok) => setTimeout(ok, 10))
  }
  await running
  return { times, misses }
}

const bench = {
  setup,

  async reload(name: string) {
    let peak = heap()
    const sampler = setInterval(() => (peak = Math.max(peak, heap())), 50)
    const start = heap()
    try {
      const r = await watched(async () => {
        const n = await way(name).reload()
        if (name === 'ours') await searchTableSettled()
        return n
      })
      return { ms: r.ms, products: r.value, stallMs: r.stallMs, peakHeapMB: peak / 2 ** 20, startHeapMB: start / 2 ** 20 }
    } finally {
      clearInterval(sampler)
    }
  },

  /** A save of the whole list with every row changed, so the whole table is rebuilt. */
  async save(name: string, round: number) {
    const next = (await list(name)).map((p) => ({ ...p, sellingPrice: p.sellingPrice + round + 1 }))
    const t0 = performance.now()
    // When the page's lookups see the new list (the store's way: before the table is rebuilt).
    let visible = NaN
    const stop = catalogue.onChange(() => (visible = performance.now() - t0))
    const r = await watched(async () => {
      if (name === 'plain') return plainSave(next)
      await sync.saveProductsToLocalForage(next)
      await searchTableSettled()
    })
    stop()
    return { ms: r.ms, visibleMs: name === 'plain' ? r.ms : visible, stallMs: r.stallMs }
  },

  async sale(name: string) {
    const r = await oneSale(name)
    return { ms: r.value.ms, writeBackMs: r.value.writeBackMs, stallMs: r.stallMs }
  },

  /** Where a sale's time goes: the queue write, the queue count, the stock cut. */
  async saleSteps(count: number) {
    const products = (await catalogue.load()) as ProductRecord[]
    const steps = { queue: [] as number[], count: [] as number[], cut: [] as number[] }
    for (let i = 0; i < count; i++) {
      const p = products[(++saleSeq * 7919) % products.length]
      const invoice = { uniqueID: `benchsteps${saleSeq}`, storeID: 1, userID: 11, cart: [{ SID: p.SID, qty: 1 }] }
      steps.queue.push((await timed(() => addQueueEntry(offlineInvoicesStore, invoice.uniqueID, invoice))).ms)
      steps.count.push((await timed(() => sync.refreshOfflineInvoicesCount())).ms)
      steps.cut.push((await timed(() => sync.subtractCartStock(invoice.cart))).ms)
      await sync.flushProductWrites()
    }
    return steps
  },

  /** `count` sales one after another (memory over many sales). */
  async sales(name: string, count: number) {
    const times: number[] = []
    let stall = 0
    for (let i = 0; i < count; i++) {
      const r = await oneSale(name)
      times.push(r.value.ms)
      stall = Math.max(stall, r.stallMs)
    }
    return { times, stallMs: stall, heapMB: heap() / 2 ** 20 }
  },

  async lookups(name: string, rounds: number) {
    const products = await list(name)
    const codes = Array.from({ length: rounds }, (_, i) => String(products[(i * 104729) % products.length].productCode))
    const category = products[0]?.categoryID
    const barcode = await batched(rounds, 10, async (i) => (await way(name).barcode(codes[i])).length > 0)
    const n = Math.min(rounds, 20)
    const search = await batched(n, 5, async (i) => (await way(name).search(`zq${i}xj-no-such`)).length === 0)
    const cat = await batched(n, 5, async () => {
      await way(name).category(category)
      return true
    })
    return {
      barcode: barcode.means,
      barcodeMax: Math.max(...barcode.single),
      search: search.means,
      category: cat.means,
      misses: barcode.misses,
    }
  },

  /** Barcode lookups every 10 ms while a whole save and rebuild runs. */
  async lookupsDuringSave(name: string) {
    const products = await list(name)
    const codes = products.slice(0, 500).map((p) => String(p.productCode))
    const next = products.map((p) => ({ ...p, stockQty: p.stockQty + 1 }))
    return whileLooking(name, codes, async () => {
      if (name === 'plain') return plainSave(next)
      await sync.saveProductsToLocalForage(next)
      await searchTableSettled()
    })
  },

  /** Barcode lookups every 10 ms while a full reload from the back end runs. */
  async lookupsDuringReload(name: string) {
    const products = await list(name)
    const codes = products.slice(0, 500).map((p) => String(p.productCode))
    return whileLooking(name, codes, async () => {
      await way(name).reload()
      if (name === 'ours') await searchTableSettled()
    })
  },

  /** Barcode lookups every 10 ms while a merge of waiting updates runs. */
  async lookupsDuringMerge(name: string) {
    const products = await list(name)
    const codes = products.slice(0, 500).map((p) => String(p.productCode))
    return whileLooking(name, codes, async () => {
      await way(name).merge()
      if (name === 'ours') await searchTableSettled()
    })
  },

  /** Where a merge's time goes, from the progress it reports: ms since the start at each step. */
  async mergeSteps() {
    const t0 = performance.now()
    const steps: string[] = []
    await sync.fetchUpdatedStocks('periodic', (text) => steps.push(`${text} ${(performance.now() - t0).toFixed(0)}`), tillEntry)
    steps.push(`end ${(performance.now() - t0).toFixed(0)}`)
    return steps
  },

  async merge(name: string) {
    const r = await watched(async () => {
      const m = await timed(() => way(name).merge())
      const table = name === 'ours' ? await timed(() => searchTableSettled()) : { ms: 0 }
      return { ms: m.ms, tableMs: table.ms }
    })
    return { ...r.value, stallMs: r.stallMs }
  },


  /**
   * What a whole search table costs this engine, in scratch databases of the search table's
   * form (and one without its indexes): the ways a rebuild could be written, ms each.
   */
  async tableCosts() {
    const list = (await catalogue.load()) as ProductRecord[]
    const rows = (round: number) => list.map((p, i) => ({ ...p, sellingPrice: p.sellingPrice + round, id: i + 1 }))
    const drop = (name: string) =>
      new Promise((ok) => {
        const r = indexedDB.deleteDatabase(name)
        r.onsuccess = r.onerror = () => ok(null)
      })
    const open = async (name: string, indexes: string[]) => {
      await drop(name)
      return new Promise<IDBDatabase>((ok, fail) => {
        const r = indexedDB.open(name, 1)
        r.onupgradeneeded = () => {
          const os = r.result.createObjectStore('products', { keyPath: 'id', autoIncrement: true })
          for (const i of indexes) os.createIndex(i, i)
        }
        r.onsuccess = () => ok(r.result)
        r.onerror = () => fail(r.error)
      })
    }
    const write = (db: IDBDatabase, ops: SliceOp[]) => runInSlices(db, 'products', ops, { durability: 'relaxed' })
    const adds = (data: unknown[]): SliceOp[] => data.map((r) => ({ run: (os: IDBObjectStore) => os.add(r) }))
    const clear: SliceOp = { run: (os) => os.clear() }
    const out: Record<string, number> = {}
    const bare = await open('bench-table-bare', [])
    out['add every row, no indexes'] = (await timed(() => write(bare, adds(rows(1))))).ms
    out['clear, no indexes'] = (await timed(() => write(bare, [clear]))).ms
    bare.close()
    await drop('bench-table-bare')
    const four = await open('bench-table-four', ['productCode', 'brand', 'description', 'generics'])
    out['add every row, four indexes'] = (await timed(() => write(four, adds(rows(1))))).ms
    out['put every row in place, all changed'] = (await timed(() => write(four, rows(2).map((r) => ({ run: (os: IDBObjectStore) => os.put(r) }))))).ms
    out['clear, four indexes'] = (await timed(() => write(four, [clear]))).ms
    await write(four, adds(rows(3)))
    out['clear + add every row, one transaction (the rebuild)'] = (await timed(() => write(four, [clear, ...adds(rows(4))]))).ms
    four.close()
    await drop('bench-table-four')
    return out
  },

  async flush() {
    await sync.flushProductWrites()
  },
}

publishBench(bench)

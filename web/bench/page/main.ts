// The benchmark page: the catalogue work of the till, done the way the store does it and
// the plain way (whole list read and written per operation, the search table cleared and
// refilled, searches scanning the table), side by side in one Chromium profile. The
// driver (../catalogue.mjs) calls window.bench and prints the figures.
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

async function list(name: string): Promise<ProductRecord[]> {
  return name === 'plain' ? plainRead() : sync.getProductsFromLocalForage()
}

let saleSeq = 0

const bench = {
  setup,

  async reload(name: string) {
    let peak = heap()
    const sampler = setInterval(() => (peak = Math.max(peak, heap())), 50)
    const start = heap()
    try {
      const r = await timed(() => way(name).reload())
      return { ms: r.ms, products: r.value, peakHeapMB: peak / 2 ** 20, startHeapMB: start / 2 ** 20 }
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
    const r = await timed(() => (name === 'plain' ? plainSave(next) : sync.saveProductsToLocalForage(next)))
    stop()
    return { ms: r.ms, visibleMs: name === 'plain' ? r.ms : visible }
  },

  async sale(name: string) {
    const products = await list(name)
    const p = products[(saleSeq * 7919) % products.length]
    const invoice = { uniqueID: `bench${name}${++saleSeq}`, storeID: 1, userID: 11, cart: [{ SID: p.SID, qty: 1 }] }
    const r = await timed(() => way(name).sale(invoice))
    // The store writes the list back a moment later; that write is not the sale's wait.
    const flush = name === 'plain' ? { ms: 0 } : await timed(() => sync.flushProductWrites())
    return { ms: r.ms, writeBackMs: flush.ms }
  },

  async lookups(name: string, rounds: number) {
    const products = await list(name)
    const codes = Array.from({ length: rounds }, (_, i) => String(products[(i * 104729) % products.length].productCode))
    const category = products[0]?.categoryID
    const barcode: number[] = []
    const search: number[] = []
    const cat: number[] = []
    let misses = 0
    for (const code of codes) {
      const r = await timed(() => way(name).barcode(code))
      if (r.value.length === 0) misses++
      barcode.push(r.ms)
    }
    for (let i = 0; i < Math.min(rounds, 20); i++) search.push((await timed(() => way(name).search(`zq${i}xj-no-such`))).ms)
    for (let i = 0; i < Math.min(rounds, 20); i++) cat.push((await timed(() => way(name).category(category))).ms)
    return { barcode, search, category: cat, misses }
  },

  /** Barcode lookups every 10 ms while a whole save and rebuild runs. */
  async lookupsDuringSave(name: string) {
    const products = await list(name)
    const codes = products.slice(0, 500).map((p) => String(p.productCode))
    const next = products.map((p) => ({ ...p, stockQty: p.stockQty + 1 }))
    let done = false
    const save = (name === 'plain' ? plainSave(next) : sync.saveProductsToLocalForage(next)).finally(() => (done = true))
    const times: number[] = []
    let misses = 0
    for (let i = 0; !done; i++) {
      const r = await timed(() => way(name).barcode(codes[i % codes.length]))
      times.push(r.ms)
      if (r.value.length === 0) misses++
      await new Promise((ok) => setTimeout(ok, 10))
    }
    await save
    return { times, misses }
  },

  /** Barcode lookups every 10 ms while a full reload from the back end runs. */
  async lookupsDuringReload(name: string) {
    const products = await list(name)
    const codes = products.slice(0, 500).map((p) => String(p.productCode))
    let done = false
    const reload = way(name).reload().finally(() => (done = true))
    const times: number[] = []
    let misses = 0
    for (let i = 0; !done; i++) {
      const r = await timed(() => way(name).barcode(codes[i % codes.length]))
      times.push(r.ms)
      if (r.value.length === 0) misses++
      await new Promise((ok) => setTimeout(ok, 10))
    }
    await reload
    return { times, misses }
  },

  async merge(name: string) {
    return (await timed(() => way(name).merge())).ms
  },

  async flush() {
    await sync.flushProductWrites()
  },
}

;(window as unknown as { bench: typeof bench }).bench = bench

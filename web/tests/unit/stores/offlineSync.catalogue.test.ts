// The product cache and its search table, against the sample back end on loopback.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { AxiosError, type AxiosAdapter } from 'axios'
import { api } from '@/services/api'
import { STORE_KEYS } from '@/services/db'
import { openProductSearchDb, type ProductSearchRow } from '@/services/productSearchDb'
import { useOfflineSyncStore, findActiveByProductCode, searchActiveProducts, categoryProducts } from '@/stores/offlineSync'
import { catalogue, productsStore } from '@/stores/offlineSync/catalogue'
import { readStoredList } from '@/stores/offlineSync/productParts'
import { convertStockRow, convertStockRows, type StockRow } from '@/stores/offlineSync/productRecord'
import { IncompleteReload } from '@/stores/offlineSync/fullReload'
import { createPinia, setActivePinia } from 'pinia'
import { seatTill, useBackendAndFreshPage, stockRow, MARKET_TILL, type Backend, type Page } from '../offlineSyncSupport'
import { until } from '../until'

let backend: Backend
let page: Page

useBackendAndFreshPage((b) => (backend = b), (p) => (page = p))
afterEach(() => {
  vi.restoreAllMocks()
})

async function tableRows(): Promise<ProductSearchRow[]> {
  return openProductSearchDb()!.products.orderBy(':id').toArray()
}

async function storedList() {
  return (await readStoredList(productsStore)).list
}

const sids = (list: Array<{ SID: number }>) => list.map((p) => p.SID)

/** The stored parts of the list by key. */
async function storedParts(): Promise<Map<string, Array<{ SID: number }>>> {
  const parts = new Map<string, Array<{ SID: number }>>()
  await productsStore.iterate<Array<{ SID: number }>, void>((value, key) => {
    if (key.startsWith('products:')) parts.set(key, value)
  })
  return parts
}

async function setCatalogue(rows: Record<string, unknown>[]) {
  await backend.control('POST', 'catalogue', { storeID: 1, rows })
}

describe('row conversion', () => {
  const base = stockRow(7) as StockRow
  it.each([
    ['brand with blanks and mixed case', { brand: '  big   RED apple ' }, { brand: 'Big Red Apple' }],
    ['no brand', { brand: undefined }, { brand: '' }],
    ['description []', { description: '[]' }, { description: '' }],
    ['description {}', { description: '{}' }, { description: '' }],
    ['description of empty members', { description: '{"other":"","size":""}' }, { description: '' }],
    ['description with other', { description: '{"other":"Tin","size":"1kg"}' }, { description: 'Tin', descriptionAll: { other: 'Tin', size: '1kg' } }],
    ['description without other', { description: '{"size":"1kg"}' }, { description: '' }],
    ['generics []', { generics: '[]' }, { generics: null }],
    ['generics [""]', { generics: '[""]' }, { generics: null }],
    ['generics with names', { generics: '["zinc"]' }, { generics: ['zinc'] }],
    ['empty discounts', { discounts: '' }, { discounts: [] }],
    ['tiers', { discounts: '[{"qty":"3","price":"40","name":"3 for 40"}]' }, { discounts: [{ qty: '3', price: '40', name: '3 for 40' }] }],
    ['numbers read from text', { SID: '12.7', costPrice: '12.50', sellingPrice: '20', stockQty: '-3' },
      { SID: 12, costPrice: 12.5, sellingPrice: 20, discounted: 20, Sub: 20, stockQty: -3, qty: 1 }],
    ['numbers that are numbers', { SID: 8, stockQty: 4 }, { SID: 8, stockQty: 4 }],
  ])('%s', (_name, over, expected) => {
    expect(convertStockRow({ ...base, ...over } as StockRow)).toMatchObject(expected)
  })

  it('keeps the fixed member order, with oldStockID after SID only for updates', () => {
    const keys = Object.keys(convertStockRow(base))
    expect(keys).toEqual(['brand', 'description', 'descriptionAll', 'categoryID', 'discounts', 'expiryDate', 'generics',
      'manufacturer', 'productCode', 'productType', 'itemShowTill', 'costPrice', 'sellingPrice', 'discounted', 'SID',
      'stockIn', 'stockQty', 'stockVersion', 'isActive', 'Sub', 'qty'])
    const update = convertStockRow({ ...base, oldStockID: '5' }, true)
    expect(Object.keys(update).slice(14, 16)).toEqual(['SID', 'oldStockID'])
    expect(update.oldStockID).toBe(5)
    expect(convertStockRow(base, true).oldStockID).toBe(0)
  })

  it('drops the rows that cannot be converted and names their SID', () => {
    const rows = [
      { ...base, SID: '1', description: 'not json' },
      { ...base, SID: '2', description: 'null' },
      { ...base, SID: '3', generics: undefined },
      { ...base, SID: '4' },
    ]
    expect(convertStockRows(rows).map((p) => p.SID)).toEqual([4])
    for (const sid of [1, 2, 3]) expect(page.logs.some((l) => l.includes(`Error parsing item with SID ${sid}:`))).toBe(true)
  })
})

describe('full reload', () => {
  it.each([
    {
      name: 'a store with no products saves the empty list and clears the table',
      rows: [] as Record<string, unknown>[],
      expected: [] as number[],
    },
    {
      name: 'a page of inactive rows does not end the reload',
      rows: [
        ...Array.from({ length: 100 }, (_, i) => stockRow(1000 + i, { isActive: '0' })),
        ...Array.from({ length: 5 }, (_, i) => stockRow(2000 + i)),
      ],
      expected: [2000, 2001, 2002, 2003, 2004],
    },
    {
      name: 'a repeated SID keeps the place of the first and the values of the last',
      rows: [stockRow(1), stockRow(2), stockRow(1, { brand: 'LATER name' }), stockRow(3)],
      expected: [1, 2, 3],
    },
  ])('$name', async ({ rows, expected }) => {
    const { sync } = await seatTill()
    // Something in the cache and table before, which the reload must replace.
    await sync.saveProductsToLocalForage([convertStockRow(stockRow(99) as StockRow)])
    await setCatalogue(rows)
    const progress: Array<[number, number]> = []
    await sync.fetchAllStocksAndSave('reset', (done, total) => progress.push([done, total]))
    expect(sids(await storedList())).toEqual(expected)
    expect(sids(await tableRows())).toEqual(expected)
    expect(sids(await sync.getProductsFromLocalForage())).toEqual(expected)
    if (expected.includes(1)) expect((await storedList())[0]).toMatchObject({ SID: 1, brand: 'Later Name' })
    if (rows.length > 100) expect(progress).toEqual([[100, rows.length], [rows.length, rows.length]])
    expect(sync.lastProductsReloadTime).toMatch(/^\d{4}-\d\d-\d\dT.*Z$/)
  })

  it('sends the store and its stock flags with every page', async () => {
    const { sync } = await seatTill({ store: { settings: { SalesQty: 'Y', SalesExp: 'N' } } })
    await sync.fetchAllStocksAndSave('reset')
    const pages = await backend.requests('stock/fetchAllStock')
    expect(pages.length).toBe(3) // 250 rows of the test catalogue
    expect(pages.map((p) => p.query.offset)).toEqual(['0', '100', '200'])
    expect(pages[0].query).toMatchObject({ needle: '', storeID: '1', request: 'external', rowCount: '100', noNegativeQty: 'false', noExpired: 'true' })
  })

  it('keeps the previous cache and table when a page fails, and says so', async () => {
    const { sync } = await seatTill()
    await sync.fetchAllStocksAndSave('reset')
    const before = await storedList()
    const rowsBefore = await tableRows()
    const reloadTime = sync.lastProductsReloadTime
    expect(before.length).toBeGreaterThan(200)

    await backend.control('POST', 'faults', { path: 'stock/fetchAllStock', kind: 'drop', skip: 1 })
    const failure = await sync.fetchAllStocksAndSave('reset').catch((e) => e)
    expect(failure).toBeInstanceOf(IncompleteReload)
    expect(failure.message).toContain('received 100 of')
    expect(await storedList()).toEqual(before)
    expect(await tableRows()).toEqual(rowsBefore)
    expect(sync.lastProductsReloadTime).toBe(reloadTime)
    expect(page.logs.some((l) => l.startsWith('error Error fetching stock:'))).toBe(true)
  })

  it('does nothing while offline', async () => {
    const { sync } = await seatTill()
    const { useOnlineStatusStore } = await import('@/stores/onlineStatus')
    useOnlineStatusStore().updateOnlineStatus(false)
    await sync.fetchAllStocksAndSave('reset')
    expect(await backend.requests('stock/countAllStock')).toEqual([])
  })
})

describe('full reload against a back end that misbehaves', () => {
  // Answers the count and the pages from a function; everything else is unknown.
  function scripted(count: number, page: (offset: number) => unknown[]): { restore(): void; pages: number[] } {
    const pages: number[] = []
    const previous = api.defaults.adapter
    const adapter: AxiosAdapter = async (config) => {
      const path = new URL(String(config.url)).pathname
      const ok = (body: unknown) => ({ data: { code: 200, message: 'Successful', body }, status: 200, statusText: 'OK', headers: {}, config })
      if (path.endsWith('stock/countAllStock')) return ok({ status: 'success', count: String(count) })
      if (path.endsWith('stock/fetchAllStock')) {
        const offset = Number(config.params.offset)
        pages.push(offset)
        return ok({ status: 'success', data: page(offset) })
      }
      throw new AxiosError('Network Error', 'ERR_NETWORK', config)
    }
    api.defaults.adapter = adapter
    return { pages, restore: () => void (api.defaults.adapter = previous) }
  }

  it('stops at the count when the offset is ignored', async () => {
    const { sync } = await seatTill()
    const same = Array.from({ length: 100 }, (_, i) => stockRow(i + 1))
    const s = scripted(300, () => same)
    try {
      await sync.fetchAllStocksAndSave('reset')
    } finally {
      s.restore()
    }
    expect(s.pages).toEqual([0, 100, 200])
    expect((await storedList()).length).toBe(100)
  })

  it('keeps the cache when fewer rows arrive than the count promised', async () => {
    const { sync } = await seatTill()
    await sync.saveProductsToLocalForage([convertStockRow(stockRow(99) as StockRow)])
    const s = scripted(250, (offset) => (offset === 0 ? Array.from({ length: 100 }, (_, i) => stockRow(i + 1)) : []))
    const failure = await sync.fetchAllStocksAndSave('reset').catch((e) => e)
    s.restore()
    expect(failure).toBeInstanceOf(IncompleteReload)
    expect(sids(await storedList())).toEqual([99])
  })
})

describe('incremental update', () => {
  async function primed() {
    const seated = await seatTill()
    await setCatalogue([1, 2, 3, 4, 5].map((sid) => stockRow(sid)))
    await seated.sync.fetchAllStocksAndSave('reset')
    return seated
  }
  const tillEntry = () => ({ id: MARKET_TILL.id, tillD: MARKET_TILL, storeD: '{}' })

  it('merges replacements, removals and changes in place, cache and table alike', async () => {
    const { sync } = await primed()
    await backend.control('POST', 'stock-updates', {
      storeID: 1,
      updates: [
        { ...stockRow(9), oldStockID: '5' },
        { ...stockRow(2), isActive: '0' },
        { ...stockRow(3), sellingPrice: '99.00' },
        stockRow(10),
      ],
    })
    const steps: string[] = []
    await sync.fetchUpdatedStocks('periodic', (text) => steps.push(text), tillEntry())
    const list = await storedList()
    expect(sids(list)).toEqual([1, 3, 4, 9, 10])
    expect(list[1]).toMatchObject({ SID: 3, sellingPrice: 99 })
    expect(list[3]).toMatchObject({ SID: 9, oldStockID: 5 })
    const rows = await tableRows()
    expect(rows.map(({ id: _id, ...p }) => p)).toEqual(list)
    expect(steps[0]).toBe('Fetching updated products...')
    expect(steps.at(-1)).toBe('Product updates complete')
    expect(page.logs.some((l) => l.includes('[Sync Merge] Incoming stock') && l.endsWith('Removing old stock.'))).toBe(true)
  })

  it('brings at most 200 updates per synchronisation', async () => {
    const { sync } = await primed()
    await backend.control('POST', 'stock-updates', {
      storeID: 1,
      updates: Array.from({ length: 250 }, (_, i) => stockRow(100 + i)),
    })
    await sync.fetchUpdatedStocks('periodic', undefined, tillEntry())
    expect((await storedList()).length).toBe(5 + 200)
    const count = await sync.getProductsUpdateCount(tillEntry())
    expect(count).toBe(50)
  })

  it('applies a sale that comes in during the update to the merged list', async () => {
    const { sync } = await primed()
    await backend.control('POST', 'stock-updates', { storeID: 1, updates: [{ ...stockRow(4), sellingPrice: '1.00' }] })
    await Promise.all([
      sync.fetchUpdatedStocks('periodic', undefined, tillEntry()),
      sync.subtractCartStock([{ SID: 1, qty: 3 }]),
    ])
    await sync.flushProductWrites()
    const list = await storedList()
    expect(list.find((p) => p.SID === 1)).toMatchObject({ stockQty: 17 })
    expect(list.find((p) => p.SID === 4)).toMatchObject({ sellingPrice: 1 })
  })

  it('keeps what the back end sent until it is merged, and merges it once', async () => {
    const { sync } = await primed()
    // The sample back end counts an update as delivered once it has sent it.
    await backend.control('POST', 'stock-updates', { storeID: 1, updates: [{ ...stockRow(3), sellingPrice: '99.00' }] })
    vi.spyOn(catalogue, 'writeList').mockRejectedValueOnce(new Error('the page ended'))
    await expect(sync.fetchUpdatedStocks('periodic', undefined, tillEntry())).rejects.toThrow('the page ended')
    expect((await storedList()).find((p) => p.SID === 3)).toMatchObject({ sellingPrice: 15.5 })

    // The next page: nothing new waits at the back end, the kept update is merged.
    catalogue.reset()
    await sync.fetchUpdatedStocks('periodic', undefined, tillEntry())
    expect((await storedList()).find((p) => p.SID === 3)).toMatchObject({ sellingPrice: 99, stockQty: 20 })

    // Merged once: a later sale's stock cut is not undone by the next synchronisation.
    await sync.subtractCartStock([{ SID: 3, qty: 2 }])
    await sync.fetchUpdatedStocks('periodic', undefined, tillEntry())
    await sync.flushProductWrites()
    expect((await storedList()).find((p) => p.SID === 3)).toMatchObject({ sellingPrice: 99, stockQty: 18 })
  })
})

describe('search table', () => {
  async function cacheOf(n: number) {
    const { sync } = await seatTill()
    const list = Array.from({ length: n }, (_, i) => convertStockRow(stockRow(i + 1) as StockRow))
    await sync.saveProductsToLocalForage(list)
    return sync
  }

  it.each([
    { rows: 9, force: false, refilled: true },
    { rows: 10, force: false, refilled: false },
    { rows: 10, force: true, refilled: true },
  ])('a table of $rows rows beside 500 cached, forced: $force -> refilled: $refilled', async ({ rows, force, refilled }) => {
    const sync = await cacheOf(500)
    const db = openProductSearchDb()!
    const keep = (await db.products.orderBy(':id').primaryKeys()).slice(rows)
    await db.products.bulkDelete(keep)
    await sync.initializeProductsDB(force)
    expect(await db.products.count()).toBe(refilled ? 500 : rows)
  })

  it.each([5_000, 3_000_000])('leaves exactly the cached list after a rebuild, with gaps and a row %i ids above the rest', async (above) => {
    const sync = await cacheOf(300)
    const db = openProductSearchDb()!
    const ids = await db.products.orderBy(':id').primaryKeys()
    await db.products.bulkDelete(ids.filter((id) => id % 3 === 0))
    await db.products.add({ ...(await db.products.get(ids[1]))!, id: ids[ids.length - 1] + above })
    await sync.initializeProductsDB(true)
    expect((await tableRows()).map((r) => r.SID)).toEqual(Array.from({ length: 300 }, (_, i) => i + 1))
  })

  it('is never empty for a reader while it is rebuilt', async () => {
    const sync = await cacheOf(2000)
    const db = openProductSearchDb()!
    const next = Array.from({ length: 2000 }, (_, i) => convertStockRow(stockRow(i + 1, { stockQty: '5', brand: 'new' }) as StockRow))
    const save = sync.saveProductsToLocalForage(next)
    const seen: number[] = []
    const scans: Array<Promise<void>> = []
    for (let i = 0; i < 30; i++) {
      scans.push(db.products.where('productCode').equals('CODE1500').count().then((n) => void seen.push(n)))
      scans.push(findActiveByProductCode('CODE1500').then((hits) => void seen.push(hits.length)))
      await new Promise((r) => setTimeout(r, 1))
    }
    await Promise.all([save, ...scans])
    expect(seen.every((n) => n === 1)).toBe(true)
    expect((await tableRows()).every((r) => r.brand === 'New')).toBe(true)
  })

  it('changes the sold products and their stored part at once, then only their rows of the table', async () => {
    const sync = await cacheOf(300)
    const idsBefore = (await tableRows()).map((r) => r.id)
    const partsBefore = await storedParts()
    await sync.subtractCartStock([{ SID: 7, qty: 2 }, { SID: 7, qty: 1 }, { SID: 999, qty: 1 }])
    // The page's copy and the stored part of SID 7 change at once; the table follows.
    expect((await findActiveByProductCode('CODE7'))[0].stockQty).toBe(17)
    expect((await storedList()).find((p) => p.SID === 7)).toMatchObject({ stockQty: 17 })
    const partsAfter = await storedParts()
    const changed = [...partsAfter.keys()].filter((k) => JSON.stringify(partsAfter.get(k)) !== JSON.stringify(partsBefore.get(k)))
    expect(changed).toEqual(['products:000000'])
    await sync.flushProductWrites()
    const rows = await tableRows()
    expect(rows.map((r) => r.id)).toEqual(idsBefore)
    expect(rows.find((r) => r.SID === 7)?.stockQty).toBe(17)
    expect((await findActiveByProductCode('CODE7'))[0].stockQty).toBe(17)
    expect(page.logs).toContain('log Product with SID: 999 not found.')
    expect((await storedList()).find((p) => p.SID === 7)).toMatchObject({ stockQty: 17 })
  })
})

describe('lookups for the product search', () => {
  it('find by exact code among active products, by text up to 50, and by category', async () => {
    const { sync } = await seatTill()
    const list = [
      convertStockRow(stockRow(1, { productCode: 'ABC', brand: 'Milk' }) as StockRow),
      convertStockRow(stockRow(2, { productCode: 'ABC', isActive: '0' }) as StockRow),
      convertStockRow(stockRow(3, { productCode: 'abc', categoryID: '2', generics: '["Zinc"]' }) as StockRow),
      ...Array.from({ length: 80 }, (_, i) => convertStockRow(stockRow(10 + i, { brand: 'bulk milk' }) as StockRow)),
    ]
    await sync.saveProductsToLocalForage(list)
    expect(sids(await findActiveByProductCode('ABC'))).toEqual([1])
    expect(await findActiveByProductCode('AB')).toEqual([])
    expect(sids(await searchActiveProducts('abc'))).toEqual([1, 3]) // inactive 2 left out
    expect(sids(await searchActiveProducts('zinc'))).toEqual([3])
    expect((await searchActiveProducts('milk')).length).toBe(50)
    expect(await searchActiveProducts('   ')).toEqual([])
    expect((await searchActiveProducts('"')).length).toBe(50) // JSON text of generics and null
    const two = await categoryProducts('2')
    expect([sids(two.products), two.total]).toEqual([[3], 1])
    expect(await categoryProducts(2)).toEqual({ products: [], total: 0 }) // no text-number conversion
    const all = await categoryProducts('all')
    expect([all.products.length, all.total]).toEqual([50, 83])
    // Copies: changing a hit changes no cache.
    ;(await findActiveByProductCode('ABC'))[0].stockQty = -100
    expect((await findActiveByProductCode('ABC'))[0].stockQty).toBe(20)
  })

  it('skips a row that cannot be read for the search, with its log line, and answers with the others', async () => {
    const { sync } = await seatTill()
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    // A member that came as {"toString": 1} cannot be turned into text.
    const broken = { ...convertStockRow(stockRow(4, { brand: 'Milk' }) as StockRow), description: { toString: 1 } }
    await sync.saveProductsToLocalForage([
      convertStockRow(stockRow(1, { brand: 'Milk' }) as StockRow),
      broken as never,
      convertStockRow(stockRow(5, { brand: 'Milk powder' }) as StockRow),
    ])
    expect(sids(await searchActiveProducts('milk'))).toEqual([1, 5])
    expect(errors.mock.calls.some((c) => c[0] === 'Skipping product with error:')).toBe(true)
    expect(errors.mock.calls.some((c) => c[0] === 'Error searching products:')).toBe(false)
  })
})

describe('last reload time', () => {
  it('reads "Never" after a restart only when no reload ever ran', async () => {
    setActivePinia(createPinia())
    let sync = useOfflineSyncStore()
    await until(() => expect(page.logs.length).toBeGreaterThanOrEqual(0))
    expect(sync.getLastProductsReloadTime).toBe('Never')

    await productsStore.setItem(STORE_KEYS.lastProductsReloadTime, '2025-12-15T10:30:15.000Z')
    setActivePinia(createPinia())
    sync = useOfflineSyncStore()
    await until(() => expect(sync.lastProductsReloadTime).toBe('2025-12-15T10:30:15.000Z'))
    expect(sync.getLastProductsReloadTime).toBe(new Date('2025-12-15T10:30:15.000Z').toLocaleString())
  })
})

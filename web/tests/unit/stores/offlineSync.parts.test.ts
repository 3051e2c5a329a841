// The stored form of the product cache: parts of the list under keys of their own, written
// by what changed, and the cache of the old single value still read and moved to parts.
import { describe, expect, it, vi } from 'vitest'
import { offlineInvoicesStore, STORE_KEYS } from '@/services/db'
import { findActiveByProductCode, categoryProducts } from '@/stores/offlineSync'
import { catalogue, productsStore } from '@/stores/offlineSync/catalogue'
import { PART_SIZE, readStoredList } from '@/stores/offlineSync/productParts'
import { convertStockRow, type ProductRecord, type StockRow } from '@/stores/offlineSync/productRecord'
import { resetSearchTableState } from '@/stores/offlineSync/searchIndex'
import { QueueKeyTaken } from '@/stores/offlineSync/durableStore'
import { seatTill, useBackendAndFreshPage, stockRow } from '../offlineSyncSupport'

useBackendAndFreshPage(
  () => undefined,
  () => undefined,
)

const product = (sid: number, over: Partial<StockRow> = {}) => convertStockRow(stockRow(sid, over) as StockRow) as ProductRecord
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => product(from + i))

async function partKeys(): Promise<string[]> {
  return (await productsStore.keys()).filter((k) => k.startsWith('products:')).sort()
}

/** A new page: the catalogue's copy forgotten, the stored one read again. */
function reopen() {
  catalogue.reset()
  resetSearchTableState()
}

describe('stored parts of the list', () => {
  const n = 3 * PART_SIZE + 10
  it.each([
    ['one record changed', (l: ProductRecord[]) => l.map((p) => (p.SID === 70 ? { ...p, stockQty: 1 } : p))],
    ['records removed from the middle', (l: ProductRecord[]) => l.filter((p) => p.SID < 20 || p.SID > 30)],
    ['records added at the end', (l: ProductRecord[]) => [...l, ...range(n + 1, n + 2 * PART_SIZE)]],
    ['a whole part removed', (l: ProductRecord[]) => l.filter((p) => p.SID > PART_SIZE)],
    ['the order changed', (l: ProductRecord[]) => [...l].reverse()],
    ['everything changed', (l: ProductRecord[]) => l.map((p) => ({ ...p, sellingPrice: p.sellingPrice + 1 }))],
    ['an empty list', () => []],
  ])('%s: the stored list equals the page\'s, also read afresh', async (_, change) => {
    const { sync } = await seatTill()
    await sync.saveProductsToLocalForage(range(1, n))
    expect(await partKeys()).toHaveLength(4)
    const next = change(await sync.getProductsFromLocalForage())
    await sync.saveProductsToLocalForage(next)
    await sync.flushProductWrites()
    expect((await readStoredList(productsStore)).list).toEqual(next)
    reopen()
    expect(await sync.getProductsFromLocalForage()).toEqual(next)
    // A sale after the change writes the part of its product.
    if (next.length > 0) {
      const sold = next[next.length - 1]
      await sync.subtractCartStock([{ SID: sold.SID, qty: 2 }])
      reopen()
      const stored = await sync.getProductsFromLocalForage()
      expect(stored.find((p) => p.SID === sold.SID)?.stockQty).toBe(sold.stockQty - 2)
      expect(stored.map((p) => p.SID)).toEqual(next.map((p) => p.SID))
    }
  })

  it('writes only the parts that changed', async () => {
    const { sync } = await seatTill()
    await sync.saveProductsToLocalForage(range(1, 4 * PART_SIZE))
    const before = new Map<string, unknown>()
    for (const k of await partKeys()) before.set(k, await productsStore.getItem(k))
    const list = await sync.getProductsFromLocalForage()
    list[PART_SIZE + 3] = { ...list[PART_SIZE + 3], stockQty: 0 }
    await sync.saveProductsToLocalForage(list)
    const changed: string[] = []
    for (const k of await partKeys()) if (JSON.stringify(await productsStore.getItem(k)) !== JSON.stringify(before.get(k))) changed.push(k)
    expect(changed).toEqual(['products:000001'])
  })
})

describe('parts cleared behind the page', () => {
  it.each([
    ['a sale', async (sync: Awaited<ReturnType<typeof seatTill>>['sync']) => sync.queueOfflineInvoice({ uniqueID: '2512151030152', cart: [{ SID: 5, qty: 1 }] })],
    ['a save of one change', async (sync: Awaited<ReturnType<typeof seatTill>>['sync']) => {
      const list = await sync.getProductsFromLocalForage()
      list[5] = { ...list[5], stockQty: 0 }
      await sync.saveProductsToLocalForage(list)
    }],
  ])('%s writes the whole list again', async (_, write) => {
    const { sync } = await seatTill()
    await sync.saveProductsToLocalForage(range(1, 3 * PART_SIZE))
    // As the application reset does, without the page's catalogue knowing.
    await productsStore.clear()
    await write(sync)
    await sync.flushProductWrites()
    expect((await readStoredList(productsStore)).list).toEqual(await sync.getProductsFromLocalForage())
    expect(await partKeys()).toHaveLength(3)
  })
})

describe('a cache written as one value', () => {
  it('is read as it is, then moved to parts once, with the single value removed', async () => {
    const { sync } = await seatTill()
    const old = [...range(1, 2 * PART_SIZE + 5), product(900, { productCode: 'OLD9', categoryID: '4' })]
    await productsStore.setItem(STORE_KEYS.products, old)
    await productsStore.setItem(STORE_KEYS.lastProductsReloadTime, '2025-12-15T10:30:15.000Z')
    reopen()
    expect((await findActiveByProductCode('OLD9')).map((p) => p.SID)).toEqual([900])
    expect((await categoryProducts('all')).total).toBe(old.length)
    await sync.flushProductWrites()
    expect(await productsStore.getItem(STORE_KEYS.products)).toBeNull()
    expect(await partKeys()).toEqual(['products:000000', 'products:000001', 'products:000002'])
    expect(await productsStore.getItem(STORE_KEYS.lastProductsReloadTime)).toBe('2025-12-15T10:30:15.000Z')
    reopen()
    expect(await sync.getProductsFromLocalForage()).toEqual(old)
  })

  it('takes the place of parts beside it, and a sale before the move is kept', async () => {
    const { sync } = await seatTill()
    await sync.saveProductsToLocalForage(range(1, PART_SIZE + 1))
    // A cache of the old form written over it (say, by a till not yet updated).
    const old = range(500, 520)
    await productsStore.setItem(STORE_KEYS.products, old)
    reopen()
    await sync.subtractCartStock([{ SID: 510, qty: 3 }])
    await sync.flushProductWrites()
    reopen()
    const stored = await sync.getProductsFromLocalForage()
    expect(stored.map((p) => p.SID)).toEqual(old.map((p) => p.SID))
    expect(stored.find((p) => p.SID === 510)?.stockQty).toBe(old[10].stockQty - 3)
    expect(await partKeys()).toEqual(['products:000000'])
  })
})

describe('a queued sale with its stock cut', () => {
  it('writes the entry, the stock and the count together, and a taken ID changes neither', async () => {
    const { sync } = await seatTill()
    await sync.saveProductsToLocalForage(range(1, 2 * PART_SIZE))
    const together = vi.spyOn(catalogue, 'cutStockAlong')
    await sync.queueOfflineInvoice({ uniqueID: '2512151030151', cart: [{ SID: 40, qty: 2 }, { SID: 3, qty: '1' }] })
    expect(await together.mock.results[0]?.value).not.toBeNull()
    expect(sync.offlineInvoicesCount).toBe(1)
    expect(await offlineInvoicesStore.keys()).toEqual(['2512151030151'])
    const stock = (list: ProductRecord[], sid: number) => list.find((p) => p.SID === sid)?.stockQty
    let stored = (await readStoredList(productsStore)).list
    expect([stock(stored, 40), stock(stored, 3)]).toEqual([product(40).stockQty - 2, product(3).stockQty - 1])

    await expect(
      sync.queueOfflineInvoice({ uniqueID: '2512151030151', cart: [{ SID: 40, qty: 5 }] }),
    ).rejects.toBeInstanceOf(QueueKeyTaken)
    await sync.flushProductWrites()
    stored = (await readStoredList(productsStore)).list
    expect(stock(stored, 40)).toBe(product(40).stockQty - 2)
    expect((await findActiveByProductCode(product(40).productCode))[0].stockQty).toBe(product(40).stockQty - 2)
    expect(sync.offlineInvoicesCount).toBe(1)
    expect(await offlineInvoicesStore.getItem('2512151030151')).toMatchObject({ cart: [{ SID: 40, qty: 2 }, { SID: 3, qty: '1' }] })
  })
})

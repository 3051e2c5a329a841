// Customers, banks, categories and pending orders, against the sample back end.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { banksStore, categoriesStore, unpaidInvoicesStore } from '@/services/db'
import { freshPage, seatTill, startBackend, type Backend } from '../offlineSyncSupport'

let backend: Backend

beforeAll(async () => {
  backend = await startBackend('test')
})
afterAll(async () => {
  await backend.close()
})
beforeEach(async () => {
  await freshPage()
  await backend.control('POST', 'reset', { seed: 'test' })
})
afterEach(() => {
  vi.restoreAllMocks()
})

// The wholesale store (dedicated cashier) with its cashier on till TW-001.
const wholesale = () =>
  seatTill({
    store: { id: 2, name: 'Tillora Wholesale', dedicatedCashier: 1, settings: { SalesQty: 'Y', SalesExp: 'Y' } },
    user: { id: 21, username: 'cashier2', roles: ['cashier'] },
  })

describe('reference data', () => {
  it('keeps the active categories and transfer accounts only', async () => {
    const { sync } = await seatTill()
    const categories = await sync.fetchProductCategories()
    expect(categories.map((c) => c.name)).toEqual(['Groceries', 'Drinks', 'Household', 'Pharmacy'])
    expect(await categoriesStore.getItem('categories')).toEqual(categories)
    expect(sync.categories).toEqual(categories)
    await sync.storeTransferPOSAccounts()
    expect((await banksStore.getItem<Array<{ name: string }>>('TransferBanks'))?.map((b) => b.name)).toEqual(['Tillora Market Ltd'])
    expect((await sync.getSavedBanks()).POSBanks.map((b) => b.name)).toEqual(['Moniepoint POS', 'Opay POS'])
    expect((await sync.loadStoreCustomers())?.length).toBeGreaterThan(0)
    expect(await sync.getSavedCustomers()).toEqual(await sync.loadStoreCustomers())
  })

  it('joins a pending order to the product cache, naming products it lacks by SID', async () => {
    const { sync } = await wholesale()
    await sync.fetchAllStocksAndSave('reset')
    const cached = await sync.getProductsFromLocalForage()
    const orders = await sync.fetchUnpaidInvoices('periodic')
    expect(orders.length).toBe(2)
    expect(Array.isArray(orders[0].invoiceData)).toBe(true)
    const [first] = orders[0].invoiceData as Array<{ SID: number }>
    // Forget the first line's product: it must show as "Product {SID}" with the line's prices.
    await sync.saveProductsToLocalForage(cached.filter((p) => p.SID !== Number(first.SID)))
    const order = await sync.searchUnpaidInvoiceOnline(String(orders[0].invoiceCode))
    if (!order || Array.isArray(order)) throw new Error('order expected')
    const lines = order.invoiceData as Array<Record<string, unknown>>
    expect(order.itemsCount).toBe(2)
    expect(lines[0]).toMatchObject({ SID: first.SID, brand: `Product ${first.SID}`, description: '' })
    expect(lines[1].productCode).toBeDefined() // joined with its cached product
    expect(await sync.searchUnpaidInvoiceOnline('no-such-code')).toBeNull()
  })

  it('removes a paid order by its id given as number or text', async () => {
    const { sync } = await seatTill()
    await unpaidInvoicesStore.setItem('unpaidInvoices', [{ invID: 7, invoiceData: [] }, { invID: '8', invoiceData: [] }])
    await sync.removeUnpaidInvoice('7')
    await sync.removeUnpaidInvoice(8)
    await sync.removeUnpaidInvoice(9)
    expect(await sync.getOfflineUnpaidInvoices()).toEqual([])
  })

  it.each([
    { name: 'the cashier of a dedicated-cashier store', dedicated: 1, roles: ['cashier'], fetched: true },
    { name: 'a sales representative there', dedicated: 1, roles: ['sales-rep'], fetched: false },
    { name: 'a cashier of an ordinary store', dedicated: 0, roles: ['cashier'], fetched: false },
  ])('a run downloads pending orders for $name: $fetched', async ({ dedicated, roles, fetched }) => {
    const { sync } = await seatTill({ store: { id: 2, dedicatedCashier: dedicated }, user: { id: 21, roles } })
    await sync.syncOfflineOnlineData('periodic')
    expect((await backend.requests('invoices/unpaidInvoices')).length).toBe(fetched ? 1 : 0)
  })
})

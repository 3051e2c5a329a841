// The product search of the sales screen: Enter on codes and texts, the typing search and
// its debounce against scans, categories, and the dedicated cashier's orders.
import { describe, expect, it, vi } from 'vitest'
import { onSearchEnter } from '@/flows/searchEntry'
import { useCartStore } from '@/stores/cart'
import { setProductLookups, useTillProductsStore } from '@/stores/tillProducts'
import { unpaidInvoicesStore, STORE_KEYS } from '@/services/db'
import type { ProductRecord } from '@/stores/offlineSync'
import { product, seated } from '../tillSupport'

vi.mock('sweetalert2', () => ({ default: { fire: vi.fn(async () => ({ isConfirmed: false })), isVisible: vi.fn(() => false) } }))

const wait = (ms: number) => new Promise((ok) => setTimeout(ok, ms))

async function world(settings: Record<string, string> = {}) {
  const seat = await seated({ settings })
  await seat.sync.saveProductsToLocalForage([
    product(1, { price: 100, code: 'RICE-5KG', brand: 'Golden Rice', category: '1' }),
    product(2, { price: 150, code: 'TWIN', brand: 'Twin A', category: '2' }),
    product(3, { price: 160, code: 'TWIN', brand: 'Twin B', category: '2' }),
    product(4, { price: 900, code: 'ABC-UPPER', brand: 'Upper Oats', category: '3' }),
    product(5, { price: 50, code: 'FILLER-1', brand: 'Filler One', category: '3' }),
    product(6, { price: 50, code: 'FILLER-2', brand: 'Filler Two', category: '3' }),
  ])
  return { ...seat, products: useTillProductsStore(), cart: useCartStore() }
}

describe('Enter in the search field', () => {
  const table: Array<[string, string, string, string[]]> = [
    ['an exact code', 'RICE-5KG', 'add-to-cart', ['Golden Rice']],
    ['a lower-case code found by the text search', 'abc-upper', 'add-to-cart', ['Upper Oats']],
    ['a code two products share', 'TWIN', 'show-results', ['Twin A', 'Twin B']],
    ['a text matching several', 'filler', 'show-results', ['Filler One', 'Filler Two']],
    ['a code nothing matches', 'NOPE-1', 'none', []],
    ['a blank text', '   ', 'none', []],
  ]
  it.each(table)('%s', async (_name, text, action, brands) => {
    const { products } = await world()
    const result = await products.handleSearchEnter(text)
    expect(result.action).toBe(action)
    expect(result.products.map((p) => p.brand)).toEqual(brands)
  })

  it('adds one line per Enter and takes only the scanned text out of the field', async () => {
    const { products, cart } = await world()
    products.onSearchInput('RICE-5KG')
    const first = onSearchEnter('RICE-5KG')
    const second = onSearchEnter('RICE-5KG')
    await Promise.all([first, second])
    expect(cart.cart.map((l) => [l.SID, l.qty])).toEqual([[1, 2]])
    expect(products.inputNeedle).toBe('')
    // A next scan typed while the lookup runs keeps its characters.
    products.onSearchInput('ABC-UPPER')
    const third = onSearchEnter('ABC-UPPER')
    products.onSearchInput('FILL')
    await third
    expect(products.inputNeedle).toBe('FILL')
    expect(cart.cart.map((l) => l.SID)).toEqual([1, 4])
    // A next scan's first characters typed after the code, before the field emptied: the
    // code leaves the field, they stay.
    products.onSearchInput('RICE-5KG')
    const fourth = onSearchEnter('RICE-5KG')
    products.onSearchInput('RICE-5KGABC')
    await fourth
    expect(products.inputNeedle).toBe('ABC')
  })

  it('drops a typing search still waiting, and a slow one still running, when a scan follows', async () => {
    const { products } = await world()
    await products.handleCategoryClick('all')
    // Waiting: typed, then scanned within the 300 ms.
    products.onSearchInput('filler')
    await onSearchEnter('RICE-5KG')
    products.clearSearchField()
    await products.handleCategoryClick('all')
    await wait(400)
    expect(products.searchResults.map((p) => p.SID)).toEqual([1, 2, 3, 4, 5, 6])

    // Running: a search that answers late must not replace the newer list.
    let release: () => void = () => {}
    const gate = new Promise<void>((ok) => (release = ok))
    setProductLookups({
      byCode: async () => [],
      search: async () => {
        await gate
        return [product(5, { price: 50, brand: 'Filler One' })]
      },
      category: async () => ({ products: [product(1, { price: 100 })], total: 1 }),
    })
    try {
      const slow = products.handleSearch('filler')
      await products.handleCategoryClick('all')
      release()
      await slow
      expect(products.searchResults.map((p) => p.SID)).toEqual([1])
    } finally {
      setProductLookups(null)
    }
  })

  it('runs the typing search once per pause, with the last text; a blank text leaves the grid', async () => {
    const { products } = await world()
    products.createDebouncedSearch()
    for (const t of ['f', 'fi', 'fil', 'upper']) products.onSearchInput(t)
    await wait(400)
    expect(products.searchResults.map((p) => p.brand)).toEqual(['Upper Oats'])
    await products.handleSearch('  ')
    expect(products.searchResults.map((p) => p.brand)).toEqual(['Upper Oats'])
  })
})

describe('categories, sorting and paging', () => {
  it('matches a chip by its id as products name it, sorts by brand and pages', async () => {
    const { products } = await world()
    await products.handleCategoryClick(3)
    expect(products.sortedProducts.map((p) => p.brand)).toEqual(['Filler One', 'Filler Two', 'Upper Oats'])
    expect(products.filterByCategory({ id: 2 }, products.searchResults.concat([product(2, { price: 1, category: '2' })])).map((p) => p.SID)).toEqual([2])
    products.pageSize = 2
    await Promise.resolve()
    expect(products.totalPages).toBe(2)
    products.handleNextPage()
    expect(products.paginatedProducts.map((p) => p.brand)).toEqual(['Upper Oats'])
    products.handleNextPage()
    expect(products.currentPage).toBe(2)
    products.pageSize = 10
    await new Promise((ok) => setTimeout(ok))
    expect(products.currentPage).toBe(1)
  })

  it('shows the selected category for a blank field, unless the grid still shows its page', async () => {
    const { products } = await world()
    const pages: unknown[] = []
    setProductLookups({
      byCode: async (code) => (code === 'RICE-5KG' ? [product(1, { price: 100, code })] : []),
      search: async () => [product(5, { price: 50, brand: 'Filler One' })],
      category: async (category) => {
        pages.push(category)
        return { products: [product(1, { price: 100 }), product(4, { price: 900 })], total: 2 }
      },
    })
    try {
      await products.handleCategoryClick(3)
      // A scan: its code leaves the field, the page it left is the one shown.
      products.onSearchInput('RICE-5KG')
      await onSearchEnter('RICE-5KG')
      products.showCategoryOfBlankField()
      expect(pages).toEqual([3])
      // A typing search replaced the page: a blank field brings it back.
      await products.handleSearch('filler')
      products.showCategoryOfBlankField()
      // A category selected other than the page shown: the blank field asks for it.
      products.selectedCategory = 2
      products.showCategoryOfBlankField()
      await vi.waitFor(() => expect(pages).toEqual([3, 3, 2]))
    } finally {
      setProductLookups(null)
    }
  })

  it('keeps one product per SID: the last entry, in the place of the first', async () => {
    const { products } = await world()
    const list = [product(1, { price: 1, brand: 'old' }), product(2, { price: 2 }), product(1, { price: 3, brand: 'new' }), { SID: 0 }, null]
    expect(products.deduplicateProducts(list).map((p) => [p.SID, p.brand])).toEqual([[1, 'new'], [2, 'Brand 2']])
    expect(products.deduplicateProducts('not a list')).toEqual([])
  })
})

describe('roles and the dedicated cashier', () => {
  const roles: Array<[number, string[], string]> = [
    [0, ['cashier'], 'none'],
    [1, ['cashier', 'sales-rep'], 'both'],
    [1, ['cashier'], 'cashier'],
    [1, ['sales-rep'], 'sales-rep'],
    [1, ['store-admin'], 'none'],
  ]
  it.each(roles)('dedicatedCashier %s with roles %j is %s', async (dedicated, userRoles, role) => {
    await seated({ store: { dedicatedCashier: dedicated }, user: { id: 11, name: 'U', roles: userRoles } })
    expect(useTillProductsStore().dedicatedRole).toBe(role)
    expect(useTillProductsStore().isDedicatedStore).toBe(dedicated === 1)
  })

  it('joins the unpaid orders with the cached products, naming a missing one by its SID', async () => {
    const { products } = await world()
    await unpaidInvoicesStore.setItem(STORE_KEYS.unpaidInvoices, [
      { invID: 7, invoiceCode: 'C7', totalDue: 450, invoiceData: JSON.stringify([{ SID: 1, Qty: 3, Cost: 60, Sub: 300, Discounted: 100 }, { SID: 99, Qty: 0, Sub: 150, Discounted: 150 }]) },
      { invID: 8, invoiceCode: 'C8', invoiceData: '{broken' },
    ])
    const list = await products.loadOfflineUnpaidInvoices()
    const lines = list[0]!.invoiceData as ProductRecord[]
    expect(lines.map((l) => [l.brand, l.qty, l.Sub, l.discounted])).toEqual([['Golden Rice', 3, 300, 100], ['Product 99', 1, 150, 150]])
    expect([list[0]!.itemsCount, list[1]!.itemsCount]).toEqual([2, 0])
    expect((await products.searchUnpaidInvoiceLocally('C8'))?.invID).toBe(8)
    products.removeUnpaidInvoiceFromState('7')
    expect(products.unpaidInvoicesResults.map((i) => i.invID)).toEqual([8])
  })
})

// Orders of a dedicated-cashier store in real Chromium against the sample back end, on
// the wholesale store's demo till TW-001: the sales representative's order and its slip,
// offline and refused orders, one order per double click, reopening an order by
// "INV-…"; the cashier loading it by "inv-{code}", paying it, and the sale that carries
// its invID while its card leaves the list.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { Backend, keepPageAcrossTests, launchBrowser, type TestBrowser } from './support'
import { TillPage } from './pages/TillPage'

const SYNC = 'invoices/syncOfflineInvoices'

function row(sid: number, code: string, brand: string, price: string) {
  return {
    SID: String(sid), productCode: code, brand, description: JSON.stringify({ other: `${brand} description` }),
    categoryID: '6', discounts: '[]', expiryDate: '', generics: '[]', manufacturer: 'Tillora Foods', productType: 'Goods',
    itemShowTill: '1', costPrice: price, sellingPrice: price, stockIn: 'Bag', stockQty: '500', stockVersion: '1', isActive: '1',
  }
}
const ROWS = [row(70001, 'ORD-RICE', 'Bulk Rice', '20000'), row(70002, 'ORD-BEANS', 'Bulk Beans', '15000'), row(70003, 'ORD-OIL', 'Palm Oil', '8000')]

type Body = Record<string, any>

describe('orders of a dedicated-cashier store', () => {
  let browser: TestBrowser
  const backend = new Backend()
  let till: TillPage
  // The first order, as the representative placed it.
  let placed: { uniqueID: string; invID: number } | null = null

  beforeAll(async () => {
    await backend.reset('test')
    await backend.setCatalogue({ storeID: 2, rows: ROWS })
    // The store administrator who registers the till reaches the wholesale store only.
    await backend.editRecord('users', 2, { stores: [2] })
    // An order placed earlier on another till: two bags of palm oil.
    await backend.addRecord('orders', {
      invID: 5001, storeID: 2, userID: 22, user: 'John Okafor', invoiceCode: '2512150900001', status: 'pending', itemsCount: 1,
      totalDue: '16000', regTimestamp: '2025-12-15 09:00:01',
      invoiceData: JSON.stringify([{ SID: '70003', Qty: '2', Cost: '8000', Sub: '16000', Discounted: '8000', Price: '8000' }]),
    })
    browser = await launchBrowser()
  })
  afterAll(() => browser?.close())
  beforeEach(async () => {
    await backend.clearRequests()
  })
  afterEach(async () => {
    await browser?.context.setOffline(false)
    await till?.host.setOnline(true)
    await backend.clearFaults()
    await till?.clearToasts()
  })

  const orderButton = () => till.page.locator('.cart-actions .action-order')
  const orderPosts = async () => (await backend.requests({ endpoint: SYNC, method: 'POST' })).filter((r) => r.body?.invStatus === 'pending')
  const ordersOf = async () => (await backend.state<{ orders: Body[] }>()).orders
  /**
   * "Order", then the slip printed at once (this store prints automatically): the print
   * frame takes the focus for a moment, so the next scan waits for it.
   */
  async function orderAndSlip(clicks: 1 | 2 = 1): Promise<string> {
    const printed = (await till.host.prints()).length
    if (clicks === 2) await orderButton().dblclick()
    else await orderButton().click()
    await expect.poll(async () => (await till.host.prints()).length).toBe(printed + 1)
    await expect.poll(() => till.cartLines()).toEqual([])
    await till.page.waitForFunction(() => document.querySelectorAll('iframe').length === 0)
    return (await till.host.prints()).at(-1)!.htmlContent
  }
  async function fillCart(): Promise<void> {
    await till.scan('ORD-RICE')
    await till.scan('ORD-RICE')
    await till.scan('ORD-BEANS')
  }

  describe('the sales representative', () => {
    // The representative's cases are one working session in order (an order placed, then
    // reopened): one page for all of them, opened in the first (its waits need a test).
    beforeEach(async () => {
      if (till) return
      till = await TillPage.openSeated(browser, backend, { tillCode: 'TW-001', user: 'salesRep2', products: ROWS.length })
      keepPageAcrossTests(till.page)
    })

    it('places the cart as a pending order without payment; the slip prints at once as not paid', async () => {
      expect(await till.page.locator('.cart-actions .action-payment').count()).toBe(0)
      await fillCart()
      const slip = await orderAndSlip()
      expect(await orderPosts()).toHaveLength(1)
      const body = (await orderPosts())[0].body as Body
      expect(body).toMatchObject({ storeID: 2, userID: 22, userD: 'John Okafor', invID: 0, invStatus: 'pending', paymentData: null })
      expect(body.cart.map((l: Body) => [l.SID, l.qty, l.Sub])).toEqual([[70001, 2, 40000], [70002, 1, 15000]])
      expect(slip).toContain('Order Invoice #NOT PAID')
      expect(slip).toContain(`U N P A I D | INV-${body.uniqueID}`)
      expect(await till.cartLines()).toEqual([])
      const order = (await ordersOf()).find((o) => o.invoiceCode === body.uniqueID)!
      expect(order.status).toBe('pending')
      placed = { uniqueID: body.uniqueID, invID: order.invID }
      await till.screenshot('order-placed')
    })

    it('an empty cart is not posted', async () => {
      await orderButton().click()
      await expect.poll(() => till.toasts()).toContain('Cart is empty!')
      expect(await orderPosts()).toHaveLength(0)
    })

    it('offline, the order is refused before it is sent and the cart stays', async () => {
      await till.scan('ORD-OIL')
      await till.host.setOnline(false)
      await browser.context.setOffline(true)
      await orderButton().click()
      await expect.poll(() => till.toasts()).toContain('You are offline ex, processing orders requires internet connection')
      expect(await till.cartLines()).toHaveLength(1)
      await browser.context.setOffline(false)
      await till.host.setOnline(true)
      expect(await orderPosts()).toHaveLength(0)
    })

    it('an order the back end refuses keeps the cart and says so', async () => {
      await backend.addFault({ path: SYNC, kind: 'refuse' })
      await till.page.evaluate(() => window.dispatchEvent(new Event('online')))
      await orderButton().click()
      await expect.poll(() => till.toasts()).toContain('You are offline, processing orders requires internet connection')
      expect(await till.cartLines()).toHaveLength(1)
    })

    it('a double click places one order', async () => {
      await backend.addFault({ path: SYNC, kind: 'delay', ms: 400 })
      await orderAndSlip(2)
      await orderButton().click()
      await expect.poll(() => till.toasts()).toContain('Cart is empty!')
      expect(await orderPosts()).toHaveLength(1)
    })

    it('reopens an order by "INV-…" and sends it again under the same invID; the next order carries 0', async () => {
      expect(placed).not.toBeNull()
      await till.scan(`INV-${placed!.uniqueID}`)
      await expect.poll(() => till.toasts()).toContain(`Invoice ${placed!.uniqueID} loaded to cart`)
      expect((await till.cartLines()).map((l) => [l.brand, l.qty])).toEqual([['Bulk Rice', 2], ['Bulk Beans', 1]])
      await till.scan('ORD-OIL')
      await orderAndSlip()
      const resent = (await orderPosts())[0].body as Body
      expect(resent.invID).toBe(placed!.invID)
      const mine = (await ordersOf()).filter((o) => o.invID === placed!.invID)
      expect(mine).toHaveLength(1)
      expect(mine[0]).toMatchObject({ invoiceCode: resent.uniqueID, itemsCount: 3, status: 'pending' })
      placed = { uniqueID: resent.uniqueID, invID: placed!.invID }

      await till.scan('ORD-OIL')
      await orderAndSlip()
      expect(await orderPosts()).toHaveLength(2)
      expect(((await orderPosts())[1].body as Body).invID).toBe(0)
    })
  })

  describe('the cashier', () => {
    // The cashier pays what the representative ordered, on a page of the cashier's own.
    beforeEach(async () => {
      if ((await till.currentUserName()) === 'Kemi Ade') return
      // The cashier sees unpaid invoices, not products: nothing to wait for in the grid.
      till = await TillPage.openSeated(browser, backend, { tillCode: 'TW-001', user: 'cashier2' })
      keepPageAcrossTests(till.page)
      // The unpaid invoices come with the synchronisation.
      await till.key('Alt+S')
      await till.closeAlert(till.page.locator('.swal2-popup', { hasText: 'Synchronized!' }))
    })

    const card = (code: string) => till.invoiceCards.filter({ hasText: `INV-${code}` })

    /** Cash for the whole amount, Enter; then Alt+S uploads the queued sale. */
    async function payInCashAndSync(): Promise<void> {
      await till.key('Alt+P')
      await till.page.locator('#paymentModal .cash-tile').click()
      await till.page.keyboard.press('Enter')
      await expect.poll(() => till.cartLines()).toEqual([])
      // The printed receipt leaves the focus in its removed frame; the cashier's place is the field.
      await till.searchField.focus()
      await till.key('Alt+S')
      await till.closeAlert(till.page.locator('.swal2-popup', { hasText: 'Synchronized!' }))
    }
    const uploadedSales = async () =>
      (await backend.requests({ endpoint: SYNC, method: 'POST' })).filter((r) => r.body?.invStatus === 'processed').map((r) => r.body?.invID)

    it('loads the order by "inv-{code}", pays it, and the sale carries its invID; its card is gone', async () => {
      await expect.poll(() => card(placed!.uniqueID).count()).toBe(1)
      await till.searchField.focus()
      await till.page.keyboard.type(`inv-${placed!.uniqueID}`, { delay: 1 })
      await till.page.keyboard.press('Enter')
      await expect.poll(() => till.toasts()).toContain(`Invoice ${placed!.uniqueID} loaded to cart`)
      expect((await till.cartLines()).map((l) => [l.brand, l.qty])).toEqual([['Bulk Rice', 2], ['Bulk Beans', 1], ['Palm Oil', 1]])
      expect(await card(placed!.uniqueID).locator('.invoice-add').isDisabled()).toBe(true)
      // The cashier cannot change the loaded lines.
      expect(await till.cartRows.first().locator('.qty-input').isDisabled()).toBe(true)
      expect(await till.cartRows.locator('.line-delete, .qty-plus, .qty-minus').count()).toBe(0)
      await till.screenshot('order-loaded-by-cashier')

      // Paid in cash through the payment dialog (the single tab of this store).
      await payInCashAndSync()
      expect(await card(placed!.uniqueID).count()).toBe(0)
      expect(await uploadedSales()).toEqual([placed!.invID])
      expect((await ordersOf()).find((o) => o.invID === placed!.invID)!.status).toBe('paid')
    })

    it('the next sale carries only its own invoice: a card loads it, its code again does not double it', async () => {
      const other = card('2512150900001')
      await other.locator('.invoice-add').click()
      await expect.poll(() => till.toasts()).toContain('Invoice 2512150900001 loaded to cart')
      await till.clearToasts()
      expect((await till.cartLines()).map((l) => [l.brand, l.qty])).toEqual([['Palm Oil', 2]])
      // The same code entered again does not double its lines.
      await till.searchField.focus()
      await till.page.keyboard.type('INV-2512150900001', { delay: 1 })
      await till.page.keyboard.press('Enter')
      await expect.poll(() => till.toasts()).toContain('Invoice 2512150900001 loaded to cart')
      expect((await till.cartLines()).map((l) => [l.brand, l.qty])).toEqual([['Palm Oil', 2]])
      await payInCashAndSync()
      expect(await uploadedSales()).toEqual([5001])
      expect(await other.count()).toBe(0)
    })
  })
})

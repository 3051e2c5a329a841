// A keyboard-wedge scanner's burst wherever the keys land, in real Chromium, with keys
// stamped as a device stamps them: inside the payment, close-shift and opening dialogs it
// is refused with one toast and typed nowhere; over "Invoice Processed!" it closes the alert
// and starts the next cart; over another alert it presses no button. A person's fast typing
// stays typing, and buttons and selects keep their own keys.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { Backend, keepPageAcrossTests, launchBrowser, scanKeys, typeByHand, typeWithStamps, type TestBrowser } from './support'
import { TillPage } from './pages/TillPage'
import { PaymentPage } from './pages/PaymentPage'
import { plainStockRow } from './fixtures/demoWorld'

const SCAN_REFUSED = 'Scan not added: close this dialog first, then scan again'

const row = (sid: number, code: string, brand: string, price: string) => plainStockRow(sid, code, brand, price, 5000)
// "1000" is a product's code too: a quantity typed as 1000 must never add it.
const PRODUCTS = [row(1, 'SCAN-A', 'Palm Oil', '1800'), row(2, 'SCAN-B', 'Sugar Cubes', '600'), row(3, '1000', 'Thousand Tea', '50')]
const SETTINGS = { VATNumber: '0', ServiceCharge: '0', AutoPrint: 'N', PMode: 'M', TillDiscount: 'Y', DisCash: 'Y', DisPOSTrans: 'Y' }

describe('a scanner\'s burst over the sales screen, its dialogs and its alerts', () => {
  let browser: TestBrowser
  const backend = new Backend()
  let till: TillPage
  let pay: PaymentPage

  beforeAll(async () => {
    await backend.seedMarket({ settings: SETTINGS, rows: PRODUCTS })
    browser = await launchBrowser()
  })
  afterAll(() => browser?.close())
  // The cases walk one cashier's shift in order, so the page outlives each case.
  beforeEach(async () => {
    if (!till) {
      till = await TillPage.openSeated(browser, backend, { products: PRODUCTS.length })
      keepPageAcrossTests(till.page)
      pay = new PaymentPage(till)
      // The cases read the queue: the start-up run must not upload their sales meanwhile.
      await till.syncAtRest()
    }
    await till.clearToasts()
  })

  const focused = () => till.page.evaluate(() => document.activeElement?.id ?? '')
  const printCalls = async () => (await till.host.callsOf('print_receipt_silent')).length
  async function refused(): Promise<void> {
    await till.expectToast(SCAN_REFUSED)
    expect((await till.toasts()).filter((t) => t === SCAN_REFUSED)).toHaveLength(1)
  }

  it('in the payment dialog a scan is refused and never becomes cash; after the sale it closes "Invoice Processed!" into the next cart', async () => {
    await till.scan('SCAN-A')
    const before = await pay.queuedIds()
    await pay.open()
    await expect.poll(focused).toBe('cashReceived')
    for (const code of ['12345670', '4006381333931']) {
      await scanKeys(till.page, code)
      await till.settle()
      await refused()
      expect(await pay.dialog.isVisible()).toBe(true)
      expect(await pay.dialog.locator('#cashReceived').inputValue()).toBe('')
      expect(await till.swal().count()).toBe(0)
      await till.clearToasts()
    }
    expect(await pay.queuedSince(before)).toEqual([])

    await pay.amount('cash', '2000')
    await pay.confirm()
    expect(await pay.alertTitle()).toBe('Invoice Processed!')
    expect(await pay.alertText()).toBe('Change: 200')
    const prints = await printCalls()
    // The next customer's first item: the alert closes without printing, the item is in the new cart.
    await scanKeys(till.page, 'SCAN-B')
    await pay.alert.waitFor({ state: 'detached' })
    await expect.poll(() => till.cartLines()).toEqual([{ brand: 'Sugar Cubes', qty: 1, total: '₦600' }])
    await expect.poll(focused).toBe('productInput')
    expect(await printCalls()).toBe(prints)
    const [sale] = await pay.queuedSince(before)
    expect(sale).toMatchObject({ totalRcv: 2000, totalDue: 1800 })
    expect(await till.toasts()).toEqual([])
  })

  it('a person typing a quantity fast stays typing; buttons and the page-size select keep their own keys, and a burst on a button presses nothing', async () => {
    const qty = till.line('Sugar Cubes').locator('.qty-input')
    await qty.focus()
    // Keys 30 to 48 ms apart, then Enter: the quantity, not the product coded 1000.
    await typeWithStamps(till.page, '1000', [30, 48, 35], { enterGap: 40 })
    await till.settle()
    await expect.poll(() => till.cartLines()).toEqual([{ brand: 'Sugar Cubes', qty: 1000, total: '₦600,000' }])

    await till.line('Sugar Cubes').locator('.qty-plus').focus()
    await till.page.keyboard.press('Space')
    await expect.poll(async () => (await till.cartLines())[0]?.qty).toBe(1001)

    const pageSize = till.page.locator('.page-size')
    await pageSize.focus()
    await till.page.keyboard.press('2')
    await expect.poll(() => pageSize.inputValue()).toBe('20')

    await till.line('Sugar Cubes').locator('.qty-plus').focus()
    await till.scanWhereFocused('SCAN-A')
    await expect.poll(() => till.cartLines()).toEqual([
      { brand: 'Sugar Cubes', qty: 1001, total: '₦600,600' },
      { brand: 'Palm Oil', qty: 1, total: '₦1,800' },
    ])
    await till.key('Alt+E')
  })

  it('in the close-shift dialog a scan is refused and sends nothing; over "Shift Closed!" it presses neither "Print" nor "Logout"', async () => {
    const [open] = (await pay.shifts()).filter((s) => s.isActive === 0)
    await till.key('Alt+C')
    await pay.closingDialog.waitFor()
    await expect.poll(focused).toBe('cashClosed')
    await scanKeys(till.page, '12345670')
    await till.settle()
    await refused()
    expect(await pay.closingDialog.locator('#cashClosed').inputValue()).toBe('')
    expect(await till.swal().count()).toBe(0)
    expect((await pay.shifts()).find((s) => s.uniqueID === open!.uniqueID)?.isActive).toBe(0)

    await typeByHand(till.page, '500', { enter: true })
    expect(await pay.alertTitle()).toBe('Shift Closed!')
    expect((await pay.shifts()).find((s) => s.uniqueID === open!.uniqueID)).toMatchObject({ isActive: 1, tendered: { Cash: 500 } })
    await till.clearToasts()
    const prints = await printCalls()
    await scanKeys(till.page, 'SCAN-A')
    await till.settle()
    await refused()
    expect(await pay.alertTitle()).toBe('Shift Closed!')
    expect(await printCalls()).toBe(prints)
    expect(await till.cartRows.count()).toBe(0)
    await pay.alertButton('Logout')
    await till.lockScreen.waitFor()
  })

  it('in "Enter Opening Balance" a scan is refused and opens no shift', async () => {
    await till.close()
    till = await TillPage.openSeated(browser, backend, { products: PRODUCTS.length, openShift: false })
    keepPageAcrossTests(till.page)
    pay = new PaymentPage(till)
    await till.openingDialog.waitFor()
    await expect.poll(focused).toBe('openingBalanceInput')
    await scanKeys(till.page, '12345670')
    await till.settle()
    await refused()
    expect(await till.openingDialog.isVisible()).toBe(true)
    expect(await till.openingDialog.locator('input').inputValue()).toBe('')
    expect((await pay.shifts()).filter((s) => s.isActive === 0)).toEqual([])
  })
})

// A keyboard-wedge scanner's burst wherever the keys land, in real Chromium, with keys
// stamped as a device stamps them: inside the payment, close-shift and opening dialogs it
// is refused with one toast and typed nowhere; over "Invoice Processed!" it closes the alert
// and starts the next cart, and a second scan while that alert fades goes in behind it; over
// another alert it presses no button. In the search field a scan after a person's keys is
// looked up by itself and leaves their text. A person's fast, uneven typing stays typing,
// and buttons and selects keep their own keys.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { Backend, keepPageAcrossTests, launchBrowser, scanKeys, typeByHand, typeWithStamps, type TestBrowser } from './support'
import { TillPage } from './pages/TillPage'
import { PaymentPage } from './pages/PaymentPage'
import { PLAIN_SALE_SETTINGS, plainStockRow } from './fixtures/demoWorld'

const SCAN_REFUSED = 'Scan not added: close this dialog first, then scan again'

const row = (sid: number, code: string, brand: string, price: string) => plainStockRow(sid, code, brand, price, 5000)
// "1000" and "2500" are products' codes too: a quantity typed as either must never add it.
const PRODUCTS = [
  row(1, 'SCAN-A', 'Palm Oil', '1800'),
  row(2, 'SCAN-B', 'Sugar Cubes', '600'),
  row(3, '1000', 'Thousand Tea', '50'),
  row(4, '2500', 'Quarter Tea', '50'),
  row(5, '4006335288', 'Table Salt', '200'),
]

describe('a scanner\'s burst over the sales screen, its dialogs and its alerts', () => {
  let browser: TestBrowser
  const backend = new Backend()
  let till: TillPage
  let pay: PaymentPage

  beforeAll(async () => {
    await backend.seedMarket({ settings: PLAIN_SALE_SETTINGS, rows: PRODUCTS })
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
    // The next customer's first item: the alert closes without printing, the item is in the
    // new cart. Its fade is drawn out here, so that the second scan surely comes during it.
    const slowFade = await till.page.addStyleTag({ content: '.swal2-popup.swal2-hide { animation-duration: 3s !important; }' })
    await scanKeys(till.page, 'SCAN-B')
    await till.page.locator('.swal2-popup.swal2-hide').waitFor()
    await scanKeys(till.page, 'SCAN-B')
    await pay.alert.waitFor({ state: 'detached' })
    await slowFade.evaluate((tag) => (tag as Element).remove())
    await expect.poll(() => till.cartLines()).toEqual([{ brand: 'Sugar Cubes', qty: 2, total: '₦1,200' }])
    await expect.poll(focused).toBe('productInput')
    expect(await printCalls()).toBe(prints)
    const [sale] = await pay.queuedSince(before)
    expect(sale).toMatchObject({ totalRcv: 2000, totalDue: 1800 })
    expect(await till.toasts()).toEqual([])
  })

  it('a person typing a quantity fast and unevenly stays typing; buttons and the page-size select keep their own keys, and a burst on a button presses nothing', async () => {
    const qty = till.line('Sugar Cubes').locator('.qty-input')
    // Keys with a quick pair or three among them, then Enter: the quantity, never the product of that code.
    for (const [text, gaps, enterGap, total] of [
      ['2500', [60, 20, 20], 20, '₦1,500,000'],
      ['1000', [50, 20, 25], 25, '₦600,000'],
      ['1000', [30, 48, 35], 40, '₦600,000'],
    ] as const) {
      await qty.focus()
      await qty.selectText()
      await typeWithStamps(till.page, text, [...gaps], { enterGap })
      await till.settle()
      await expect.poll(() => till.cartLines()).toEqual([{ brand: 'Sugar Cubes', qty: Number(text), total }])
      // The quantity's Enter hands the keyboard back to the search field: the next row starts once it has.
      await expect.poll(focused).toBe('productInput')
    }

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
  })

  it('in the search field a scan after a person\'s keys is looked up by itself, their text left as it was; one nothing took is replaced by the next', async () => {
    const field = till.searchField
    const looked = () => till.page.evaluate(() => window.__tilloraProbe!.tillProducts.entersHandled())
    await field.fill('')
    await field.focus()
    // "8" by hand, a pause of 300 ms, then the scan (keys 2 ms apart, two of them late).
    await typeWithStamps(till.page, '84006335288', [300, 2, 2, 60, 2, 2, 2, 2, 2, 2], { enterGap: 2 })
    await till.settle()
    await looked()
    await expect.poll(() => till.cartLines()).toEqual([
      { brand: 'Sugar Cubes', qty: 1001, total: '₦600,600' },
      { brand: 'Palm Oil', qty: 1, total: '₦1,800' },
      { brand: 'Table Salt', qty: 1, total: '₦200' },
    ])
    expect(await field.inputValue()).toBe('8')

    await field.fill('')
    await typeWithStamps(till.page, 'suNOPE-404', [60, 300, 2, 2, 2, 2, 2, 2, 2], { enterGap: 2 })
    await till.settle()
    await looked()
    // Not found: the code stands where it was scanned, selected, after the person's text.
    await expect.poll(() => field.inputValue()).toBe('suNOPE-404')
    expect(await field.evaluate((f: HTMLInputElement) => [f.selectionStart, f.selectionEnd])).toEqual([2, 10])
    await scanKeys(till.page, 'SCAN-B')
    await till.settle()
    await looked()
    await expect.poll(async () => (await till.cartLines())[0]?.qty).toBe(1002)
    expect(await field.inputValue()).toBe('su')
    await field.fill('')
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

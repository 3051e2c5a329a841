// Taking payment and running a shift in real Chromium against the sample back end, on a
// registered demo till with the market's cashier, through the real screen: the cash sale
// from the opening balance to its upload, the checks, credit sales, printing, one sale
// per confirmation, a failed queue write, and the close of the shift.
import type { Locator } from 'playwright-core'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { Backend, launchBrowser, typeByHand, type TestBrowser } from './support'
import { HAND_KEY_MS, TillPage } from './pages/TillPage'
import { PaymentPage } from './pages/PaymentPage'
import { plainStockRow } from './fixtures/demoWorld'

const TOO_LARGE = 'Amount too large! The highest amount allowed is 999,999,999,999.99'

const row = plainStockRow
const PRODUCTS = [
  row(1, 'PAY-A', 'Palm Oil', '1800'),
  row(2, 'PAY-B', 'Sugar Cubes', '600'),
  row(3, 'PAY-C', 'Odd Price Tea', '999.9'),
  row(4, 'PAY-D', 'Bread', '3000'),
]
// No VAT, so the amounts below are the lines' totals.
const SETTINGS = { VATNumber: '0', ServiceCharge: '0', AutoPrint: 'N', PMode: 'M', TillDiscount: 'Y', DisCash: 'Y', DisPOSTrans: 'N' }

describe('payment and shifts', () => {
  let browser: TestBrowser
  const backend = new Backend()

  beforeAll(async () => {
    await backend.seedMarket({ settings: SETTINGS, rows: PRODUCTS })
    browser = await launchBrowser()
  })
  afterAll(() => browser?.close())
  afterEach(async () => {
    await browser?.context.setOffline(false)
    await backend.clearFaults()
  })

  async function openTill(openShift: string | false = '1500'): Promise<{ till: TillPage; pay: PaymentPage }> {
    const till = await TillPage.openSeated(browser, backend, { products: PRODUCTS.length, openShift })
    // The tab's start-up run uploads what earlier tests queued; the tests read the queue.
    await till.syncAtRest()
    return { till, pay: new PaymentPage(till) }
  }

  /** Applies store settings on the back end and pulls them in with "Sync Structure Data". */
  async function storeSettings(till: TillPage, pay: PaymentPage, set: Record<string, string>): Promise<void> {
    await backend.editRecord('stores', 1, { settings: set })
    await till.chooseTillMenu('Sync Structure Data')
    expect(await pay.alertTitle()).toBe('Synced!')
    await pay.alert.locator('.swal2-close').click()
    await pay.alert.waitFor({ state: 'hidden' })
  }

  /** A field's text and its selection (start, end): a refused edit leaves all three as they were. */
  const textAndSelection = (field: Locator) => field.evaluate((f: HTMLInputElement) => [f.value, f.selectionStart, f.selectionEnd])

  const posts = async (endpoint: string) => (await backend.requests({ endpoint })).filter((r) => r.method === 'POST')

  it('a cash sale: opening 1500, two lines, cash 3000, change 600, queued, uploaded with Alt+S, stock cut', async () => {
    const { till, pay } = await openTill()
    const [shift] = await pay.shifts()
    expect(shift).toMatchObject({ userAgent: 'TM-001', isActive: 0, tendered: { Open: 1500 } })

    await till.scan('PAY-A')
    await till.scan('PAY-B')
    await pay.open()
    expect(await pay.field('total-due')).toBe('₦2,400')
    await pay.amount('cash', '3000')
    expect(await pay.field('total-change')).toBe('₦600')
    await pay.confirm()
    expect(await pay.alertTitle()).toBe('Invoice Processed!')
    expect(await pay.alertText()).toBe('Change: 600')
    expect(await pay.dialog.count()).toBe(0)
    expect(await till.cartRows.count()).toBe(0)
    expect(await pay.badge()).toBe('1')
    await pay.alertButton('Print')
    await expect.poll(async () => (await till.host.prints()).length).toBe(1)

    const [queued] = await pay.queue()
    // The stock write follows the queue write; wait for it rather than race it.
    await expect.poll(() => pay.stockOf(1)).toBe(49)
    await expect.poll(() => pay.stockOf(2)).toBe(49)
    const [summary] = await pay.summaries()
    expect(summary).toMatchObject({ tillSessionID: shift.uniqueID, totalCash: 3000, transactionCount: 1 })

    // The print frame holds the focus while it prints.
    await till.page.waitForFunction(() => document.activeElement?.tagName !== 'IFRAME')
    await till.searchField.focus()
    await till.key('Alt+S')
    // An upload already running (the start-up synchronisation on a busy machine) makes the
    // queue skip this one: press again until the sale has gone up.
    await expect
      .poll(
        async () => {
          const left = (await pay.queue()).length
          if (left) await till.key('Alt+S')
          return left
        },
        { timeout: 40_000, interval: 2_000 },
      )
      .toBe(0)
    const [upload] = await posts('invoices/syncOfflineInvoices')
    expect(Object.keys(upload.body ?? {})).toEqual(['storeID', 'userID', 'userD', 'invID', 'invStatus', 'uniqueID',
      'tillSessionID', 'cart', 'totalDue', 'VAT', 'serviceCharge', 'discount', 'change', 'totalRcv', 'paymentData', 'invTimeStamp'])
    expect(upload.body).toEqual(queued)
    expect(upload.body).toMatchObject({ invStatus: 'processed', tillSessionID: shift.uniqueID, totalDue: 2400, change: 600, totalRcv: 3000 })
    expect(JSON.parse(String(upload.body?.paymentData))).toEqual({ Cash: { amount: 3000, change: 600 },
      // The market's one transfer account is chosen as the dialog opens.
      POS: { amount: 0, bankID: '', refID: '' }, BankTransfer: { amount: 0, bankID: 1, refID: '' }, Credit: { amount: 0, cID: '0', cDesc: '' } })
    expect(await pay.badge()).toBe('')
    await till.close()
  })

  it('a single-payment store by keys: Enter on "Cash" or Space on a bank chooses it, Enter in a field or on "Process" sells, Enter on "Hold" holds', async () => {
    const { till, pay } = await openTill()
    await storeSettings(till, pay, { PMode: 'S' })
    const known = await pay.queuedIds()
    const tile = pay.dialog.locator('[data-testid="cash-tile"]')
    const bank = (name: string) => pay.dialog.locator('.bank-carousel[data-kind="pos"] .bank-block', { hasText: name })
    const isActive = async (l: typeof tile) => ((await l.getAttribute('class')) ?? '').split(' ').includes('active')

    // Alt+P, Tab to the tile, Enter: cash is chosen, nothing is processed.
    await till.scan('PAY-A')
    await pay.open()
    expect(await isActive(pay.dialog.locator('[data-tab="single"]'))).toBe(true)
    await pay.tabTo(tile)
    await till.clearToasts()
    await till.key('Enter')
    await pay.settled()
    expect(await isActive(tile)).toBe(true)
    expect(await pay.field('total-received')).toBe('₦1,800')
    expect(await pay.dialog.count()).toBe(1)
    expect(await till.toasts()).toEqual([])
    expect(await pay.queuedSince(known)).toEqual([])
    // Enter again on the tile presses the tile again; Enter in an amount field sells.
    await till.key('Enter')
    await pay.settled()
    expect(await pay.dialog.count()).toBe(1)
    await pay.tabTo(pay.dialog.locator('#discountField'))
    await pay.confirm()
    expect(await pay.alertTitle()).toBe('Invoice Processed!')
    await till.page.keyboard.press('Escape')
    await pay.alert.waitFor({ state: 'hidden' })
    const [cashSale] = await pay.queuedSince(known)
    expect(JSON.parse(String(cashSale.paymentData)).Cash).toEqual({ amount: 1800, change: 0 })
    known.add(String(cashSale.uniqueID))

    // Space on a bank block chooses it; Enter there presses it again; Enter on "Process" sells.
    await till.scan('PAY-B')
    await pay.open()
    await pay.tabTo(bank('Opay POS'))
    await till.key(' ')
    expect(await isActive(bank('Opay POS'))).toBe(true)
    expect([await isActive(bank('Moniepoint POS')), await isActive(tile)]).toEqual([false, false])
    expect(await pay.field('total-received')).toBe('₦600')
    await till.key('Enter')
    await pay.settled()
    expect(await pay.dialog.count()).toBe(1)
    expect(await pay.queuedSince(known)).toEqual([])
    await pay.tabTo(pay.processButton)
    await pay.confirm()
    expect(await pay.alertTitle()).toBe('Invoice Processed!')
    await till.page.keyboard.press('Escape')
    await pay.alert.waitFor({ state: 'hidden' })
    const [posSale] = await pay.queuedSince(known)
    expect(JSON.parse(String(posSale.paymentData)).POS).toEqual({ amount: 600, bankID: 2, refID: '' })
    known.add(String(posSale.uniqueID))

    // Enter on "Hold" holds the cart; it processes nothing.
    const held = async () => ((await pay.stored<unknown[]>('holdInvoices')).find((e) => e.key === 'invoices')?.value ?? []).length
    const heldBefore = await held()
    await till.scan('PAY-B')
    await pay.open()
    await pay.tabTo(pay.dialog.locator('[data-testid="payment-hold"]'))
    await till.key('Enter')
    await pay.dialog.waitFor({ state: 'detached' })
    expect(await till.cartRows.count()).toBe(0)
    expect(await pay.queuedSince(known)).toEqual([])
    await expect.poll(held).toBe(heldBefore + 1)
    await storeSettings(till, pay, { PMode: 'M' })
    await till.close()
  })

  it('the money cases through the dialog: exact decimals, empty fields as 0, and refusals that queue nothing', async () => {
    const { till, pay } = await openTill()
    const known = await pay.queuedIds()
    const cases: Array<{ name: string; product: string; fields: Array<[Parameters<PaymentPage['amount']>[0], string]>; pos?: boolean; transfer?: boolean; toast?: string; change?: string }> = [
      { name: 'cash short', product: 'PAY-D', fields: [['cash', '2999']], toast: 'Invalid Amount, Cannot process payment' },
      { name: 'POS above due, transfer emptied', product: 'PAY-D', pos: true, transfer: true, fields: [['pos', '5000'], ['transfer', '']], toast: 'Invalid POS or Transfer Amount Entered...' },
      { name: 'POS + transfer above due', product: 'PAY-D', pos: true, transfer: true, fields: [['pos', '2000'], ['transfer', '1500']], toast: 'Invalid POS or Transfer Amount Entered...' },
      { name: 'POS 200.2 + transfer 799.7 on 999.9', product: 'PAY-C', pos: true, transfer: true, fields: [['discount', '0.1'], ['pos', '200.2'], ['transfer', '799.7']], change: '' },
      { name: 'cash 200.2 + POS 799.7 on 999.9', product: 'PAY-C', pos: true, fields: [['discount', '0.1'], ['cash', '200.2'], ['pos', '799.7']], change: '' },
      { name: 'cash above due', product: 'PAY-D', fields: [['cash', '3500.5']], change: 'Change: 500.5' },
    ]
    for (const c of cases) {
      await till.scan(c.product)
      await pay.open()
      if (c.pos) await pay.chooseBank('pos', 'Moniepoint POS')
      if (c.transfer) await pay.chooseBank('transfer', '')
      for (const [field, text] of c.fields) await pay.amount(field, text)
      await till.clearToasts()
      await pay.confirm()
      if (c.toast) {
        expect(await till.toasts(), c.name).toContain(c.toast)
        expect(await pay.dialog.count(), c.name).toBe(1)
        expect(await pay.queuedSince(known), c.name).toEqual([])
        await pay.dialog.locator('.till-modal-close').click()
        // The dialog gone before the next key: Alt+E is the sales screen's then, not the dialog's.
        await pay.dialog.waitFor({ state: 'detached' })
        await till.key('Alt+E')
        await expect.poll(() => till.cartRows.count()).toBe(0)
      } else {
        expect(await pay.alertTitle(), c.name).toBe('Invoice Processed!')
        if (c.change) expect(await pay.alertText(), c.name).toBe(c.change)
        else expect(await pay.alert.locator('.swal2-html-container').isVisible(), c.name).toBe(false)
        await till.page.keyboard.press('Escape')
        await pay.alert.waitFor({ state: 'hidden' })
        const fresh = await pay.queuedSince(known)
        expect(fresh.length, c.name).toBe(1)
        const [last] = fresh
        known.add(String(last.uniqueID))
        expect(last.change, c.name).toBe(Number(c.change?.replace('Change: ', '') || 0))
        expect(JSON.parse(String(last.paymentData)).Cash.change, c.name).toBe(last.change)
      }
    }
    // Nothing was printed for the sales dismissed without "Print".
    expect(await till.host.prints()).toEqual([])
    await till.close()
  })

  it('money fields show only what they count and refuse an amount above the ceiling; a discount above the total is stored as given', async () => {
    const { till, pay } = await openTill()
    const known = await pay.queuedIds()
    await till.scan('PAY-A')
    await pay.open()
    const cash = pay.dialog.locator('#cashReceived')
    await pay.amount('cash', '12abc')
    expect(await cash.inputValue()).toBe('12')
    // More than the arithmetic holds exactly: the field stops at the last amount it took.
    await cash.fill('')
    await pay.amount('cash', '12345678901234567890')
    expect(await cash.inputValue()).toBe('123,456,789,012')
    await till.expectToast(TOO_LARGE)
    // A digit typed into the middle of a grouped number stays where it was typed.
    await cash.fill('')
    await pay.amount('cash', '12345')
    await till.page.keyboard.press('Home')
    for (let i = 0; i < 3; i++) await till.page.keyboard.press('ArrowRight')
    await till.page.keyboard.type('78', { delay: HAND_KEY_MS })
    await till.settle()
    expect(await cash.inputValue()).toBe('1,278,345')
    expect(await cash.evaluate((f: HTMLInputElement) => f.selectionStart)).toBe(5)
    await cash.fill('')
    await pay.amount('discount', '2000')
    expect(await pay.field('total-due')).toBe('₦0')
    await pay.confirm()
    expect(await pay.alertTitle()).toBe('Invoice Processed!')
    await till.page.keyboard.press('Escape')
    await pay.alert.waitFor({ state: 'hidden' })
    const [sale] = await pay.queuedSince(known)
    expect(sale).toMatchObject({ discount: 1800, totalDue: 0, totalRcv: 0, change: 0 })

    // The closing fields alike.
    await till.key('Alt+C')
    const counted = pay.closingDialog.locator('#cashClosed')
    await counted.click()
    await typeByHand(till.page, 'abc')
    await till.settle()
    expect(await counted.inputValue()).toBe('')
    await typeByHand(till.page, '99999999999999')
    await till.settle()
    expect(await counted.inputValue()).toBe('999,999,999,999')
    await pay.closingDialog.locator('.till-modal-close').click()
    await till.close()
  })

  it('POS refuses a pasted amount above the ceiling and keeps what it showed, which is what the sale books; ".5" is a discount of 0.5', async () => {
    const { till, pay } = await openTill()
    const known = await pay.queuedIds()
    await till.scan('PAY-A')
    await pay.open()
    await pay.chooseBank('pos', 'Moniepoint POS')
    const pos = pay.amountField('pos')
    await pos.click()
    await till.clearToasts()
    await till.paste('12345678901234567890')
    await till.expectToast(TOO_LARGE)
    expect(await textAndSelection(pos)).toEqual(['', 0, 0])
    await pay.confirm()
    expect(await till.toasts()).toContain('Invalid Amount, Cannot process payment')
    expect(await pay.queuedSince(known)).toEqual([])

    // A leading point is kept and shown as "0.".
    await pay.amount('discount', '.')
    const discount = pay.amountField('discount')
    expect(await discount.inputValue()).toBe('0.')
    await till.page.keyboard.type('5', { delay: HAND_KEY_MS })
    await till.settle()
    expect(await discount.inputValue()).toBe('0.5')
    // Digits pasted in front of a shown amount would pass the ceiling: the field keeps it.
    await pay.amount('pos', '1799.5')
    await till.page.keyboard.press('Home')
    await till.clearToasts()
    await till.paste('99999999999999')
    await till.expectToast(TOO_LARGE)
    expect(await textAndSelection(pos)).toEqual(['1,799.5', 0, 0])
    // Pasted over the selected 799: refused, and the same part stays selected.
    for (const key of ['ArrowRight', 'ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowRight']) await till.page.keyboard.press(key)
    await till.clearToasts()
    await till.paste('99999999999999')
    await till.expectToast(TOO_LARGE)
    expect(await textAndSelection(pos)).toEqual(['1,799.5', 2, 5])
    await pay.confirm()
    expect(await pay.alertTitle()).toBe('Invoice Processed!')
    await till.page.keyboard.press('Escape')
    await pay.alert.waitFor({ state: 'hidden' })
    const [sale] = await pay.queuedSince(known)
    expect(sale).toMatchObject({ discount: 0.5, totalDue: 1799.5, totalRcv: 1799.5, change: 0 })
    expect(JSON.parse(String(sale.paymentData))).toMatchObject({ Cash: { amount: 0 }, POS: { amount: 1799.5, bankID: 1 } })
    await till.close()
  })

  it('Enter five times gives one invoice; a frozen clock still gives two distinct invoices', async () => {
    const { till, pay } = await openTill()
    const known = await pay.queuedIds()
    const summaryBefore = Number((await pay.summaries()).at(-1)?.transactionCount ?? 0)
    await till.scan('PAY-A')
    await pay.open()
    await pay.amount('cash', '1800')
    for (let i = 0; i < 5; i++) await till.page.keyboard.press('Enter')
    await pay.settled()
    // A later Enter may have reached the "Invoice Processed!" dialog ("Print"), or not.
    if (await pay.alert.isVisible()) {
      await till.page.keyboard.press('Escape')
      await pay.alert.waitFor({ state: 'hidden' })
    }
    expect(await pay.queuedSince(known)).toHaveLength(1)
    expect(Number((await pay.summaries()).at(-1)?.transactionCount) - summaryBefore).toBe(1)

    await till.page.clock.setFixedTime(new Date(2025, 11, 15, 10, 30, 15, 123))
    for (let i = 0; i < 2; i++) {
      // A click on the card: the search field's debounce waits on the clock.
      await till.productCards.filter({ hasText: 'Sugar Cubes' }).first().click()
      await pay.open()
      await pay.amount('cash', '600')
      await pay.confirm()
      await pay.alertTitle()
      await till.page.keyboard.press('Escape')
      await pay.alert.waitFor({ state: 'hidden' })
    }
    const ids = (await pay.queuedSince(known)).map((r) => String(r.uniqueID))
    expect(new Set(ids).size).toBe(3)
    await till.close()
  })

  it('a failed queue write books, cuts and prints nothing and keeps the dialog and the cart', async () => {
    const { till, pay } = await openTill()
    const before = await pay.summaries()
    await till.scan('PAY-A')
    await pay.open()
    await pay.amount('cash', '1800')
    await pay.refuseWrites('offlineInvoices')
    await till.clearToasts()
    await pay.confirm()
    expect(await till.toasts()).toContain('The sale could not be saved. Nothing was charged; please try again.')
    expect(await pay.dialog.count()).toBe(1)
    expect(await till.cartRows.count()).toBe(1)
    expect(await pay.summaries()).toEqual(before)
    expect(await till.host.prints()).toEqual([])
    expect(await pay.alert.count()).toBe(0)
    await pay.allowWrites('offlineInvoices')
    await pay.confirm()
    expect(await pay.alertTitle()).toBe('Invoice Processed!')
    await till.page.keyboard.press('Escape')
    await till.close()
  })

  it('credit sales: the limit rule with its bar, the immediate post, a refusal, and nothing offline', async () => {
    const { till, pay } = await openTill()
    const known = await pay.queuedIds()
    await till.scan('PAY-D')
    await pay.open()
    await pay.tab('credit')
    // Bola Ahmed: balance -49,500 of a -50,000 limit.
    await till.clearToasts()
    await pay.chooseCustomer('Bola')
    expect(await till.toasts()).toContain('Customer Credit Limit Reached')
    expect(await pay.text('credit-utilisation')).toBe('Utilization: 99%')
    expect(await pay.dialog.locator('[data-testid="credit-bar"]').getAttribute('class')).toContain('near')
    expect(await pay.processButton.isDisabled()).toBe(true)
    // Chidi Nwosu: balance 0 of a -50,000 limit.
    await pay.chooseCustomer('Chidi')
    expect(await pay.text('credit-utilisation')).toBe('Utilization: 0%')
    expect(await pay.field('credit-limit')).toBe('50,000')
    expect(await pay.processButton.isDisabled()).toBe(false)

    // Offline: nothing is posted, queued or booked.
    await browser.context.setOffline(true)
    await till.host.setOnline(false)
    await till.page.evaluate(() => window.dispatchEvent(new Event('offline')))
    const postsBefore = (await posts('invoices/syncOfflineInvoices')).length
    await till.clearToasts()
    await pay.confirm()
    expect(await till.toasts()).toContain('You are offline, processing customer account requires internet connection')
    expect((await posts('invoices/syncOfflineInvoices')).length).toBe(postsBefore)
    await browser.context.setOffline(false)
    await till.host.setOnline(true)
    await till.page.evaluate(() => window.dispatchEvent(new Event('online')))

    // The back end declines once: nothing is saved and the dialog stays.
    // (Queued sales of earlier tests may go up meanwhile: the fault catches this sale only.)
    await backend.addFault({ path: 'invoices/syncOfflineInvoices', kind: 'refuse', match: { totalDue: 3000, totalRcv: 3000, change: 0 } })
    await pay.confirm()
    expect(await pay.dialog.count()).toBe(1)
    // Accepted: posted at once, booked as credit, never queued.
    await pay.confirm()
    await pay.alertTitle()
    await till.page.keyboard.press('Escape')
    const sent = (await posts('invoices/syncOfflineInvoices'))
      .slice(postsBefore)
      .filter((r) => JSON.parse(String(r.body?.paymentData)).Credit.amount > 0)
    expect(sent.map((r) => r.fault ?? null)).toEqual(['refuse', null])
    expect(JSON.parse(String(sent[1].body?.paymentData)).Credit).toEqual({ amount: 3000, cID: 1, cDesc: '' })
    expect(await pay.queuedSince(known)).toEqual([])
    expect((await pay.summaries()).at(-1)).toMatchObject({ totalCredit: 3000 })
    const customers = (await backend.state<{ customers: Array<{ id: number; balance: unknown }> }>()).customers
    expect(customers.find((c) => c.id === 1)?.balance).toBe('-3000')
    await till.close()
  })

  it('AutoPrint prints at once with the saved copies and shows no dialog without change', async () => {
    const { till, pay } = await openTill()
    await storeSettings(till, pay, { AutoPrint: 'Y' })
    await pay.savePrintSettings({ selectedPrinter: 'default', copies: 3, scale: 100, layout: 'portrait', margins: { top: 0, bottom: 0, left: 0, right: 0 },
      allowBackgroundGraphics: false, fontSize: '12px', headerFontSize: '14px', pageSize: 'thermal80', pageWidth: '72mm', pageHeight: '297mm', autoPrint: true, showQRCode: true })
    const printsBefore = (await till.host.prints()).length
    await till.scan('PAY-A')
    await pay.open()
    await pay.amount('cash', '1800')
    await pay.confirm()
    await expect.poll(async () => (await till.host.prints()).length).toBe(printsBefore + 1)
    const job = (await till.host.prints()).at(-1)!
    expect(job.copies).toBe(3)
    expect(job.htmlContent).toContain('<!DOCTYPE html>')
    expect(await pay.alert.count()).toBe(0)
    await storeSettings(till, pay, { AutoPrint: 'N' })
    await till.close()
  })

  it('a print the printer did not take says so: the sale\'s and the shift\'s "Printing Error", never a success', async () => {
    const { till, pay } = await openTill()
    // As with no default printer: the host prints no copy and tells the page so.
    await till.host.setPrintOutcome({ error: 'Printer not found' })
    try {
      await till.scan('PAY-A')
      await pay.open()
      await pay.amount('cash', '1800')
      await pay.confirm()
      expect(await pay.alertTitle()).toBe('Invoice Processed!')
      await till.clearToasts()
      await pay.alertButton('Print')
      await expect.poll(() => pay.alertTitle()).toBe('Printing Error')
      expect(await pay.alertText()).toBe('Printer not found')
      expect(await till.host.prints()).toHaveLength(1)
      expect(await till.toasts()).not.toContain('Receipt printed successfully')
      await till.closeAlert()

      await till.key('Alt+C')
      await pay.closingDialog.waitFor()
      await pay.closingDialog.locator('[data-testid="send-tendered"]').click()
      await pay.alert.getByRole('button', { name: 'Yes, Proceed' }).click()
      await expect.poll(() => pay.alertTitle()).toBe('Shift Closed!')
      await pay.alertButton('Print')
      await expect.poll(() => pay.alertTitle()).toBe('Printing Error')
      expect(await pay.alertText()).toBe('Printer not found')
      expect(await till.toasts()).not.toContain('Shift closed, receipt printed successfully')
      // Logged out all the same.
      await till.lockScreen.waitFor()
      expect(await till.host.prints()).toHaveLength(2)
    } finally {
      await till.host.setPrintOutcome(null)
    }
    await till.close()
  })

  it('closes the shift: masked totals, the empty-close question, "Shift Closed!", logout, the closed record uploaded once', async () => {
    const { till, pay } = await openTill()
    const [open] = (await pay.shifts()).filter((s) => s.isActive === 0)
    await till.key('Alt+C')
    await pay.closingDialog.waitFor()
    const cash = Number((await pay.summaries()).find((s) => s.tillSessionID === open.uniqueID)?.totalCash)
    // Money shows without fraction digits.
    expect(await pay.closingDialog.locator('[data-testid="system-cash"]').innerText()).toBe(`₦${Math.round(cash).toLocaleString('en')}`)
    expect(await pay.closingDialog.locator('[data-testid="system-pos"]').innerText()).toBe('******')
    expect(await pay.closingDialog.locator('[data-testid="system-transfer"]').innerText()).toBe('******')
    await till.page.keyboard.press('Enter')
    expect(await pay.alertTitle()).toBe('Close Shift Notification!')
    // Enter under the question answers it; it never runs the close a second time.
    await pay.alertButton('Cancel')
    expect((await pay.shifts()).find((s) => s.uniqueID === open.uniqueID)?.isActive).toBe(0)
    await pay.closingDialog.locator('[data-testid="send-tendered"]').click()
    await pay.alert.getByRole('button', { name: 'Yes, Proceed' }).click()
    await expect.poll(() => pay.alertTitle()).toBe('Shift Closed!')
    expect(await pay.alert.locator('.swal2-close').isVisible()).toBe(false)
    await pay.alertButton('Logout')
    await till.lockScreen.waitFor()
    // The lock screen's synchronisation uploads the closed record, and it leaves the queue.
    type Shift = { uniqueID: string; isActive: number; record: Record<string, unknown> }
    const backendShift = async () => (await backend.state<{ shifts: Shift[] }>()).shifts.find((x) => x.uniqueID === open.uniqueID)
    await expect.poll(async () => (await backendShift())?.isActive, { timeout: 20_000 }).toBe(1)
    expect((await backendShift())?.record).toMatchObject({ isActive: 1, closeBy: 11, openBy: 11,
      tendered: { Open: 1500, Cash: 0, POS: 0, Transfer: 0, PettyExp: 0, ExpDesc: '' } })
    await expect.poll(async () => (await pay.shifts()).some((x) => x.uniqueID === open.uniqueID), { timeout: 20_000 }).toBe(false)

    // The next login asks for a new shift; "Sync Till" sends the closed record no more.
    const next = await TillPage.openSeated(browser, backend, { products: PRODUCTS.length, openShift: false })
    await next.openingDialog.waitFor()
    await next.openingDialog.getByRole('button', { name: 'Sync Till' }).click()
    await expect.poll(async () => (await posts('till/syncOfflineBalance')).length, { timeout: 20_000 }).toBeGreaterThan(0)
    await next.waitForSyncDialogGone()
    const uploads = (await posts('till/syncOfflineBalance')).filter((r) => r.body?.uniqueID === open.uniqueID && r.body?.isActive === 1)
    expect(uploads).toHaveLength(1)
    await next.close()
    await till.close()
  })

  it('the opening entry refuses an amount above the ceiling as it is typed, and the shift opens with what it shows', async () => {
    // The shift was closed by the test before: the cashier is asked for an opening balance.
    const { till, pay } = await openTill(false)
    await till.openingDialog.waitFor()
    const entry = till.openingDialog.locator('#openingBalanceInput')
    await entry.click()
    await till.clearToasts()
    await till.page.keyboard.type('1234567890123', { delay: HAND_KEY_MS })
    await till.settle()
    await till.expectToast(TOO_LARGE)
    expect(await entry.inputValue()).toBe('123,456,789,012')
    expect(await till.openingDialog.isVisible()).toBe(true)
    await entry.fill('')
    await till.page.keyboard.type('.505', { delay: HAND_KEY_MS })
    await till.settle()
    expect(await entry.inputValue()).toBe('0.50')
    await till.page.keyboard.press('Enter')
    await till.openingDialog.waitFor({ state: 'hidden' })
    const open = (await pay.shifts()).filter((s) => s.isActive === 0 && s.userID === 11)
    expect(open.map((s) => s.tendered)).toEqual([expect.objectContaining({ Open: 0.5 })])
    await till.close()
  })
})

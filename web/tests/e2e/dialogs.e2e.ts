// The sales screen's dialogs in real Chromium, driven by keys as a cashier at a till does:
// each one starts closed and empty for every user, holds the keyboard while it shows and
// gives it back when it closes; a repeated toast shows once; an alert without a button
// closes with Escape.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { Backend, keepPageAcrossTests, launchBrowser, scanKeys, typeByHand, type TestBrowser } from './support'
import { TillPage, type TillUser } from './pages/TillPage'
import { PaymentPage } from './pages/PaymentPage'
import { CREDENTIALS } from './fixtures/demoWorld'

const NAMES: Record<'cashier' | 'salesRep', string> = { cashier: 'Grace Eze', salesRep: 'Musa Idris' }
const PRODUCT = { SID: '1', productCode: 'KEY-1', brand: 'Keyboard Tea', price: '1800' }

function stockRow() {
  return {
    SID: PRODUCT.SID, productCode: PRODUCT.productCode, brand: PRODUCT.brand,
    description: JSON.stringify({ other: '', size: '' }), categoryID: '1', discounts: '[]', expiryDate: '',
    generics: '[]', manufacturer: 'Tillora Foods', productType: 'Goods', itemShowTill: '1',
    costPrice: PRODUCT.price, sellingPrice: PRODUCT.price, stockIn: 'Piece', stockQty: '500', stockVersion: '1', isActive: '1',
  }
}

describe('the sales screen dialogs and the keyboard', () => {
  let browser: TestBrowser
  const backend = new Backend()
  let till: TillPage
  let pay: PaymentPage

  beforeAll(async () => {
    await backend.seedMarket({ rows: [stockRow()] })
    browser = await launchBrowser()
  })
  afterAll(() => browser?.close())
  // The cashier registers the till and opens a shift; the sales representative has none.
  // The page opens inside the first test: its waits are test-bound polls.
  // The cases walk one cashier's screen in order, so the page outlives each case.
  beforeEach(async () => {
    if (!till) {
      till = await TillPage.openSeated(browser, backend, { products: 1 })
      keepPageAcrossTests(till.page)
    }
    pay ??= new PaymentPage(till)
  })
  afterEach(async () => {
    await backend.clearFaults()
    await till.clearToasts()
  })

  const page = () => till.page
  const focused = () =>
    page().evaluate(() => {
      const a = document.activeElement as HTMLElement | null
      return a ? a.id || a.getAttribute('placeholder') || a.className || a.tagName : null
    })
  const closingDialog = () => page().locator('#closingBalanceModal')

  /** From the sales screen to the lock screen through the menu. */
  async function logOut(): Promise<void> {
    await till.chooseMenu('Logout')
    await till.lockScreen.waitFor()
    await till.waitForSyncDialogGone()
  }

  /** A card chosen with the pointer, then the password typed: the field has the keyboard. */
  async function unlock(user: TillUser & keyof typeof NAMES): Promise<void> {
    await till.userCard(NAMES[user]).click()
    await page().locator('.password-box').waitFor()
    await expect.poll(() => page().evaluate(() => document.activeElement?.classList.contains('password-input'))).toBe(true)
    await page().keyboard.type(CREDENTIALS[user].password!)
    await page().keyboard.press('Enter')
    await till.screenRoot.waitFor()
    await expect.poll(() => till.currentUserName()).toBe(NAMES[user])
  }

  it('"Enter Opening Balance" holds the keyboard: a scan is refused and typed nowhere, no shortcut acts behind it', async () => {
    await logOut()
    await unlock('salesRep')
    await till.openingDialog.waitFor()
    await expect.poll(focused).toBe('openingBalanceInput')
    // A scanner's burst is refused: it goes neither into the entry nor to the search field
    // or the cart, and no shortcut acts behind the dialog.
    await scanKeys(page(), PRODUCT.productCode)
    await till.settle()
    await till.expectToast('Scan not added: close this dialog first, then scan again')
    expect(await till.openingDialog.locator('input').inputValue()).toBe('')
    expect(await till.searchField.inputValue()).toBe('')
    await till.clearToasts()
    await till.key('Alt+P')
    await till.key('Alt+A')
    expect(await pay.dialog.count()).toBe(0)
    expect(await till.heldDialog.count()).toBe(0)
    expect(await till.toasts()).toEqual([])
    expect(await till.cartRows.count()).toBe(0)
    // Tab stays in the dialog: nothing behind it takes the focus.
    for (let i = 0; i < 6; i++) {
      await page().keyboard.press('Tab')
      expect(await page().evaluate(() => !!document.activeElement?.closest('.till-row, #topnav'))).toBe(false)
    }
  })

  it('a user who left through the opening dialog leaves it behind: the next cashier, whose shift is open, is not asked', async () => {
    // The sales representative of the test before leaves without opening a shift.
    await till.openingDialog.getByRole('button', { name: 'Logout' }).click()
    await till.lockScreen.waitFor()
    await till.waitForSyncDialogGone()
    await unlock('cashier')
    expect(await till.openingDialog.count()).toBe(0)
    // The open shift was looked up (Alt+C finds it), and still no opening dialog.
    await till.key('Alt+C')
    await closingDialog().waitFor()
    expect(await till.openingDialog.count()).toBe(0)
    await closingDialog().locator('.till-modal-close').click()
  })

  it('a close-shift dialog open when a back-office close logs the cashier out is not open for the next user, and Enter closes nothing', async () => {
    // The sales representative opens a shift and leaves it open.
    await logOut()
    await unlock('salesRep')
    await till.openShiftIfAsked('0')
    await logOut()
    await unlock('cashier')
    const cashierShift = (await pay.shifts()).find((s) => s.userID === 11 && s.isActive === 0)!
    await till.key('Alt+C')
    await closingDialog().waitFor()
    await typeByHand(page(), '500')
    // The back office closes the cashier's shift; the next synchronisation logs him out.
    await backend.closeShift(String(cashierShift.uniqueID))
    await till.key('Alt+S')
    await till.closeAlert(page().locator('.swal2-popup', { hasText: 'Shift Closed Remotely' }))
    await till.lockScreen.waitFor({ timeout: 15_000 })
    await till.waitForSyncDialogGone()

    await unlock('salesRep')
    expect(await closingDialog().count()).toBe(0)
    await page().keyboard.press('Enter')
    await till.settle()
    expect(await till.swal().count()).toBe(0)
    const repShift = (await pay.shifts()).find((s) => s.userID === 12)
    expect(repShift?.isActive).toBe(0)
    await logOut()
    await unlock('cashier')
    await till.openShiftIfAsked('0')
  })

  it('the dialogs take the keyboard in their first field and give it back to the field that had it', async () => {
    // The shift just opened asked for a synchronisation: the sale below is read from the queue.
    await till.syncAtRest()
    await till.searchField.focus()
    // Payment: Alt+P, the amount, Enter completes a cash sale.
    await till.scan(PRODUCT.productCode)
    await till.key('Alt+P')
    await pay.dialog.waitFor()
    await expect.poll(focused).toBe('cashReceived')
    await typeByHand(page(), '5000', { enter: true })
    expect(await pay.alertTitle()).toBe('Invoice Processed!')
    expect(await pay.alertText()).toBe('Change: 3065')
    await page().keyboard.press('Escape')
    await pay.alert.waitFor({ state: 'detached' })
    const [sale] = (await pay.queue()).filter((s) => Number(s.totalRcv) === 5000)
    expect(sale).toMatchObject({ totalDue: 1935, totalRcv: 5000, change: 3065 })

    // Close shift: its first field has the keys; the "×" hands them back to the search field.
    await expect.poll(focused).toBe('productInput')
    await till.key('Alt+C')
    await closingDialog().waitFor()
    await expect.poll(focused).toBe('cashClosed')
    await typeByHand(page(), '12')
    await till.settle()
    expect(await closingDialog().locator('#cashClosed').inputValue()).toBe('12')
    expect(await till.searchField.inputValue()).toBe('')
    expect(await closingDialog().locator('.till-modal-close').evaluate((b) => getComputedStyle(b).color)).toBe('rgb(220, 38, 38)')
    await closingDialog().locator('.till-modal-close').click()
    await expect.poll(focused).toBe('productInput')

    // Deposit: the customer search; the password dialog: the current password.
    await till.key('Alt+D')
    await page().locator('#depositModal').waitFor()
    await expect.poll(() => page().evaluate(() => document.activeElement?.closest('#depositModal .multiselect') !== null)).toBe(true)
    await page().locator('#depositModal .till-modal-close').click()
    await expect.poll(focused).toBe('productInput')
    await till.key('Alt+U')
    await till.passwordDialog.waitFor()
    await expect.poll(focused).toBe('Current Password')
    await till.passwordDialog.locator('.till-modal-close').click()
    await expect.poll(focused).toBe('productInput')
  })

  it('shows a repeated toast once, and "Synchronized!" closes with Escape and gives the keys back', async () => {
    await till.searchField.focus()
    for (let i = 0; i < 5; i++) await till.key('Alt+P')
    expect(await till.toasts()).toEqual(['Cart is empty!'])

    await till.key('Alt+S')
    const synced = page().locator('.swal2-popup', { hasText: 'Synchronized!' })
    await synced.waitFor({ timeout: 30_000 })
    await till.waitForSyncDialogGone()
    await page().keyboard.press('Escape')
    await synced.waitFor({ state: 'detached' })
    await till.scan(PRODUCT.productCode)
    expect((await till.cartLines()).map((l) => l.brand)).toEqual([PRODUCT.brand])
  })
})

// Customer deposits in real Chromium against the sample back end, on the market's demo
// till: the dialog by Alt+D and the menu, its checks, one POST per press, and the
// receipt with the balance the back end answers; refusals print nothing.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Locator } from 'playwright-core'
import { Backend, launchBrowser, type TestBrowser } from './support'
import { TillPage } from './pages/TillPage'

const SYNC = 'invoices/syncOfflineInvoices'

describe('customer deposits', () => {
  let browser: TestBrowser
  const backend = new Backend()
  let till: TillPage

  beforeAll(async () => {
    await backend.reset('test')
    await backend.setCatalogue({ storeID: 1, size: 30, seed: 3, mix: { inactive: 0, duplicate: 0, malformed: 0, expired: 0, negative: 0 } })
    // Chidi Nwosu owes 5,000.
    await backend.editRecord('customers', 1, { balance: '-5000' })
    browser = await launchBrowser()
  })
  afterAll(() => browser?.close())
  // Each case on a page of its own (the first registers the till, later ones unlock it),
  // closed with the case, so nothing one case left open reaches the next.
  beforeEach(async () => {
    till = await TillPage.openSeated(browser, backend, { products: 30 })
  })
  afterEach(async () => {
    await browser?.context.setOffline(false)
    await backend.clearFaults()
    await backend.editRecord('customers', 1, { balance: '-5000' })
    await backend.clearRequests()
  })

  const dialog = (): Locator => till.page.locator('#depositModal')
  const field = (id: string): Locator => till.page.locator(`#${id}`)
  const deposits = async () => (await backend.requests({ endpoint: SYNC, method: 'POST' })).filter((r) => Number(r.body?.invID) === 2)

  async function openAndFill(cash: string, transfer: string): Promise<void> {
    // A printed receipt leaves the focus in the print frame it removed: the cashier's
    // place is the search field.
    await till.searchField.focus()
    await till.key('Alt+D')
    await dialog().waitFor()
    await expect.poll(() => field('depositCashRcv').isDisabled()).toBe(true)
    await dialog().locator('.multiselect').click()
    await till.page.keyboard.type('chidi')
    await dialog().locator('.multiselect-option', { hasText: '08031234567 | CHIDI NWOSU' }).click()
    await expect.poll(() => field('depositCurrentBalance').inputValue()).toBe('-₦5,000')
    await field('depositCashRcv').fill(cash)
    if (transfer) {
      await field('depositTransferBank').selectOption({ label: 'Tillora Market Ltd | 0123456789 (GTBank)' })
      await field('depositTransferRcv').fill(transfer)
    }
  }

  it('balance -5,000 paying 2,000 cash and 1,000 by transfer: one POST for two Enters, the receipt with the new balance', async () => {
    await openAndFill('2000', '1000')
    expect(await field('depositTotalReceived').inputValue()).toBe('₦3,000')
    expect(await field('depositNewBalance').inputValue()).toBe('-₦2,000')
    await till.screenshot('deposit-dialog')
    await backend.addFault({ path: SYNC, kind: 'delay', ms: 400 })
    await till.page.keyboard.press('Enter')
    await till.page.keyboard.press('Enter')
    const popup = till.page.locator('.swal2-popup', { hasText: 'Deposited!' })
    await popup.waitFor()
    expect(await deposits()).toHaveLength(1)
    const body = (await deposits())[0].body as Record<string, any>
    expect(body).toMatchObject({ storeID: 1, userID: 11, cusID: 1, invID: 2, name: 'Chidi Nwosu', cart: [], totalDue: 3000, totalRcv: 3000, balance: -2000 })
    expect(JSON.parse(body.paymentData)).toEqual({
      Cash: { amount: 2000, change: 0 },
      POS: { amount: 0, bankID: '', refID: '' },
      BankTransfer: { amount: 1000, bankID: 1, refID: '' },
      Credit: { amount: 0, cID: 1, cDesc: 'Repayment' },
    })
    expect(await dialog().count()).toBe(0)

    const printed = (await till.host.prints()).length
    await popup.locator('.swal2-confirm', { hasText: 'Print' }).click()
    await expect.poll(async () => (await till.host.prints()).length).toBe(printed + 1)
    const receipt = (await till.host.prints()).at(-1)!
    expect(receipt.htmlContent).toContain('Cash,BankTransfer')
    expect(receipt.htmlContent).toContain('-₦2,000')
    await till.screenshot('deposit-receipt-printed')
  })

  it('"Process Deposit" stays disabled for a total of 0.5, and Enter sends nothing', async () => {
    await openAndFill('0.5', '')
    expect(await field('processDeposit').isDisabled()).toBe(true)
    await till.page.keyboard.press('Enter')
    await till.settle()
    expect(await deposits()).toHaveLength(0)
  })

  it('a POS amount whose bank was set back to "- Select POS Bank -" is refused', async () => {
    await openAndFill('', '')
    await field('depositPosBank').selectOption({ label: 'Moniepoint POS' })
    await field('depositPosRcv').fill('1000')
    await field('depositPosBank').selectOption({ label: '- Select POS Bank -' })
    await field('processDeposit').click()
    await expect.poll(() => till.toasts()).toContain('Select a Valid POS Account!')
    expect(await dialog().isVisible()).toBe(true)
    expect(await deposits()).toHaveLength(0)
  })

  it.each([
    ['refused', { kind: 'refuse', text: 'Account frozen' } as const, /Deposit failed: Account frozen\. Nothing was deposited\./],
    ['HTTP 500', { kind: 'error', status: 500, text: 'Deposit service down' } as const, /Deposit not confirmed: Deposit service down\. .*check the customer's balance/],
    ['without a new balance', { kind: 'missingBalance' } as const, /Deposit not confirmed: the back end sent no new balance\. .*check the customer's balance/],
  ])('%s: nothing prints, and the cashier is told whether anything was deposited', async (_name, fault, told) => {
    await openAndFill('1500', '')
    await backend.addFault({ path: SYNC, ...fault })
    const printed = (await till.host.prints()).length
    await field('processDeposit').click()
    await expect.poll(async () => (await till.toasts()).join('|')).toMatch(told)
    expect(await till.page.locator('.swal2-popup', { hasText: 'Deposited!' }).count()).toBe(0)
    await till.settle()
    expect(await till.host.prints()).toHaveLength(printed)
  })

  it('answered after the time-out: "not confirmed", and the same deposit sent again by keys is stored once', async () => {
    await openAndFill('2000', '')
    // The back end takes the deposit only after the page has given up waiting (30 s).
    await backend.addFault({ path: SYNC, kind: 'delay', ms: 31_000 })
    await till.page.keyboard.press('Enter')
    await expect
      .poll(async () => (await till.toasts()).join('|'), { timeout: 60_000 })
      .toMatch(/Deposit not confirmed: the back end did not answer\. .*check the customer's balance/)
    expect(await till.page.locator('.swal2-popup', { hasText: 'Deposited!' }).count()).toBe(0)
    await till.clearToasts()

    await openAndFill('2000', '')
    await till.page.keyboard.press('Enter')
    await till.page.locator('.swal2-popup', { hasText: 'Deposited!' }).waitFor({ timeout: 30_000 })
    // Both requests reach the log once answered, the late one included.
    await expect.poll(async () => (await deposits()).length, { timeout: 30_000 }).toBe(2)
    const [first, retry] = (await deposits()).map((r) => r.body as Record<string, unknown>)
    expect(retry.uniqueID).toBe(first.uniqueID)
    const { customers } = await backend.state<{ customers: Array<{ id: number; balance: unknown }> }>()
    expect(Number(customers.find((c) => c.id === 1)?.balance)).toBe(-3000)
    expect(await till.toasts()).toEqual([])
  })

  it('opens from the menu, and not offline', async () => {
    await till.chooseTillMenu('Customer Deposit')
    await dialog().waitFor()
    expect(await dialog().innerText()).toContain("Process Customer's Deposit")
    await dialog().locator('.till-modal-close').click()

    await browser.context.setOffline(true)
    await till.host.setOnline(false)
    await till.key('Alt+D')
    await expect.poll(() => till.toasts()).toContain('No internet, operation requires Internet!')
    expect(await dialog().count()).toBe(0)
    await till.host.setOnline(true)
  })
})

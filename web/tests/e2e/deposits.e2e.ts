// Customer deposits in real Chromium against the sample back end, on the market's demo
// till: the dialog by Alt+D and the menu, its checks, one POST per press, and the
// receipt with the balance the back end answers; refusals print nothing. A deposit
// without a definite answer is kept in the page's database, and the customer's next
// deposit asks whether it is that one sent again or a new one.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Locator } from 'playwright-core'
import { Backend, launchBrowser, typeByHand, type TestBrowser } from './support'
import { TillPage } from './pages/TillPage'

const SYNC = 'invoices/syncOfflineInvoices'
const NOT_CONFIRMED = "Deposit not confirmed: the till asks about it at this customer's next deposit."

interface Customer {
  typed: string
  option: string
}
const CHIDI: Customer = { typed: 'chidi', option: '08031234567 | CHIDI NWOSU' }
const NGOZI: Customer = { typed: 'ngozi', option: '08124445566 | NGOZI OKEKE' }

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
    // The profile is shared by the cases: no case starts with another's unconfirmed deposit.
    await forgetUnconfirmed()
  })
  afterEach(async () => {
    await browser?.context.setOffline(false)
    await backend.clearFaults()
    await backend.editRecord('customers', 1, { balance: '-5000' })
    await backend.editRecord('customers', 3, { balance: 12000 })
    await backend.clearRequests()
  })

  const dialog = (): Locator => till.page.locator('#depositModal')
  const field = (id: string): Locator => till.page.locator(`#${id}`)
  const deposits = async () => (await backend.requests({ endpoint: SYNC, method: 'POST' })).filter((r) => Number(r.body?.invID) === 2)

  const question = (): Locator => till.page.locator('.swal2-popup', { hasText: 'Unconfirmed Deposit' })
  const deposited = (): Locator => till.page.locator('.swal2-popup', { hasText: 'Deposited!' })
  const sentIds = async () => (await deposits()).map((r) => String(r.body?.uniqueID))
  async function balanceOf(id: number): Promise<number> {
    const { customers } = await backend.state<{ customers: Array<{ id: number; balance: unknown }> }>()
    return Number(customers.find((c) => c.id === id)?.balance)
  }

  /** The unconfirmed deposits as the page's database holds them (`edit` 'forget' empties the list). */
  function unconfirmedList(edit: 'read' | 'forget' = 'read'): Promise<Array<{ uniqueID: string; cusID: number }>> {
    return till.page.evaluate(
      (forget) =>
        new Promise((ok, fail) => {
          const open = indexedDB.open('tilloraDB')
          open.onerror = () => fail(open.error)
          open.onsuccess = () => {
            const db = open.result
            const store = db.transaction('customers', forget ? 'readwrite' : 'readonly').objectStore('customers')
            const request = forget ? store.delete('unconfirmedDeposits') : store.get('unconfirmedDeposits')
            request.onerror = () => fail(request.error)
            request.onsuccess = () => {
              db.close()
              ok(forget ? [] : (request.result ?? []))
            }
          }
        }),
      edit === 'forget',
    )
  }
  const unconfirmed = () => unconfirmedList()
  const forgetUnconfirmed = () => unconfirmedList('forget')

  /** A deposit of 2,000 whose answer breaks off after the back end stored it. */
  async function lostDeposit(): Promise<string> {
    await openAndFill('2000', '')
    await backend.addFault({ path: SYNC, kind: 'cutAnswer' })
    await till.page.keyboard.press('Enter')
    await expect.poll(() => till.toasts()).toContain(NOT_CONFIRMED)
    await expect.poll(async () => (await unconfirmed()).length).toBe(1)
    await till.clearToasts()
    return (await unconfirmed())[0].uniqueID
  }

  async function closeDeposited(): Promise<void> {
    await deposited().locator('.swal2-close').click()
    await deposited().waitFor({ state: 'hidden' })
  }

  async function openAndFill(cash: string, transfer: string, who: Customer = CHIDI): Promise<void> {
    // A printed receipt leaves the focus in the print frame it removed: the cashier's
    // place is the search field.
    await till.searchField.focus()
    await till.key('Alt+D')
    await dialog().waitFor()
    await expect.poll(() => field('depositCashRcv').isDisabled()).toBe(true)
    await dialog().locator('.multiselect').click()
    await typeByHand(till.page, who.typed)
    await till.settle()
    await dialog().locator('.multiselect-option', { hasText: who.option }).click()
    await expect.poll(() => field('depositCashRcv').isDisabled()).toBe(false)
    await field('depositCashRcv').fill(cash)
    if (transfer) {
      await field('depositTransferBank').selectOption({ label: 'Tillora Market Ltd | 0123456789 (GTBank)' })
      await field('depositTransferRcv').fill(transfer)
    }
  }

  it('balance -5,000 paying 2,000 cash and 1,000 by transfer: one POST for two Enters, the receipt with the new balance', async () => {
    await openAndFill('2000', '1000')
    expect(await field('depositCurrentBalance').inputValue()).toBe('-₦5,000')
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
    ['refused', { kind: 'refuse', text: 'Account frozen' } as const, /Deposit failed: Account frozen\. Nothing was deposited\./, 0],
    ['HTTP 500', { kind: 'error', status: 500, text: 'Deposit service down' } as const, NOT_CONFIRMED, 1],
    ['without a new balance', { kind: 'missingBalance' } as const, NOT_CONFIRMED, 1],
  ])('%s: nothing prints, and the cashier is told whether anything was deposited', async (_name, fault, told, kept) => {
    await openAndFill('1500', '')
    await backend.addFault({ path: SYNC, ...fault })
    const printed = (await till.host.prints()).length
    await field('processDeposit').click()
    await expect.poll(async () => (await till.toasts()).join('|')).toMatch(told)
    expect(await till.page.locator('.swal2-popup', { hasText: 'Deposited!' }).count()).toBe(0)
    await till.settle()
    expect(await till.host.prints()).toHaveLength(printed)
    // Only a deposit whose outcome is unknown is kept to be asked about.
    expect(await unconfirmed()).toHaveLength(kept)
  })

  describe('a deposit without a definite answer', () => {
    it('answered after the time-out, then a new 2,000 for the customer: the till asks, and "New Deposit" moves the balance by both', async () => {
      await openAndFill('2000', '')
      // The back end takes the deposit only after the page has given up waiting (30 s).
      await backend.addFault({ path: SYNC, kind: 'delay', ms: 31_000 })
      await till.page.keyboard.press('Enter')
      await expect.poll(() => till.toasts(), { timeout: 60_000 }).toContain(NOT_CONFIRMED)
      expect(await deposited().count()).toBe(0)
      // The late request reaches the log once the back end has stored it.
      await expect.poll(async () => (await deposits()).length, { timeout: 30_000 }).toBe(1)
      expect(await balanceOf(1)).toBe(-3000)
      const [first] = await sentIds()
      expect((await unconfirmed()).map((r) => r.uniqueID)).toEqual([first])
      await till.clearToasts()

      await openAndFill('2000', '')
      await till.page.keyboard.press('Enter')
      await question().waitFor()
      const text = await question().innerText()
      expect(text).toMatch(/A deposit of ₦2,000 for this customer, sent at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d, was never confirmed\./)
      expect(text).toContain('Is this that deposit sent again, or a new deposit?')
      await till.screenshot('deposit-unconfirmed-question')
      await question().getByRole('button', { name: 'New Deposit' }).click()
      await deposited().waitFor()
      const [, second] = await sentIds()
      expect(second).not.toBe(first)
      expect(await balanceOf(1)).toBe(-1000)
      // Nothing settled the first one: it is still kept.
      expect((await unconfirmed()).map((r) => r.uniqueID)).toEqual([first])
      await closeDeposited()
    })

    it('"Send It Again" goes under its uniqueID as first built and is stored once; an Enter on the question sends nothing', async () => {
      const first = await lostDeposit()
      expect(await balanceOf(1)).toBe(-3000)

      // The cashier types another amount; the retry is the deposit as it was sent.
      await openAndFill('1500', '')
      await till.page.keyboard.press('Enter')
      await question().waitFor()
      // No answer has the focus: Enter closes the question, and the dialog keeps its entry.
      await till.page.keyboard.press('Enter')
      await question().waitFor({ state: 'hidden' })
      await till.settle()
      expect(await deposits()).toHaveLength(1)
      expect(await dialog().isVisible()).toBe(true)
      expect(await field('depositTotalReceived').inputValue()).toBe('₦1,500')

      await till.page.keyboard.press('Enter')
      await question().getByRole('button', { name: 'Send It Again' }).click()
      await deposited().waitFor()
      const [sent, again] = (await deposits()).map((r) => r.body)
      expect(again).toEqual(sent)
      expect(again?.uniqueID).toBe(first)
      expect(await balanceOf(1)).toBe(-3000)
      expect(await unconfirmed()).toEqual([])
      const printed = (await till.host.prints()).length
      await deposited().locator('.swal2-confirm', { hasText: 'Print' }).click()
      await expect.poll(async () => (await till.host.prints()).length).toBe(printed + 1)
      expect((await till.host.prints()).at(-1)!.htmlContent).toContain('-₦3,000')
      await deposited().waitFor({ state: 'hidden' })

      // Settled: the next deposit is not asked about.
      await openAndFill('500', '')
      await till.page.keyboard.press('Enter')
      await deposited().waitFor()
      expect(await question().count()).toBe(0)
      expect(new Set(await sentIds()).size).toBe(2)
      await closeDeposited()
    })

    it("kept through another customer's deposit and a restart: A's customer is still asked, and A is stored once", async () => {
      const first = await lostDeposit()
      await openAndFill('1000', '', NGOZI)
      await till.page.keyboard.press('Enter')
      await deposited().waitFor()
      expect(await question().count()).toBe(0)
      await closeDeposited()

      await till.restartSeated(backend)
      await openAndFill('2000', '')
      await till.page.keyboard.press('Enter')
      await question().getByRole('button', { name: 'Send It Again' }).click()
      await deposited().waitFor()
      const ids = await sentIds()
      expect(ids).toHaveLength(3)
      expect(ids.filter((id) => id === first)).toHaveLength(2)
      expect(await balanceOf(1)).toBe(-3000)
      expect(await balanceOf(3)).toBe(13000)
      expect(await unconfirmed()).toEqual([])
      await closeDeposited()
    })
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

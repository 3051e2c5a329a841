// Customer deposits in real Chromium against the sample back end, on the market's demo
// till: the dialog by Alt+D and the menu, its checks, one POST per press, and the
// receipt with the balance the back end answers; refusals print nothing. A deposit is
// kept in the page's database before it is posted; one without a definite answer stays
// kept and the till sends it again under its own uniqueID, at start and at every
// synchronisation, until the back end stores it once (or refuses it), and says so.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Locator } from 'playwright-core'
import { Backend, launchBrowser, typeByHand, type TestBrowser } from './support'
import { TillPage } from './pages/TillPage'

const SYNC = 'invoices/syncOfflineInvoices'
const KEPT = [
  'The back end has not confirmed this deposit.',
  'The till keeps it and sends it again by itself until the back end answers.',
  'Keep the cash and do not take this deposit again.',
]

interface Customer {
  typed: string
  option: string
}
const CHIDI: Customer = { typed: 'chidi', option: '08031234567 | CHIDI NWOSU' }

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
    await forgetUnconfirmed()
  })
  afterEach(async () => {
    // A kept deposit left behind would be sent by the next case's start-up run.
    await forgetUnconfirmed().catch(() => undefined)
    await browser?.context.setOffline(false)
    await backend.clearFaults()
    await backend.editRecord('customers', 1, { balance: '-5000' })
    await backend.editRecord('customers', 3, { balance: 12000 })
    await backend.clearRequests()
  })

  const dialog = (): Locator => till.page.locator('#depositModal')
  const field = (id: string): Locator => till.page.locator(`#${id}`)
  const deposits = async () => (await backend.requests({ endpoint: SYNC, method: 'POST' })).filter((r) => Number(r.body?.invID) === 2)

  const keptNotice = (): Locator => till.page.locator('.swal2-popup', { hasText: 'Deposit Kept' })
  const lateNotice = (): Locator => till.page.locator('.swal2-popup', { hasText: 'A kept deposit' })
  const deposited = (): Locator => till.page.locator('.swal2-popup', { hasText: 'Deposited!' })
  const sentIds = async () => (await deposits()).map((r) => String(r.body?.uniqueID))
  async function balanceOf(id: number): Promise<number> {
    const { customers } = await backend.state<{ customers: Array<{ id: number; balance: unknown }> }>()
    return Number(customers.find((c) => c.id === id)?.balance)
  }

  /** The kept deposits as the page's database holds them (`edit` 'forget' empties the list). */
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

  /** A deposit whose answer breaks off after the back end stored it: the cashier is told it is kept. */
  async function lostDeposit(cash = '2000', who: Customer = CHIDI): Promise<string> {
    const before = (await unconfirmed()).length
    await openAndFill(cash, '', who)
    await backend.addFault({ path: SYNC, kind: 'cutAnswer' })
    await till.page.keyboard.press('Enter')
    await keptNotice().waitFor()
    const said = await keptNotice().innerText()
    for (const line of KEPT) expect(said).toContain(line)
    await keptNotice().getByRole('button', { name: 'OK' }).click()
    await keptNotice().waitFor({ state: 'hidden' })
    const kept = await unconfirmed()
    expect(kept).toHaveLength(before + 1)
    return kept.at(-1)!.uniqueID
  }

  /** Alt+S, and its "Synchronized!" closed. */
  async function syncNow(): Promise<void> {
    await till.searchField.focus()
    await till.key('Alt+S')
    const done = till.page.locator('.swal2-popup', { hasText: 'Synchronized!' })
    await done.waitFor({ timeout: 60_000 })
    await done.locator('.swal2-close').click()
    await done.waitFor({ state: 'hidden' })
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
    ['refused', { kind: 'refuse', text: 'Account frozen' } as const, 'toast', 0],
    ['HTTP 500', { kind: 'error', status: 500, text: 'Deposit service down' } as const, 'kept', 1],
    ['accepted without a new balance', { kind: 'missingBalance' } as const, 'no receipt', 0],
  ])('%s: nothing prints, and the cashier is told whether anything was deposited', async (_name, fault, told, kept) => {
    await openAndFill('1500', '')
    await backend.addFault({ path: SYNC, ...fault })
    const printed = (await till.host.prints()).length
    await field('processDeposit').click()
    if (told === 'toast') await expect.poll(async () => (await till.toasts()).join('|')).toMatch(/Deposit failed: Account frozen\. Nothing was deposited\./)
    if (told === 'kept') await keptNotice().waitFor()
    if (told === 'no receipt') {
      await deposited().waitFor()
      expect(await deposited().innerText()).toContain('The back end sent no new balance, so no receipt can be printed.')
      expect(await deposited().locator('.swal2-confirm').isVisible()).toBe(false)
    }
    await till.settle()
    expect(await till.host.prints()).toHaveLength(printed)
    expect(await unconfirmed()).toHaveLength(kept)
  })

  describe('a deposit without a definite answer', () => {
    it('answer cut off after storing, then the page restarted: the till sends it once more, and the balance moves once', async () => {
      const id = await lostDeposit()
      expect(await balanceOf(1)).toBe(-3000)
      await expect.poll(() => till.syncIcon.locator('.sync-badge').innerText()).toBe('1')

      await till.restartSeated(backend)
      await lateNotice().waitFor({ timeout: 60_000 })
      const text = await lateNotice().innerText()
      expect(text).toContain('Deposited!')
      expect(text).toMatch(/A kept deposit is on the customer's account: Chidi Nwosu: ₦2,000, taken at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\./)
      await till.screenshot('deposit-kept-then-confirmed')
      const [sent, again] = (await deposits()).map((r) => r.body)
      expect(again).toEqual(sent)
      expect(again?.uniqueID).toBe(id)
      expect(await balanceOf(1)).toBe(-3000)
      expect(await unconfirmed()).toEqual([])
      const printed = (await till.host.prints()).length
      await lateNotice().locator('.swal2-confirm', { hasText: 'Print' }).click()
      await expect.poll(async () => (await till.host.prints()).length).toBe(printed + 1)
      expect((await till.host.prints()).at(-1)!.htmlContent).toContain('-₦3,000')
      expect(await till.syncIcon.locator('.sync-badge').count()).toBe(0)
    })

    it('back online: the kept deposit goes at once, without waiting for a synchronisation', async () => {
      const id = await lostDeposit()
      await browser.context.setOffline(true)
      await till.host.setOnline(false)
      await till.page.locator('.sync-off').waitFor()
      await till.host.setOnline(true)
      await browser.context.setOffline(false)
      await lateNotice().waitFor()
      expect(await sentIds()).toEqual([id, id])
      expect(await balanceOf(1)).toBe(-3000)
      expect(await unconfirmed()).toEqual([])
    })

    it('answered after the 30 s time-out: kept, and the next sync leaves it stored once', async () => {
      await openAndFill('2000', '')
      // The back end takes the deposit only after the page has given up waiting (30 s).
      await backend.addFault({ path: SYNC, kind: 'delay', ms: 31_000 })
      await till.page.keyboard.press('Enter')
      await keptNotice().waitFor({ timeout: 60_000 })
      expect(await deposited().count()).toBe(0)
      await keptNotice().getByRole('button', { name: 'OK' }).click()
      // The late request reaches the log once the back end has stored it.
      await expect.poll(async () => (await deposits()).length, { timeout: 30_000 }).toBe(1)
      expect(await balanceOf(1)).toBe(-3000)

      await syncNow()
      await lateNotice().waitFor()
      const ids = await sentIds()
      expect(ids).toHaveLength(2)
      expect(new Set(ids).size).toBe(1)
      expect(await balanceOf(1)).toBe(-3000)
      expect(await unconfirmed()).toEqual([])
    })

    it("refused when the till sends it again: the cashier reads the back end's reason, and it is kept no longer", async () => {
      await lostDeposit()
      await backend.addFault({ path: SYNC, kind: 'refuse', text: 'Account frozen' })
      await syncNow()
      const refused = till.page.locator('.swal2-popup', { hasText: 'Deposit Refused' })
      await refused.waitFor()
      const text = await refused.innerText()
      expect(text).toMatch(/The back end refused a kept deposit: Chidi Nwosu: ₦2,000, taken at /)
      expect(text).toContain('Reason: Account frozen')
      expect(await unconfirmed()).toEqual([])
    })

    it('two kept for one customer and a third entered: three ids, each stored once', async () => {
      const first = await lostDeposit('2000')
      const second = await lostDeposit('1500')
      await openAndFill('500', '')
      await till.page.keyboard.press('Enter')
      await deposited().waitFor()
      await closeDeposited()
      const ids = await sentIds()
      expect(new Set(ids).size).toBe(3)
      expect(ids.slice(0, 2)).toEqual([first, second])
      expect(await balanceOf(1)).toBe(-1000)

      await syncNow()
      // Each kept one is told in turn.
      for (const amount of ['₦2,000', '₦1,500']) {
        const notice = lateNotice().filter({ hasText: amount })
        await notice.waitFor()
        await notice.locator('.swal2-close').click()
        await notice.waitFor({ state: 'hidden' })
      }
      expect(await unconfirmed()).toEqual([])
      expect(new Set(await sentIds()).size).toBe(3)
      expect(await balanceOf(1)).toBe(-1000)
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

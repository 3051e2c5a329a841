// A sale from the payment dialog's state to the queue, the shift's totals and the stock,
// against the sample back end, with real (fake-indexeddb) local stores.
import { afterEach, describe, expect, it, vi } from 'vitest'
import Swal from 'sweetalert2'
import { offlineInvoicesStore, openTilloraStore } from '@/services/db'
import { createPinia, setActivePinia } from 'pinia'
import { Notifier } from '@/services/notifier'
import { processPayment } from '@/flows/checkout'
import { useCartStore } from '@/stores/cart'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { QUEUE_WRITE_FAILED, usePaymentStore } from '@/stores/payment'
import { saveOpeningBalance } from '@/flows/shift'
import { useShiftStore } from '@/stores/shift'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import type { ProductRecord } from '@/stores/offlineSync'
import type { InvoiceRecord, PaymentBreakdown, SessionSummaryRecord } from '@/records/sale'
import { compactTimeId, resetIssuedIdsForTests } from '@/utils/timeId'
import { seatTill, useBackendAndFreshPage, type Backend, type Page } from '../offlineSyncSupport'
import { until } from '../until'

// Dialogs answer at once as if closed; none stays on screen between tests.
vi.mock('sweetalert2', () => ({
  default: {
    fire: vi.fn(async () => ({ isConfirmed: false, isDenied: false, isDismissed: true })),
    isVisible: vi.fn(() => false),
    getPopup: vi.fn(() => null),
    close: vi.fn(),
  },
}))

let backend: Backend
let page: Page
useBackendAndFreshPage((b) => (backend = b), (p) => (page = p))
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const product = (SID: number, price: number, stockQty = 20): ProductRecord =>
  ({ SID, productCode: `P${SID}`, brand: `Brand ${SID}`, description: `d${SID}`, categoryID: '1', discounts: [],
    generics: [], costPrice: price / 2, sellingPrice: price, discounted: price, stockIn: 'Piece', stockQty, isActive: '1' }) as unknown as ProductRecord

interface World {
  sync: Awaited<ReturnType<typeof seatTill>>['sync']
  pay: ReturnType<typeof usePaymentStore>
  cart: ReturnType<typeof useCartStore>
  summary: ReturnType<typeof useTillPaymentSummaryStore>
  fire: ReturnType<typeof vi.mocked<typeof Swal.fire>>
  errors: ReturnType<typeof vi.spyOn>
  shiftID: string
}

/** A seated cashier with an open shift of 1500 and two products cached (1200 and 600). */
async function world(settings: Record<string, string> = {}): Promise<World> {
  localStorage.clear()
  const { sync } = await seatTill({ store: { settings: { SalesQty: 'N', SalesExp: 'N', ...settings } } })
  await sync.saveProductsToLocalForage([product(1001, 1200), product(1002, 600), product(1003, 999.9)])
  const fire = vi.mocked(Swal.fire)
  fire.mockClear()
  const errors = vi.spyOn(Notifier, 'error').mockImplementation(() => undefined)
  vi.spyOn(Notifier, 'success').mockImplementation(() => undefined)
  const shift = useShiftStore()
  shift.openingBalance = '1500'
  await saveOpeningBalance()
  const summary = useTillPaymentSummaryStore()
  const open = await summary.findOpenShift(1, 11)
  expect(open?.tendered.Open).toBe(1500)
  const cart = useCartStore()
  const pay = usePaymentStore()
  return { sync, pay, cart, summary, fire, errors, shiftID: String(open?.uniqueID) }
}

/** The alert after the sale, once it has opened (it waits for the closed dialog to be drawn). */
function invoiceProcessed(w: World): Promise<{ html: HTMLElement; confirmButtonText: string }> {
  return until(() => {
    const call = w.fire.mock.calls.find((c) => (c[0] as { title?: string }).title === 'Invoice Processed!')
    expect(call).toBeDefined()
    return call?.[0] as unknown as { html: HTMLElement; confirmButtonText: string }
  })
}

async function queued(): Promise<InvoiceRecord[]> {
  const out: InvoiceRecord[] = []
  await offlineInvoicesStore.iterate<InvoiceRecord, void>((v) => void out.push(v))
  return out
}

async function stockOf(w: World, SID: number): Promise<number> {
  await w.sync.flushProductWrites()
  return Number((await w.sync.getProductsFromLocalForage()).find((p) => p.SID === SID)?.stockQty)
}

const titles = (w: World) => w.fire.mock.calls.map((c) => (c[0] as { title?: string }).title)

describe('a cash sale', () => {
  it('is queued once with its fields, booked, cuts the stock and shows the change', async () => {
    const w = await world()
    w.cart.addToCart(product(1001, 1200))
    w.cart.addToCart(product(1002, 600))
    w.cart.addToCart(product(1002, 600))
    await w.pay.openPaymentModal()
    expect(w.pay.multiplePaymentActive).toBe(true)
    w.pay.cashRcv = 3000
    await processPayment()

    const [record, ...more] = await queued()
    expect(more).toEqual([])
    expect(Object.keys(record)).toEqual(['storeID', 'userID', 'userD', 'invID', 'invStatus', 'uniqueID', 'tillSessionID',
      'cart', 'totalDue', 'VAT', 'serviceCharge', 'discount', 'change', 'totalRcv', 'paymentData', 'invTimeStamp'])
    expect(record).toMatchObject({ storeID: 1, userID: 11, userD: 'Grace Eze', invID: 0, invStatus: 'processed',
      tillSessionID: w.shiftID, totalDue: 2400, change: 600, totalRcv: 3000, discount: 0 })
    expect(record.cart.map((l) => [l.SID, l.qty, l.Sub])).toEqual([[1001, 1, 1200], [1002, 2, 1200]])
    const breakdown = JSON.parse(String(record.paymentData)) as PaymentBreakdown
    expect(breakdown).toEqual({ Cash: { amount: 3000, change: 600 }, POS: { amount: 0, bankID: '', refID: '' },
      BankTransfer: { amount: 0, bankID: '', refID: '' }, Credit: { amount: 0, cID: '0', cDesc: '' } })
    expect(w.sync.offlineInvoicesCount).toBe(1)
    expect(w.summary.currentSessionSummary).toMatchObject({ totalCash: 3000, transactionCount: 1, tillSessionID: w.shiftID })
    expect(await stockOf(w, 1002)).toBe(18)
    expect(w.pay.showPaymentModal).toBe(false)
    expect(w.cart.cart).toEqual([])
    const dialog = await invoiceProcessed(w)
    expect(dialog.html.textContent).toBe('Change: 600')
    expect(dialog.confirmButtonText).toBe('Print')
  })

  it('Enter five times while the first is being saved gives one sale and one booking', async () => {
    const w = await world()
    w.cart.addToCart(product(1001, 1200))
    await w.pay.openPaymentModal()
    w.pay.cashRcv = 1200
    await Promise.all(Array.from({ length: 5 }, () => processPayment()))
    await processPayment() // the dialog is closed and the cart empty now
    expect(await queued()).toHaveLength(1)
    expect(w.summary.currentSessionSummary?.transactionCount).toBe(1)
    expect(await stockOf(w, 1001)).toBe(19)
  })

  it('what is typed while the confirmation is being saved does not change the sale', async () => {
    const w = await world()
    w.cart.addToCart(product(1001, 1200))
    await w.pay.openPaymentModal()
    w.pay.cashRcv = 1500
    const saving = processPayment()
    await w.pay.openPaymentModal() // Alt+P under the save
    w.pay.cashRcv = 0
    w.cart.addToCart(product(1002, 600))
    await saving
    const [record] = await queued()
    expect(record).toMatchObject({ totalDue: 1200, totalRcv: 1500, change: 300 })
    expect(record.cart.map((l) => l.SID)).toEqual([1001])
    expect(w.summary.currentSessionSummary).toMatchObject({ totalCash: 1500, transactionCount: 1 })
    // The line scanned under the save was not sold: it stays for the next sale.
    expect(w.cart.cart.map((l) => l.SID)).toEqual([1002])
  })

  it('two sales within one frozen millisecond are two invoices', async () => {
    const w = await world()
    vi.useFakeTimers({ toFake: ['Date'], now: new Date(2025, 11, 15, 10, 30, 15, 123) })
    for (let i = 0; i < 2; i++) {
      w.cart.addToCart(product(1001, 1200))
      await w.pay.openPaymentModal()
      w.pay.cashRcv = 1200
      await processPayment()
    }
    const ids = (await queued()).map((r) => r.uniqueID)
    expect(new Set(ids).size).toBe(2)
    expect(w.summary.currentSessionSummary).toMatchObject({ totalCash: 2400, transactionCount: 2 })
  })

  it('an id already uploaded is not issued again after a reload, even on a clock that repeats', async () => {
    const w = await world()
    vi.useFakeTimers({ toFake: ['Date'], now: new Date(2025, 11, 15, 10, 30, 15, 123) })
    w.cart.addToCart(product(1001, 1200))
    await w.pay.openPaymentModal()
    w.pay.cashRcv = 1200
    await processPayment()
    const [first] = await queued()
    // Uploaded and gone from the queue; then the page reloads and forgets what it issued.
    await offlineInvoicesStore.removeItem(first.uniqueID)
    resetIssuedIdsForTests()
    w.cart.addToCart(product(1001, 1200))
    await w.pay.openPaymentModal()
    w.pay.cashRcv = 1200
    await processPayment()
    const [second] = await queued()
    expect(second.uniqueID).not.toBe(first.uniqueID)
  })

  it('a new sale whose clock id a queued sale holds gets another id, and both stay queued', async () => {
    const w = await world()
    const now = new Date(2025, 11, 15, 10, 30, 15, 123)
    vi.useFakeTimers({ toFake: ['Date'], now })
    resetIssuedIdsForTests()
    const sell = async (SID: number, price: number) => {
      w.cart.addToCart(product(SID, price))
      await w.pay.openPaymentModal()
      w.pay.cashRcv = price
      await processPayment()
    }
    await sell(1002, 600)
    const [earlier] = await queued()
    expect(earlier.uniqueID).toBe(compactTimeId(now))
    // A reload on a clock that repeats: the page has forgotten the ids it issued, so only
    // the queue can tell that the clock's id is taken.
    resetIssuedIdsForTests()
    localStorage.clear()
    await sell(1001, 1200)
    expect(w.errors).not.toHaveBeenCalledWith(QUEUE_WRITE_FAILED, 5)
    const all = await queued()
    expect(all).toHaveLength(2)
    expect(await offlineInvoicesStore.getItem(earlier.uniqueID)).toEqual(earlier)
    expect(all.find((r) => r.uniqueID !== earlier.uniqueID)).toMatchObject({ totalDue: 1200, totalRcv: 1200 })
    expect(w.summary.currentSessionSummary?.transactionCount).toBe(2)
  })

  it.each([
    ['POS + transfer in decimals', { posRcv: 200.2, transferRcv: 799.7 }, { POS: 200.2, BankTransfer: 799.7 }, 0],
    ['cash + POS in decimals', { cashRcv: 200.2, posRcv: 799.7 }, { Cash: 200.2, POS: 799.7 }, 0],
  ])('%s pays 999.9 with no float change and books exact totals', async (_n, amounts, expected, change) => {
    const w = await world()
    w.cart.addToCart(product(1003, 999.9))
    await w.pay.openPaymentModal()
    w.pay.posBank = 1
    w.pay.transferBank = 1
    Object.assign(w.pay, amounts)
    w.pay.discount = 0
    // The sub total is rounded to a whole number (1000); a discount of 0.1 brings it to 999.9.
    w.pay.discount = 0.1
    await processPayment()
    const [record] = await queued()
    expect(record.totalDue).toBe(999.9)
    expect(record.change).toBe(change)
    const b = JSON.parse(String(record.paymentData)) as PaymentBreakdown
    for (const [k, v] of Object.entries(expected)) expect(b[k as keyof PaymentBreakdown].amount).toBe(v)
    expect(b.Cash.change).toBe(0)
  })

  // POS and transfer never exceed the amount due, so the change is what the cash gives
  // over the part of the due that the cash pays.
  it.each([
    ['cash + POS', { cashRcv: 1000, posRcv: 1000 }, 200],
    ['cash + transfer', { cashRcv: 500, transferRcv: 1500 }, 200],
    ['cash + POS + transfer', { cashRcv: 1000, posRcv: 600, transferRcv: 600 }, 400],
  ])('a split sale, %s above the due: the change is stored, booked and shown', async (_n, amounts, change) => {
    const w = await world()
    w.cart.addToCart(product(1001, 1200))
    w.cart.addToCart(product(1002, 600)) // due 1800
    await w.pay.openPaymentModal()
    w.pay.posBank = 1
    w.pay.transferBank = 1
    Object.assign(w.pay, amounts)
    const received = Object.values(amounts).reduce((a, b) => a + b, 0)
    expect(w.cart.totalChange).toBe(change) // the dialog's "Change"
    await processPayment()
    const [record] = await queued()
    expect(record).toMatchObject({ totalDue: 1800, totalRcv: received, change })
    const b = JSON.parse(String(record.paymentData)) as PaymentBreakdown
    expect(b.Cash).toEqual({ amount: amounts.cashRcv, change })
    expect(w.summary.currentSessionSummary).toMatchObject({ totalCash: amounts.cashRcv, transactionCount: 1 })
    const dialog = await invoiceProcessed(w)
    expect(dialog.html.textContent).toBe(`Change: ${change}`)
  })

  it('refusals queue, book and print nothing', async () => {
    const w = await world()
    w.cart.addToCart(product(1001, 1200))
    w.cart.addToCart(product(1002, 600)) // due 1800
    await w.pay.openPaymentModal()
    for (const [amounts, text] of [
      [{ cashRcv: 1000 }, 'Invalid Amount, Cannot process payment'],
      [{ posRcv: 5000, transferRcv: '' }, 'Invalid POS or Transfer Amount Entered...'],
      [{ posRcv: 1000, transferRcv: 1000 }, 'Invalid POS or Transfer Amount Entered...'],
    ] as const) {
      w.pay.resetPaymentFields()
      Object.assign(w.pay, amounts)
      await processPayment()
      expect(w.errors).toHaveBeenLastCalledWith(text, 3)
    }
    expect(await queued()).toEqual([])
    expect(w.summary.currentSessionSummary).toBeNull()
    expect(w.pay.showPaymentModal).toBe(true)
    expect(page.host.callsOf('print_receipt_silent')).toEqual([])
  })

  it('an emptied cart under the open dialog is never a sale', async () => {
    const w = await world()
    w.cart.addToCart(product(1001, 1200))
    await w.pay.openPaymentModal()
    w.pay.cashRcv = 3000
    w.cart.emptyCart()
    await processPayment()
    expect(w.errors).toHaveBeenLastCalledWith('Cart is Empty!', 3)
    expect(await queued()).toEqual([])
    expect(w.summary.currentSessionSummary).toBeNull()
    expect(titles(w)).not.toContain('Invoice Processed!')
  })

  it('a failed queue write is no sale: nothing booked or printed, dialog and cart stay', async () => {
    const w = await world({ AutoPrint: 'Y' })
    w.cart.addToCart(product(1001, 1200))
    await w.pay.openPaymentModal()
    w.pay.cashRcv = 1200
    vi.spyOn(w.sync, 'queueOfflineInvoice').mockRejectedValueOnce(new DOMException('full', 'QuotaExceededError'))
    await processPayment()
    expect(w.errors).toHaveBeenLastCalledWith(QUEUE_WRITE_FAILED, 5)
    expect(w.summary.currentSessionSummary?.transactionCount ?? 0).toBe(0)
    expect(w.pay.showPaymentModal).toBe(true)
    expect(w.cart.cart).toHaveLength(1)
    expect(w.pay.cashRcv).toBe(1200)
    expect(page.host.callsOf('print_receipt_silent')).toEqual([])
    expect(await stockOf(w, 1001)).toBe(20)
    // The retry then goes through once.
    await processPayment()
    expect(await queued()).toHaveLength(1)
    expect(w.summary.currentSessionSummary?.transactionCount).toBe(1)
  })

  it('a saved sale finishes even when booking it fails', async () => {
    const w = await world()
    w.cart.addToCart(product(1001, 1200))
    await w.pay.openPaymentModal()
    w.pay.cashRcv = 1200
    vi.spyOn(w.summary, 'addPaymentToSession').mockRejectedValueOnce(new Error('disk'))
    await processPayment()
    await processPayment()
    expect(await queued()).toHaveLength(1)
    expect(w.pay.showPaymentModal).toBe(false)
    expect(w.cart.cart).toEqual([])
  })

  it('without an open shift nothing is saved and the dialog stays', async () => {
    const w = await world()
    vi.spyOn(w.summary, 'findOpenShift').mockResolvedValue(null)
    w.cart.addToCart(product(1001, 1200))
    await w.pay.openPaymentModal()
    w.pay.cashRcv = 1200
    await processPayment()
    expect(await queued()).toEqual([])
    expect(w.pay.showPaymentModal).toBe(true)
  })
})

describe('a credit sale', () => {
  async function creditWorld() {
    const w = await world({ PMode: 'C' })
    useOnlineStatusStore().updateOnlineStatus(true)
    w.cart.addToCart(product(1001, 1200))
    await w.pay.openPaymentModal()
    expect(w.pay.creditActive).toBe(true)
    return w
  }
  const customer = async (id: number) =>
    ((await backend.control('GET', 'state')).customers as Array<{ id: number; balance: unknown }>).find((c) => c.id === id)

  it('is posted at once, not queued, booked as credit, and sent again unchanged after a lost answer', async () => {
    const w = await creditWorld()
    w.pay.whichCustomer(1) // balance 0, limit -50,000
    expect(w.pay.isCustomer).toBe(true)
    expect(w.pay.creditRcv).toBe(1200)
    await backend.control('POST', 'faults', { path: 'invoices/syncOfflineInvoices', kind: 'dropAnswer' })
    await processPayment()
    expect(w.pay.showPaymentModal).toBe(true)
    expect(w.summary.currentSessionSummary?.transactionCount ?? 0).toBe(0)
    await processPayment()
    const posts = (await backend.requests('invoices/syncOfflineInvoices')).filter((r) => r.method === 'POST')
    expect(posts).toHaveLength(2)
    expect(posts[1].body).toEqual(posts[0].body)
    expect(posts[0].body).toMatchObject({ invStatus: 'processed', totalDue: 1200 })
    expect(JSON.parse(String(posts[0].body?.paymentData)).Credit).toEqual({ amount: 1200, cID: 1, cDesc: '' })
    expect((await customer(1))?.balance).toBe('-1200')
    expect(await queued()).toEqual([])
    expect(w.summary.currentSessionSummary).toMatchObject({ totalCredit: 1200, totalCash: 0, transactionCount: 1 })
    expect(await stockOf(w, 1001)).toBe(19)
    expect(w.pay.showPaymentModal).toBe(false)
  })

  it('a customer over the limit is refused on the page; the back end refuses one the page let through', async () => {
    const w = await creditWorld()
    w.pay.whichCustomer('2') // balance -49,500, limit -50,000: 1,200 is too much
    expect(w.pay.maxLimit).toBe(true)
    expect(w.errors).toHaveBeenCalledWith('Customer Credit Limit Reached', 5)
    await processPayment()
    expect(w.errors).toHaveBeenLastCalledWith('Invalid Amount, Cannot process payment', 3)
    // The cache says 0 but the back end knows better.
    w.pay.customersLoaded = [{ id: 2, name: 'Bola Ahmed', phone: '080', balance: 0, creditLimit: -50000 }]
    w.pay.whichCustomer(2)
    await processPayment()
    expect(w.pay.showPaymentModal).toBe(true)
    expect((await customer(2))?.balance).toBe('-49500')
    expect(w.summary.currentSessionSummary?.transactionCount ?? 0).toBe(0)
  })

  it('offline, nothing is posted, queued, booked or cut', async () => {
    const w = await creditWorld()
    w.pay.whichCustomer(1)
    useOnlineStatusStore().updateOnlineStatus(false)
    await processPayment()
    expect(w.errors).toHaveBeenLastCalledWith('You are offline, processing customer account requires internet connection', 5)
    expect((await backend.requests('invoices/syncOfflineInvoices')).filter((r) => r.method === 'POST')).toEqual([])
    expect(await queued()).toEqual([])
    expect(await stockOf(w, 1001)).toBe(20)
    expect(w.pay.showPaymentModal).toBe(true)
  })

  it('a text customer id is a credit sale, never a queued one', async () => {
    const w = await creditWorld()
    w.pay.customersLoaded = [{ id: 'C1' as never, name: 'Text Id', phone: '1', balance: '0', creditLimit: '-5000' }]
    w.pay.whichCustomer('C1')
    expect(w.pay.isCustomer).toBe(true)
    await processPayment()
    expect(await queued()).toEqual([])
    const posts = (await backend.requests('invoices/syncOfflineInvoices')).filter((r) => r.method === 'POST')
    expect(posts).toHaveLength(1)
  })
})

describe('the shift totals', () => {
  it('bookings that overlap are serialised and summed exactly', async () => {
    await seatTill()
    const summary = useTillPaymentSummaryStore()
    await summary.initializeSession('S1', 11, 1)
    const pay = (cash: number) => ({ Cash: { amount: cash, change: 0 } }) as Partial<PaymentBreakdown>
    await Promise.all(Array.from({ length: 10 }, () => summary.addPaymentToSession('S1', pay(0.1))))
    expect(summary.currentSessionSummary).toMatchObject({ totalCash: 1, transactionCount: 10 })
    await expect(summary.addPaymentToSession('S2', pay(1))).rejects.toThrow('Payment session S2 not found')
  })

  // The till stops after a sale is queued and before it is booked: the shift's totals miss it.
  it.each(['the next start', 'its upload'])('a sale cut off before its booking is booked once, by %s', async (by) => {
    const w = await world()
    const totals = openTilloraStore('paymentSummary')
    await w.summary.initializeSession(w.shiftID, 11, 1)
    const unbooked = structuredClone(await totals.getItem<SessionSummaryRecord>(w.shiftID))
    w.cart.addToCart(product(1001, 1200))
    await w.pay.openPaymentModal()
    w.pay.cashRcv = 1500
    await processPayment()
    const [sale] = await queued()
    await totals.setItem(w.shiftID, unbooked)

    setActivePinia(createPinia())
    const { sync } = await seatTill({ store: { settings: { SalesQty: 'N', SalesExp: 'N' } } })
    const summary = useTillPaymentSummaryStore()
    if (by === 'its upload') {
      await sync.syncOfflineInvoices('periodic')
      expect(await queued()).toEqual([])
    }
    await summary.initializeSession(w.shiftID, 11, 1)
    expect(summary.currentSessionSummary).toMatchObject({ totalCash: 1500, transactionCount: 1, bookedSales: [sale.uniqueID] })
    // Booked again by its own confirmation, or checked again: still once.
    await summary.addPaymentToSession(w.shiftID, JSON.parse(String(sale.paymentData)), sale.uniqueID)
    await summary.bookQueuedSales([sale as never])
    expect(summary.currentSessionSummary).toMatchObject({ totalCash: 1500, transactionCount: 1 })
  })

  it('totals kept before sales were booked by ID take the queued sales as booked', async () => {
    const w = await world()
    w.cart.addToCart(product(1002, 600))
    await w.pay.openPaymentModal()
    w.pay.cashRcv = 600
    await processPayment()
    const totals = openTilloraStore('paymentSummary')
    const { bookedSales, ...older } = (await totals.getItem<SessionSummaryRecord>(w.shiftID))!
    expect(bookedSales).toHaveLength(1)
    await totals.setItem(w.shiftID, older)

    setActivePinia(createPinia())
    await seatTill()
    const summary = useTillPaymentSummaryStore()
    await summary.initializeSession(w.shiftID, 11, 1)
    expect(summary.currentSessionSummary).toMatchObject({ totalCash: 600, transactionCount: 1, bookedSales })
  })
})

describe('opening the dialog and after the sale', () => {
  it.each([
    [undefined, 'multiplePaymentActive'],
    ['S', 'singlePaymentActive'],
    ['M', 'multiplePaymentActive'],
    ['C', 'multiplePaymentActive'], // offline
    ['X', null],
  ])('PMode %s opens %s', async (mode, tab) => {
    const w = await world(mode ? { PMode: mode } : {})
    page.host.commands.check_online_status = () => false
    useOnlineStatusStore().updateOnlineStatus(false)
    w.cart.addToCart(product(1001, 1200))
    await w.pay.openPaymentModal()
    expect(w.pay.showPaymentModal).toBe(true)
    const flags = { singlePaymentActive: w.pay.singlePaymentActive, multiplePaymentActive: w.pay.multiplePaymentActive, creditActive: w.pay.creditActive }
    expect(Object.entries(flags).filter(([, on]) => on).map(([k]) => k)).toEqual(tab ? [tab] : [])
    if (mode === 'C') expect(w.errors).toHaveBeenCalledWith('No internet, credit mode requires Internet!', 5)
  })

  it('a lone bank is chosen as the dialog opens, and a change of tab drops it', async () => {
    const w = await world()
    await w.sync.storeTransferPOSAccounts()
    w.cart.addToCart(product(1001, 1200))
    await w.pay.openPaymentModal() // the market has two POS banks and one transfer account
    expect(w.pay.POSBanks).toHaveLength(2)
    expect(w.pay.posBank).toBe('')
    expect(w.pay.transferBank).toBe(1)
    await w.pay.PayView('single')
    expect(w.pay.transferBank).toBe('')
    w.pay.selectTransferBank(1)
    expect(w.pay.transferRcv).toBe(1200)
    expect(w.pay.cashRcv).toBe(0)
  })

  it('AutoPrint prints at once; the change dialog says "Done", and without change there is no dialog', async () => {
    const w = await world({ AutoPrint: 'Y' })
    page.host.commands.print_receipt_silent = () => null
    for (const cash of [1500, 1200]) {
      w.fire.mockClear()
      w.cart.addToCart(product(1001, 1200))
      await w.pay.openPaymentModal()
      w.pay.cashRcv = cash
      await processPayment()
      await until(() => expect(page.host.callsOf('print_receipt_silent')).toHaveLength(cash === 1500 ? 1 : 2))
      const shown = () => w.fire.mock.calls.map((c) => c[0] as unknown as { title?: string; confirmButtonText?: string; html?: HTMLElement })
      if (cash === 1500) {
        await until(() => expect(shown().map((d) => [d.title, d.confirmButtonText, d.html?.textContent])).toEqual([['Invoice Processed!', 'Done', 'Change: 300']]))
      } else {
        expect(shown().filter((d) => d.title === 'Invoice Processed!')).toEqual([])
      }
    }
    const printed = page.host.callsOf('print_receipt_silent')[0].args as { htmlContent: string; settings: { copies: number } }
    expect(printed.htmlContent).toMatch(/^<!DOCTYPE html>/)
    expect(printed.settings.copies).toBe(1)
  })

  it('paying an unpaid invoice drops it from the cache and the cards; the next sale carries invID 0', async () => {
    const w = await world()
    const { unpaidInvoicesStore } = await import('@/services/db')
    await unpaidInvoicesStore.setItem('unpaidInvoices', [{ invID: 7, invoiceCode: 'X7', invoiceData: [] }, { invID: 8, invoiceCode: 'X8', invoiceData: [] }])
    const { useTillProductsStore } = await import('@/stores/tillProducts')
    const products = useTillProductsStore()
    products.unpaidInvoicesResults = [{ invID: '7' }, { invID: 8 }] as never
    w.cart.addToCart(product(1001, 1200))
    w.cart.activeInvID = 7
    await w.pay.openPaymentModal()
    w.pay.cashRcv = 1200
    await processPayment()
    expect((await queued())[0].invID).toBe(7)
    expect(((await unpaidInvoicesStore.getItem('unpaidInvoices')) as Array<{ invID: number }>).map((i) => i.invID)).toEqual([8])
    expect(products.unpaidInvoicesResults.map((i) => (i as { invID: unknown }).invID)).toEqual([8])
    expect(w.cart.activeInvID).toBe(0)
  })
})

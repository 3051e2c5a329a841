// A sale from the payment dialog's confirmation to the printed receipt: confirm, queue (or
// post a credit sale), finish the screen, book the shift, print, refresh the grid.
//
// A sale is money and stock, so it reaches the back end exactly once: one confirmation
// runs at a time (held-down Enter, a scanner's trailing Enter and a second click are
// ignored while it runs); a sale whose queue entry could not be written is no sale (the
// dialog and the cart stay, nothing is booked or printed); a sale that was saved always
// finishes, whatever fails after; and a credit sale whose request failed is sent again
// under the same uniqueID, so the back end recognises it.
import { toRaw } from 'vue'
import { buildInvoiceRecord, buildSaleBreakdown, type InvoiceRecord, type PaymentBreakdown } from '@/records/sale'
import { toStorable } from '@/records/storable'
import { api, buildApiUrl, type ApiResponse } from '@/services/api'
import { alertShown as swalIsOpen } from '@/services/dialogs'
import { logError } from '@/utils/log'
import { Notifier } from '@/services/notifier'
import { TOASTS } from '@/services/toastTexts'
import { printPaidInvoice } from '@/services/receiptPrinter'
import { useAuthStore } from '@/stores/auth'
import { useCartStore, type CartLine } from '@/stores/cart'
import { useLoaderStore } from '@/stores/loader'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { QUEUE_WRITE_FAILED, changeOf, isChosenCustomer, paymentRefusal, receivedAmounts, usePaymentStore } from '@/stores/payment'
import { showInvoiceProcessed } from '@/services/tillAlerts'
import { nextSaleId } from '@/services/saleIds'
import { printEnvironment } from '@/stores/printEnvironment'
import { useTenderStore } from '@/stores/tender'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import { useTillProductsStore } from '@/stores/tillProducts'
import { inFrameAfterNext } from '@/utils/frames'
import { dec } from '@/utils/money'

// The record without what a new attempt would change by itself (its id and time): two
// attempts of one credit sale with the same content are one sale.
function saleContent(record: InvoiceRecord): string {
  return JSON.stringify({ ...record, uniqueID: '', invTimeStamp: '' })
}

function printReceipt(record: InvoiceRecord): Promise<void> {
  return printPaidInvoice(record, useTenderStore().customersLoaded ?? [], printEnvironment())
}

/** Queues a paid sale for upload (durably) and cuts its stock; raises when it was not queued. */
async function queueOfflineInvoice(record: InvoiceRecord): Promise<void> {
  try {
    await useOfflineSyncStore().queueOfflineInvoice(record as never)
  } catch (error) {
    logError('Error saving invoice data:', error)
    throw error
  }
}

/** The cached stock of the sold lines falls; the product grid follows. Never raises. */
async function subtractCartStock(lines: InvoiceRecord['cart']): Promise<void> {
  try {
    await useOfflineSyncStore().subtractCartStock(lines)
  } catch (error) {
    logError('Error subtracting quantities from products:', error)
  }
}

function refreshProductGrid(): void {
  try {
    const products = useTillProductsStore()
    void products.handleCategoryClick(products.selectedCategory)
  } catch (error) {
    logError('Error refreshing products:', error)
  }
}

function focusSearch(): void {
  useTillProductsStore().focusSearchInput()
}

/** Closes the dialog, empties the cart, and prints at once or on request. */
function finishSale(record: InvoiceRecord, soldLines?: CartLine[]): void {
  usePaymentStore().closePaymentModal()
  useCartStore().emptyCart(soldLines)
  const autoPrint = useAuthStore().getStoreD?.settings?.AutoPrint === 'Y'
  if (autoPrint) void printReceipt(record)
  // The closed dialog and the emptied cart are drawn first: the alert lays the page out as
  // it opens, and both in one go held the till for 60 ms and more.
  void inFrameAfterNext().then(() => showOutcome(record, autoPrint))
}

function showOutcome(record: InvoiceRecord, printed: boolean): void {
  if (printed) {
    if (dec(record.change).gt(0)) void showInvoiceProcessed(record.change, 'Done').then(() => focusSearch())
    return
  }
  void showInvoiceProcessed(record.change, 'Print').then((answer) => {
    if (answer.isConfirmed) void printReceipt(record)
    focusSearch()
  })
}

// Everything after the sale is saved: each step on its own, so that none of them can
// leave the dialog open for a second save of the same sale. The cashier's screen comes
// first (dialog closed, cart emptied); the booking into the shift's totals follows, and
// the close-shift dialog's read of the totals waits for it.
async function completeSavedSale(
  record: InvoiceRecord,
  breakdown: PaymentBreakdown,
  credit: boolean,
  soldLines: CartLine[],
): Promise<void> {
  try {
    finishSale(record, soldLines)
  } catch (error) {
    logError('Error finishing the sale:', error)
    usePaymentStore().showPaymentModal = false
  }
  try {
    await useTillPaymentSummaryStore().addPaymentToSession(record.tillSessionID, breakdown, record.uniqueID)
  } catch (error) {
    logError('Error booking the payment:', error)
  }
  if (credit) await subtractCartStock(record.cart)
  refreshProductGrid()
  if (dec(record.invID).gt(0)) {
    try {
      await useOfflineSyncStore().removeUnpaidInvoice(record.invID)
    } catch (error) {
      logError('Error removing the paid invoice:', error)
    }
    useTillProductsStore().removeUnpaidInvoiceFromState(record.invID)
    useCartStore().activeInvID = 0
  }
}

/** What the cashier confirmed, taken at once so that nothing typed meanwhile changes the sale. */
function confirmedSale() {
  const cart = useCartStore()
  const p = usePaymentStore()
  const chosen = isChosenCustomer(p.selectedCustomer)
  return {
    lines: toStorable(cart.cart.map((l) => toRaw(l))) as InvoiceRecord['cart'],
    /** The cart's own lines, so that only these leave once the sale is saved. */
    cartLines: [...cart.cart],
    activeInvID: cart.activeInvID,
    totalDue: cart.totalDue,
    VAT: cart.vatAmount,
    serviceCharge: cart.serviceChargeAmount,
    // The discount given: never more than the grand total it came off.
    discount: p.discount === '' ? ('' as const) : cart.discountGiven,
    chosen,
    customer: chosen ? p.selectedCustomer : '0',
    cash: p.cashRcv,
    pos: p.posRcv,
    transfer: p.transferRcv,
    credit: chosen ? p.creditRcv : 0,
    posBank: p.posBank,
    posDesc: String(p.posDesc ?? '').trim(),
    transferBank: p.transferBank,
    transferDesc: String(p.transferDesc ?? '').trim(),
    cusDesc: String(p.cusDesc ?? '').trim(),
    isCustomer: p.isCustomer,
    maxLimit: p.maxLimit,
  }
}
type ConfirmedSale = ReturnType<typeof confirmedSale>

async function buildSale(c: ConfirmedSale): Promise<{ record: InvoiceRecord; breakdown: PaymentBreakdown; credit: boolean }> {
  const auth = useAuthStore()
  const store = auth.getStoreD
  const user = auth.getUser
  if (!store || !user) throw new Error('No user is logged in')
  const summary = useTillPaymentSummaryStore()
  const shift = await summary.findOpenShift(store.id, user.id)
  if (!shift) throw new Error('No open shift for this store and user')
  await summary.initializeSession(shift.uniqueID, user.id, store.id)

  const creditAmount = c.credit
  const received = receivedAmounts({ cash: c.cash, pos: c.pos, transfer: c.transfer, credit: creditAmount })
  const change = changeOf(c.totalDue, received.total)
  const breakdown = buildSaleBreakdown({
    cash: c.cash,
    change,
    posAmount: c.pos,
    posBankID: c.posBank,
    posRefID: c.posDesc,
    transferAmount: c.transfer,
    transferBankID: c.transferBank,
    transferRefID: c.transferDesc,
    creditAmount,
    creditCustomerID: c.customer,
    creditDesc: c.cusDesc,
  })
  const credit = c.chosen && received.credit.gt(0)
  const fields = {
    storeID: store.id,
    userID: user.id,
    userD: String(user.name ?? ''),
    activeInvID: c.activeInvID,
    invStatus: 'processed' as const,
    tillSessionID: String(shift.uniqueID),
    cart: c.lines,
    totalDue: c.totalDue,
    VAT: c.VAT,
    serviceCharge: c.serviceCharge,
    discount: c.discount,
    change,
    totalRcv: received.total.toNumber(),
    payment: breakdown,
  }
  if (!credit) return { record: buildInvoiceRecord({ ...fields, uniqueID: await nextSaleId() }), breakdown, credit }
  // The same credit sale confirmed again after a failed request keeps its id and time.
  const payment = usePaymentStore()
  const probe = buildInvoiceRecord({ ...fields, uniqueID: '', invTimeStamp: '' })
  const pending = payment.pendingCredit
  if (pending && pending.content === saleContent(probe)) return { record: pending.record, breakdown, credit }
  const record = buildInvoiceRecord({ ...fields, uniqueID: await nextSaleId() })
  payment.pendingCredit = { content: saleContent(record), record }
  return { record, breakdown, credit }
}

async function postCreditSale(record: InvoiceRecord): Promise<boolean> {
  const res = await api.post<ApiResponse>(buildApiUrl('invoices/syncOfflineInvoices'), record)
  return res?.data?.message === 'Successful'
}

/** Saves the sale where it belongs; false when it was not saved (nothing is to follow). */
async function saveSale(record: InvoiceRecord, credit: boolean): Promise<boolean> {
  if (!credit) {
    try {
      await queueOfflineInvoice(record)
      return true
    } catch {
      Notifier.error(QUEUE_WRITE_FAILED, 5)
      return false
    }
  }
  if (!useOnlineStatusStore().online) {
    Notifier.error(TOASTS.offlineForCustomerAccount, 5)
    return false
  }
  const payment = usePaymentStore()
  let accepted = false
  try {
    accepted = await postCreditSale(record)
  } catch (error) {
    // No answer: the back end may have the sale; the next confirmation sends it again as it is.
    logError('Error processing credit sale:', error)
    return false
  }
  // Accepted or refused, the back end has settled it: a new attempt is a new request.
  payment.pendingCredit = null
  return accepted
}

/** The payment dialog's "Process" and Enter. */
export async function processPayment(): Promise<void> {
  const payment = usePaymentStore()
  // One confirmation at a time; none under an open alert dialog.
  if (payment.processing || swalIsOpen()) return
  payment.processing = true
  const loader = useLoaderStore()
  try {
    const confirmed = confirmedSale()
    const refusal = paymentRefusal({
      ...confirmed,
      lines: confirmed.lines.length,
      quantities: confirmed.lines.map((l) => (l as { qty?: unknown }).qty),
    })
    if (refusal) {
      Notifier.error(refusal, 3)
      return
    }
    loader.showLoader()
    let sale: Awaited<ReturnType<typeof buildSale>>
    try {
      sale = await buildSale(confirmed)
    } catch (error) {
      logError('Error processing payment:', error)
      return
    }
    const { record, breakdown, credit } = sale
    if (!(await saveSale(record, credit))) return
    await completeSavedSale(record, breakdown, credit, confirmed.cartLines)
  } finally {
    // The dialog after the sale keeps the focus (its keys are its own); it focuses the
    // search box itself when it closes.
    if (!swalIsOpen()) focusSearch()
    loader.hideLoader()
    payment.processing = false
  }
}

/** Alt+H and the "Hold" buttons: the cart goes on hold and the payment dialog starts afresh. */
export async function holdInvoice(): Promise<void> {
  if (!(await useCartStore().holdInvoice())) return
  const payment = usePaymentStore()
  payment.resetPaymentFields()
  if (payment.showPaymentModal) payment.closePaymentModal()
}

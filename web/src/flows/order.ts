// Orders of a dedicated-cashier store: the sales representative sends the cart to the
// back end as an unpaid order, and a cashier (from a card or by the slip's code) or the
// representative (reopening an order) loads an unpaid invoice into the cart. The cart's
// `activeInvID` then links its lines to that invoice, so the sale or order built from them
// carries its invID.
import { toRaw } from 'vue'
import { buildInvoiceRecord, type InvoiceRecord } from '@/records/sale'
import { toStorable } from '@/records/storable'
import type { RecordId } from '@/records/till'
import { api, buildApiUrl } from '@/services/api'
import { logError, logInfo } from '@/utils/log'
import { Notifier } from '@/services/notifier'
import { invoiceLoadedToast, TOASTS } from '@/services/toastTexts'
import { printOrderSlip } from '@/services/receiptPrinter'
import { useAuthStore } from '@/stores/auth'
import { useCartStore, type CartLine } from '@/stores/cart'
import { useLoaderStore } from '@/stores/loader'
import { findProductBySid, type ProductRecord } from '@/stores/offlineSync'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { useOrdersStore } from '@/stores/orders'
import { usePaymentStore } from '@/stores/payment'
import { showInvoiceProcessed } from '@/services/tillAlerts'
// Posted to the same endpoint as sales, which answers a repeated id with the first answer.
import { nextSaleId } from '@/services/saleIds'
import { printEnvironment } from '@/stores/printEnvironment'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import { useTillProductsStore } from '@/stores/tillProducts'
import { dec } from '@/utils/money'
import { generateTimestamp } from '@/utils/timeId'

type LoadMode = 'new' | 'update'

export const ORDER_OFFLINE = 'You are offline ex, processing orders requires internet connection'
export const ORDER_REFUSED = 'You are offline, processing orders requires internet connection'
export const INVALID_INVOICE = 'Invalid invoice data.'
export const INVALID_INVOICE_FORMAT = 'Invalid invoice data format.'
export const NO_INVOICE_ITEMS = 'No items found on this invoice.'
export const INVOICE_NOT_FOUND = 'Invoice not found or already processed.'
const LOAD_FAILED = 'Failed to load invoice to cart'

const ERROR_SECONDS = 5

/** Refusals the caller shows as a toast; anything else is an unexpected failure. */
class InvoiceDataError extends Error {}

/** The lines of an unpaid invoice: a list as it is, JSON text parsed, anything else none. */
function invoiceLines(invoice: { invoiceData?: unknown }): unknown[] {
  const data = invoice.invoiceData
  if (Array.isArray(data)) return data
  if (typeof data !== 'string' || data.trim() === '') return []
  let parsed: unknown
  try {
    parsed = JSON.parse(data)
  } catch {
    throw new InvoiceDataError(INVALID_INVOICE_FORMAT)
  }
  if (!Array.isArray(parsed)) throw new InvoiceDataError(INVALID_INVOICE_FORMAT)
  return parsed
}

/** A value that reads as a number (a number, or text that is one whole number). */
function numberOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value)
    return Number.isFinite(n) ? n : null
  }
  return null
}

/** A quantity that counts: a number above 0. */
function quantityOf(value: unknown): number | null {
  const n = numberOf(value)
  return n !== null && n > 0 ? n : null
}

/** After an accepted order: the cart is emptied and the order slip printed or offered. */
async function finishOrder(record: InvoiceRecord, postedLines?: CartLine[]): Promise<void> {
  const cart = useCartStore()
  const products = useTillProductsStore()
  cart.emptyCart(postedLines)
  if (useAuthStore().getStoreD?.settings?.AutoPrint === 'Y') {
    void printOrderSlip(record, printEnvironment())
    if (dec(record.change).gt(0)) {
      const choice = await showInvoiceProcessed(record.change, 'Done')
      if (choice?.isConfirmed) products.focusSearchInput()
    }
    return
  }
  const choice = await showInvoiceProcessed(record.change, 'Print')
  if (choice?.isConfirmed) {
    await printOrderSlip(record, printEnvironment())
    products.focusSearchInput()
  }
}

/** The sales representative's "Order": the cart goes to the back end as an unpaid order. */
export async function processOrder(): Promise<void> {
  const orders = useOrdersStore()
  if (orders.isPlacingOrder) return
  if (!useOnlineStatusStore().online) {
    Notifier.error(ORDER_OFFLINE, ERROR_SECONDS)
    return
  }
  const cart = useCartStore()
  if (cart.cart.length === 0) {
    Notifier.error(TOASTS.cartEmpty, 3)
    return
  }
  orders.isPlacingOrder = true
  const loader = useLoaderStore()
  try {
    loader.showLoader()
    const auth = useAuthStore()
    const store = auth.getStoreD
    const user = auth.getUser
    const payment = usePaymentStore()
    const shift = await useTillPaymentSummaryStore().findOpenShift(store?.id as RecordId, user?.id as RecordId)
    if (!shift) throw new Error('No open shift found for this store and user')
    // Only these leave the cart once the order is accepted: a line scanned meanwhile stays.
    const postedLines = [...cart.cart]
    const record = buildInvoiceRecord<CartLine>({
      storeID: store?.id as RecordId,
      userID: user?.id as RecordId,
      userD: String(user?.name ?? ''),
      activeInvID: cart.activeInvID,
      invStatus: 'pending',
      uniqueID: await nextSaleId(),
      tillSessionID: String(shift.uniqueID),
      // What was posted is what the slip prints, whatever the cart does meanwhile.
      cart: toStorable(cart.cart.map((line) => toRaw(line))),
      totalDue: cart.totalDue,
      VAT: cart.vatAmount,
      serviceCharge: cart.serviceChargeAmount,
      discount: payment.discount as number | '',
      change: cart.totalChange,
      totalRcv: cart.totalRcv,
      payment: null,
      invTimeStamp: generateTimestamp(),
    })
    const answer = (await api.post(buildApiUrl('invoices/syncOfflineInvoices'), record)).data as { message?: unknown } | null
    if (answer?.message === 'Successful') {
      // The cart is emptied at once; the slip's dialog waits for the user on its own,
      // and a failure there must not look like a failed order.
      void finishOrder(record, postedLines).catch((error) => logError('Error finishing order:', error))
      useTillProductsStore().focusSearchInput()
      loader.hideLoader()
    } else {
      loader.hideLoader()
      Notifier.error(ORDER_REFUSED, ERROR_SECONDS)
    }
  } catch (error) {
    loader.hideLoader()
    logError('Error processing order:', error)
  } finally {
    orders.isPlacingOrder = false
  }
}

/**
 * Puts an unpaid invoice's lines into the cart in place of what it holds, linked to the
 * invoice. `fromCache` takes every product from the cached catalogue (the code typed by
 * a cashier names a cached invoice whose lines carry no product fields).
 */
async function putInvoiceLines(invoice: Record<string, unknown>, fromCache: boolean): Promise<void> {
  const lines = invoiceLines(invoice)
  if (lines.length === 0) throw new InvoiceDataError(NO_INVOICE_ITEMS)
  // Only the lines' own products are copied from the cache: a copy of the whole catalogue
  // held the page for half a second at 50,000 products.
  const known = await Promise.all(lines.map((raw) => findProductBySid((raw as { SID?: unknown } | null)?.SID)))
  const cart = useCartStore()
  // The cart belongs to this invoice from now on: lines of another invoice (or of an
  // unrelated sale) must never be paid under its invID.
  cart.emptyCart()
  for (const [at, raw] of lines.entries()) {
    const line = (raw ?? {}) as Record<string, unknown>
    const cached = known[at]
    const carriesProduct = !fromCache && (line.sellingPrice !== undefined || line.brand !== undefined)
    // A joined line keeps its own fields, but takes the cached product's SID: the back
    // end may send it as text, and one product must stay one line in the cart.
    const product = carriesProduct ? ({ ...line, SID: cached?.SID ?? line.SID } as unknown as ProductRecord) : cached
    if (!product) {
      logInfo('Product not found for SID ' + String(line.SID) + ', line skipped')
      continue
    }
    const unit =
      (fromCache ? null : numberOf(line.discounted)) ?? numberOf(line.Discounted) ?? numberOf(product.discounted) ?? 0
    const qty = (fromCache ? null : quantityOf(line.qty)) ?? quantityOf(line.Qty) ?? 1
    const sub = numberOf(line.Sub) ?? dec(unit).times(qty).toNumber()
    cart.activeInvID = invoice.invID as RecordId
    cart.addToCart({ ...product, discounted: unit, qty, Sub: sub } as ProductRecord)
  }
}

/** A card's "Add to Cart" ("new") or the representative's reopened order ("update"). */
export async function loadInvoiceToCart(invoice: unknown, _mode: LoadMode): Promise<void> {
  if (!invoice || typeof invoice !== 'object') {
    Notifier.error(INVALID_INVOICE, ERROR_SECONDS)
    return
  }
  const inv = invoice as Record<string, unknown>
  try {
    await putInvoiceLines(inv, false)
    Notifier.success(invoiceLoadedToast(String(inv.invoiceCode ?? '')), 3)
  } catch (error) {
    if (error instanceof InvoiceDataError) {
      Notifier.error(error.message, ERROR_SECONDS)
      return
    }
    logError('Error loading invoice to cart:', error)
    Notifier.error(LOAD_FAILED, ERROR_SECONDS)
  }
}

/** Enter in the dedicated cashier's "Search Invoice Code" box (typed or scanned). */
export async function searchUnpaidEnter(text?: string): Promise<void> {
  const products = useTillProductsStore()
  try {
    let code = String(text ?? products.inputNeedle ?? '').trim()
    if (code === '') return
    // The slip's QR code carries "INV-" before the order's code.
    if (code.length >= 4 && code.slice(0, 4).toUpperCase() === 'INV-') code = code.slice(4)
    if (code === '') return
    const invoice = await products.searchUnpaidInvoiceLocally(code)
    if (!invoice) {
      Notifier.error(INVOICE_NOT_FOUND, ERROR_SECONDS)
      return
    }
    try {
      await putInvoiceLines(invoice as Record<string, unknown>, true)
    } catch (error) {
      if (error instanceof InvoiceDataError) {
        Notifier.error(error.message, ERROR_SECONDS)
        return
      }
      throw error
    }
    Notifier.success(invoiceLoadedToast(String(invoice.invoiceCode ?? code)), 3)
    products.clearSearchField()
  } catch (error) {
    logError('Error searching unpaid invoice:', error)
    products.searchResults = []
  }
}

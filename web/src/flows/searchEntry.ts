// The search field's Enter and a scan typed elsewhere: the product found goes into the
// cart; a sales representative's "INV-" code reopens that order, and a dedicated
// cashier's code loads the unpaid invoice. A scan made over a dialog goes nowhere but a
// toast, and one over the alert after a sale closes it and starts the next cart.
import type { FieldText, ScanPlace } from '@/composables/scanBurst'
import { afterClosingAlert, closeAlertForScan } from '@/services/dialogs'
import { Notifier } from '@/services/notifier'
import { useCartStore } from '@/stores/cart'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import { useTillProductsStore } from '@/stores/tillProducts'
import { inFrameAfterNext } from '@/utils/frames'
import { loadInvoiceToCart, searchUnpaidEnter } from './order'
import { logError, logInfo } from '@/utils/log'

// Enters are handled one after another, each with the text it was pressed on.
let enterQueue: Promise<unknown> = Promise.resolve()

/**
 * The field's Enter (key-up of Enter): an exact code goes straight into the cart. A scan
 * gives `scanned`, the field as it was before the scan: it shows that text again while its
 * code is looked up by itself, and the code only when nothing took it.
 */
export function onSearchEnter(text: string, scanned?: FieldText): Promise<void> {
  // The scan decides the grid from here on: a typing search still waiting for its
  // pause must not replace what follows this Enter.
  useTillProductsStore().cancelPendingSearch()
  const run = enterQueue.then(() => runEnter(text, scanned))
  enterQueue = run.catch(() => undefined)
  return run
}

/**
 * Resolves once every Enter pressed so far has been handled: a blank Enter takes its place
 * in the queue and does nothing (like an Enter, it drops a typing search still waiting).
 */
export function entersHandled(): Promise<void> {
  return onSearchEnter('')
}

async function runEnter(text: string, scanned: FieldText | undefined): Promise<void> {
  if (text.trim() === '') return
  let taken = false
  try {
    taken = await takeEnter(text)
  } catch (error) {
    logError('Error in handleSearchEnter:', error)
  }
  const products = useTillProductsStore()
  if (scanned) {
    if (!taken) products.showUntakenScan(text, scanned)
    return
  }
  // A typed text nothing took stays in the field, as typed.
  if (!taken) return
  // The field empties in the frame after the one that draws the cart's change: in one
  // frame, the field at the top left and the cart on the right repaint the whole screen.
  await inFrameAfterNext()
  products.takeEnteredText(text)
}

/** Whether the Enter's text was taken: an order reopened, or the one product it names put into the cart. */
async function takeEnter(entered: string): Promise<boolean> {
  const products = useTillProductsStore()
  if (products.isSalesRep && entered.toUpperCase().startsWith('INV-')) {
    logInfo('Sales Rep and dedicated store')
    const answer = await useOfflineSyncStore().searchUnpaidInvoiceOnline(entered.slice(4))
    await loadInvoiceToCart(answer, 'update')
    return true
  }
  const product = await products.lookUpEnter(entered)
  if (!product) return false
  useCartStore().addToCart(product)
  return true
}

/**
 * A code that a scanner typed into another element of the screen: it goes into the
 * search field and is looked up there, as if it had been scanned into the empty field.
 */
function scanIntoSearch(code: string): Promise<void> {
  const products = useTillProductsStore()
  products.focusSearchInput()
  if (products.isDedicatedCashier) {
    products.inputNeedle = code
    return searchUnpaidEnter(code)
  }
  return lookUpScan(code, { value: '', caret: 0 })
}

/** A scan's code looked up by itself, the field meanwhile back to `before`. */
function lookUpScan(code: string, before: FieldText): Promise<void> {
  useTillProductsStore().showInSearchField(before.value, before.caret)
  return onSearchEnter(code, before)
}

/**
 * A scanner's burst into the search field, its keys never drawn: its code is looked up by
 * itself, and the field keeps what the person had typed before it (`before`).
 */
export function searchFieldScan(code: string, before: FieldText): Promise<void> {
  // The dedicated cashier's field looks up orders: the code goes in whole, as a scan made elsewhere.
  if (useTillProductsStore().isDedicatedCashier) return scanIntoSearch(code)
  return lookUpScan(code, before)
}

/** The one text of a scan that was not taken, because a dialog or an alert shows over the screen. */
export const SCAN_REFUSED = 'Scan not added: close this dialog first, then scan again'

/** A scanner's burst, wherever it was made. */
export function takeScan(code: string, place: ScanPlace): Promise<void> | void {
  // An alert on its way out holds no scan: it is taken once the alert has gone.
  if (place === 'screen') return afterClosingAlert(() => scanIntoSearch(code))
  if (place === 'alert' && closeAlertForScan(() => void scanIntoSearch(code))) return
  Notifier.error(SCAN_REFUSED, 3)
}

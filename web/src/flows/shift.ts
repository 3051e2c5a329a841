// The shift's two ends: the opening balance written to the queue (the first scan then goes
// to the search field), and the close with the counted amounts, its question when nothing
// was tendered, the queued record, the report printed on request and the logout.
import { buildClosedShiftRecord, buildOpenShiftRecord, type ShiftRecord } from '@/records/sale'
import { offlineBalanceStore } from '@/services/db'
import { alertShown as swalIsOpen, askDialog } from '@/services/dialogs'
import { Notifier } from '@/services/notifier'
import { TOASTS } from '@/services/toastTexts'
import { printShiftReport } from '@/services/receiptPrinter'
import { useAuthStore } from '@/stores/auth'
import { useLoaderStore } from '@/stores/loader'
import { putQueueEntry } from '@/stores/offlineSync/durableStore'
import { printEnvironment } from '@/stores/printEnvironment'
import { useShiftStore } from '@/stores/shift'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import { useTillProductsStore } from '@/stores/tillProducts'
import { logError } from '@/utils/log'
import { nextUniqueId } from '@/utils/timeId'

let opening = false

/** "Open Till" and Enter in the opening dialog. */
export async function saveOpeningBalance(): Promise<void> {
  if (opening) return
  opening = true
  try {
    const shift = useShiftStore()
    const problem = shift.openingEntryProblem()
    if (problem) {
      Notifier.error(problem, 5)
      return
    }
    const auth = useAuthStore()
    const store = auth.getStoreD
    const user = auth.getUser
    if (!store || !user) return
    const open = await useTillPaymentSummaryStore().findOpenShift(store.id, user.id)
    if (!open) {
      try {
        const record = buildOpenShiftRecord({
          uniqueID: await nextUniqueId(offlineBalanceStore),
          tillCode: String(auth.getTillD?.code ?? ''),
          storeID: store.id,
          userID: user.id,
          openingEntry: shift.openingEntry(),
        })
        await putQueueEntry(offlineBalanceStore, record.uniqueID, record)
      } catch (error) {
        // Selling needs the shift record: the dialog stays so the cashier can try again.
        logError('Error saving opening balance:', error)
        Notifier.error(TOASTS.openingNotSaved, 5)
        return
      }
    }
    shift.openingSaved()
    // The dialog's field had the keyboard: give it back to the search field, so the
    // first scan of the shift is not lost.
    useTillProductsStore().focusSearchInput()
  } finally {
    opening = false
  }
}

const EMPTY_CLOSE_QUESTION = {
  icon: 'warning',
  title: 'Close Shift Notification!',
  text: "You didn't tender amount for Cash, POS & Transfer!",
  showCancelButton: true,
  confirmButtonText: 'Yes, Proceed',
  cancelButtonText: 'Cancel',
  confirmButtonColor: '#dc3545',
  cancelButtonColor: '#007bff',
  showCloseButton: true,
  allowOutsideClick: false,
} as const

const SHIFT_CLOSED = {
  icon: 'success',
  title: 'Shift Closed!',
  text: 'Print and Logout',
  confirmButtonText: 'Print',
  showDenyButton: true,
  denyButtonText: 'Logout',
  showCancelButton: false,
  showCloseButton: false,
  allowOutsideClick: false,
} as const

/** The open shift closed with the counted amounts and queued; null when nothing was closed (the cashier was told). */
async function queueClosedShift(): Promise<ShiftRecord | null> {
  const loader = useLoaderStore()
  try {
    loader.showLoader()
    const auth = useAuthStore()
    const store = auth.getStoreD
    const user = auth.getUser
    if (!store || !user) throw new Error('No user is logged in')
    const open = await useTillPaymentSummaryStore().findOpenShift(store.id, user.id)
    if (!open) {
      loader.hideLoader()
      Notifier.error(TOASTS.noOpenBalance, 5)
      return null
    }
    const closed = buildClosedShiftRecord(open, { storeID: store.id, userID: user.id, ...useShiftStore().closingAmounts() })
    await putQueueEntry(offlineBalanceStore, closed.uniqueID, closed)
    loader.hideLoader()
    return closed
  } catch (error) {
    loader.hideLoader()
    logError('Error saving closing balance:', error)
    Notifier.error(TOASTS.closingNotSaved, 5)
    return null
  }
}

async function logout(): Promise<void> {
  useShiftStore().showclosingBalanceModal = false
  try {
    await useAuthStore().logout()
  } catch (error) {
    logError('Error logging out:', error)
  }
}

let closing = false

/** "Send Amount Tendered" and Enter in the closing dialog. */
export async function saveClosingBalance(): Promise<void> {
  // One close at a time, and none while a dialog (the question, "Shift Closed!") shows:
  // Enter under a dialog must not run the close again.
  if (closing || swalIsOpen()) return
  closing = true
  try {
    const shift = useShiftStore()
    const problem = shift.closingAmountsProblem()
    if (problem) {
      Notifier.error(problem, 5)
      return
    }
    if (shift.tenderedTotal() === 0 && !(await askDialog({ ...EMPTY_CLOSE_QUESTION })).isConfirmed) return

    const closed = await queueClosedShift()
    if (!closed) return

    const choice = await askDialog({ ...SHIFT_CLOSED })
    if (choice.isConfirmed) {
      shift.showclosingBalanceModal = false
      await printShiftReport(closed, printEnvironment())
    }
    // "Logout", and the dialog dismissed with Escape: the shift is closed, so nobody may
    // stay logged in on it.
    await logout()
  } finally {
    closing = false
  }
}

// The shift dialogs: the opening balance when the user has no open shift, and the close
// with the counted amounts beside the booked totals, ending in a logout.
import { defineStore } from 'pinia'
import { computed, ref, type Ref } from 'vue'
import { alertShown as swalIsOpen, askDialog } from '@/services/dialogs'
import { buildClosedShiftRecord, buildOpenShiftRecord, type ShiftRecord } from '@/records/sale'
import { offlineBalanceStore } from '@/services/db'
import { Notifier } from '@/services/notifier'
import { printShiftReport } from '@/services/receiptPrinter'
import { useAuthStore } from '@/stores/auth'
import { useCurrencyStore } from '@/stores/currency'
import { useLoaderStore } from '@/stores/loader'
import { putQueueEntry } from '@/stores/offlineSync/durableStore'
import { printEnvironment } from '@/stores/printEnvironment'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import { useTillProductsStore } from '@/stores/tillProducts'
import { AMOUNT_TOO_LARGE, aboveMoneyCeiling } from '@/utils/money'
import { formattedNumberField } from '@/services/amountField'
import { readDecimal, type NumberFieldValue } from '@/utils/numberText'
import { nextUniqueId } from '@/utils/timeId'

/**
 * An opening entry is empty or a plain amount: digits, an optional point and at most two
 * decimals. "1,500", "0x10", "1e3", "Infinity" and "-5" are not amounts a cashier counts.
 */
export function isValidOpeningEntry(entry: unknown): boolean {
  if (entry === null || entry === undefined) return true
  const text = String(entry).trim()
  return text === '' || /^\d+(\.\d{0,2})?$/.test(text)
}

/** A closing amount is empty or a number not below 0 (a lone point is not a number). */
export function isValidClosingAmount(value: unknown): boolean {
  if (value === '' || value === null || value === undefined) return true
  return typeof value === 'number' && Number.isFinite(value) && value >= 0
}

/** A booked total: a number unchanged, anything else read as a decimal, 0 when there is none. */
function totalOf(value: unknown): number {
  if (typeof value === 'number') return value
  const n = readDecimal(value)
  return Number.isFinite(n) ? n : 0
}

export const useShiftStore = defineStore('shift', () => {
  const showopeningBalanceModal = ref(false)
  const showclosingBalanceModal = ref(false)
  const openingBalance = ref<NumberFieldValue | string>('')
  const CashClosed = ref<NumberFieldValue>('')
  const POSClosed = ref<NumberFieldValue>('')
  const TransferClosed = ref<NumberFieldValue>('')
  const PettyExpClosed = ref<NumberFieldValue>('')
  const ExpDesc = ref('')

  // The entry stores what is typed as a number; the opening checks take a number or a text.
  const formattedOpeningBalance = formattedNumberField(openingBalance as Ref<NumberFieldValue>)
  const formattedCashClosed = formattedNumberField(CashClosed)
  const formattedPosClosed = formattedNumberField(POSClosed)
  const formattedTransferClosed = formattedNumberField(TransferClosed)
  const formattedPettyExpClosed = formattedNumberField(PettyExpClosed)

  const sessionTotalCash = computed(() => totalOf(useTillPaymentSummaryStore().currentSessionSummary?.totalCash))
  const sessionTotalPOS = computed(() => totalOf(useTillPaymentSummaryStore().currentSessionSummary?.totalPOS))
  const sessionTotalTransfer = computed(() =>
    totalOf(useTillPaymentSummaryStore().currentSessionSummary?.totalTransfer),
  )

  /** "******" unless the store shows that total; else the amount in money format. */
  function displaySessionTotal(amount: unknown, settingKey: string): string {
    const settings = useAuthStore().getStoreD?.settings as Record<string, unknown> | null | undefined
    if (settings?.[settingKey] !== 'Y') return '******'
    return useCurrencyStore().formatCurrency(amount)
  }

  function who() {
    const auth = useAuthStore()
    return { store: auth.getStoreD, user: auth.getUser, till: auth.getTillD }
  }

  // Bumped for every new sales screen: a look-up started for an earlier screen (an earlier
  // user) opens nothing on this one.
  let screen = 0

  /** Both dialogs closed and every entry empty, as a new screen (a new user) starts. */
  function resetShiftDialogs(): void {
    screen++
    showopeningBalanceModal.value = false
    showclosingBalanceModal.value = false
    openingBalance.value = ''
    CashClosed.value = ''
    POSClosed.value = ''
    TransferClosed.value = ''
    PettyExpClosed.value = ''
    ExpDesc.value = ''
  }

  /** Opens the opening-balance dialog when this store's user has no open shift. */
  async function checkOpenShift(): Promise<void> {
    const { store, user } = who()
    if (!store || !user) return
    const asked = screen
    const open = await useTillPaymentSummaryStore().findOpenShift(store.id, user.id)
    if (asked !== screen) return
    showopeningBalanceModal.value = !open
  }

  let opening = false
  async function saveOpeningBalance(): Promise<void> {
    if (opening) return
    opening = true
    try {
      const entry = openingBalance.value
      if (!isValidOpeningEntry(entry)) {
        Notifier.error('Invalid Opening Balance...', 5)
        return
      }
      if (aboveMoneyCeiling(typeof entry === 'string' ? entry.trim() : entry)) {
        Notifier.error(AMOUNT_TOO_LARGE, 5)
        return
      }
      const { store, user, till } = who()
      if (!store || !user) return
      const open = await useTillPaymentSummaryStore().findOpenShift(store.id, user.id)
      if (!open) {
        try {
          const record = buildOpenShiftRecord({
            uniqueID: await nextUniqueId(offlineBalanceStore),
            tillCode: String(till?.code ?? ''),
            storeID: store.id,
            userID: user.id,
            openingEntry: typeof entry === 'string' ? entry.trim() : entry,
          })
          await putQueueEntry(offlineBalanceStore, record.uniqueID, record)
        } catch (error) {
          // Selling needs the shift record: the dialog stays so the cashier can try again.
          console.error('Error saving opening balance:', error)
          Notifier.error('Failed to save opening balance', 5)
          return
        }
      }
      showopeningBalanceModal.value = false
      openingBalance.value = ''
      // The dialog's field had the keyboard: give it back to the search field, so the
      // first scan of the shift is not lost.
      useTillProductsStore().focusSearchInput()
    } finally {
      opening = false
    }
  }

  async function closingBalanceModal(): Promise<void> {
    const { store, user } = who()
    if (!store || !user) return
    const summary = useTillPaymentSummaryStore()
    const asked = screen
    const open = await summary.findOpenShift(store.id, user.id)
    if (!open || asked !== screen) return
    try {
      await summary.initializeSession(open.uniqueID, user.id, store.id)
    } catch (error) {
      console.error('Error loading payment session summary:', error)
    }
    if (asked !== screen) return
    CashClosed.value = ''
    POSClosed.value = ''
    TransferClosed.value = ''
    PettyExpClosed.value = ''
    ExpDesc.value = ''
    showclosingBalanceModal.value = true
  }

  function closeclosingBalanceModal(): void {
    showclosingBalanceModal.value = false
  }

  async function logout(): Promise<void> {
    showclosingBalanceModal.value = false
    try {
      await useAuthStore().logout()
    } catch (error) {
      console.error('Error logging out:', error)
    }
  }

  let closing = false
  async function saveClosingBalance(): Promise<void> {
    // One close at a time, and none while a dialog (the question, "Shift Closed!") shows:
    // Enter under a dialog must not run the close again.
    if (closing || swalIsOpen()) return
    closing = true
    const loader = useLoaderStore()
    try {
      const amounts: Array<[NumberFieldValue, string]> = [
        [CashClosed.value, 'Cash'],
        [POSClosed.value, 'POS'],
        [TransferClosed.value, 'Transfer'],
        [PettyExpClosed.value, 'PettyCash'],
      ]
      for (const [value, label] of amounts) {
        if (!isValidClosingAmount(value)) {
          Notifier.error(`Invalid ${label} Amount Entered!`, 5)
          return
        }
        if (aboveMoneyCeiling(value)) {
          Notifier.error(AMOUNT_TOO_LARGE, 5)
          return
        }
      }
      const tendered = [CashClosed.value, POSClosed.value, TransferClosed.value].reduce<number>(
        (sum, v) => sum + (typeof v === 'number' ? v : 0),
        0,
      )
      if (tendered === 0) {
        const answer = await askDialog({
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
        })
        if (!answer.isConfirmed) return
      }

      let closed: ShiftRecord
      try {
        loader.showLoader()
        const { store, user } = who()
        if (!store || !user) throw new Error('No user is logged in')
        const open = await useTillPaymentSummaryStore().findOpenShift(store.id, user.id)
        if (!open) {
          loader.hideLoader()
          Notifier.error('No open balance found!', 5)
          return
        }
        closed = buildClosedShiftRecord(open, {
          storeID: store.id,
          userID: user.id,
          cash: CashClosed.value,
          pos: POSClosed.value,
          transfer: TransferClosed.value,
          pettyExp: PettyExpClosed.value,
          expDesc: ExpDesc.value,
        })
        await putQueueEntry(offlineBalanceStore, closed.uniqueID, closed)
        loader.hideLoader()
      } catch (error) {
        loader.hideLoader()
        console.error('Error saving closing balance:', error)
        Notifier.error('Failed to save closing balance', 5)
        return
      }

      const choice = await askDialog({
        icon: 'success',
        title: 'Shift Closed!',
        text: 'Print and Logout',
        confirmButtonText: 'Print',
        showDenyButton: true,
        denyButtonText: 'Logout',
        showCancelButton: false,
        showCloseButton: false,
        allowOutsideClick: false,
      })
      if (choice.isConfirmed) {
        showclosingBalanceModal.value = false
        await printShiftReport(closed, printEnvironment())
      }
      // "Logout", and the dialog dismissed with Escape: the shift is closed, so nobody may
      // stay logged in on it.
      await logout()
    } finally {
      closing = false
    }
  }

  return {
    showopeningBalanceModal,
    showclosingBalanceModal,
    openingBalance,
    formattedOpeningBalance,
    CashClosed,
    POSClosed,
    TransferClosed,
    PettyExpClosed,
    ExpDesc,
    formattedCashClosed,
    formattedPosClosed,
    formattedTransferClosed,
    formattedPettyExpClosed,
    sessionTotalCash,
    sessionTotalPOS,
    sessionTotalTransfer,
    displaySessionTotal,
    resetShiftDialogs,
    checkOpenShift,
    saveOpeningBalance,
    closingBalanceModal,
    closeclosingBalanceModal,
    saveClosingBalance,
  }
})

// The shift dialogs' state and rules: the opening balance when the user has no open shift,
// and the close with the counted amounts beside the booked totals. Saving either end is
// flows/shift.ts.
import { defineStore } from 'pinia'
import { computed, ref, type Ref } from 'vue'
import { formattedNumberField } from '@/services/amountField'
import { useAuthStore } from '@/stores/auth'
import { useCurrencyStore } from '@/stores/currency'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import { logError } from '@/utils/log'
import { AMOUNT_TOO_LARGE, aboveMoneyCeiling } from '@/utils/money'
import { readDecimal, type NumberFieldValue } from '@/utils/numberText'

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
    return { store: auth.getStoreD, user: auth.getUser }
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

  /** The opening entry as the record takes it: text trimmed, a number as it is. */
  function openingEntry(): NumberFieldValue | string {
    const entry = openingBalance.value
    return typeof entry === 'string' ? entry.trim() : entry
  }

  /** Why the opening entry cannot open a shift, or null. */
  function openingEntryProblem(): string | null {
    if (!isValidOpeningEntry(openingBalance.value)) return 'Invalid Opening Balance...'
    if (aboveMoneyCeiling(openingEntry())) return AMOUNT_TOO_LARGE
    return null
  }

  /** The shift is open: the opening dialog closes and its entry empties. */
  function openingSaved(): void {
    showopeningBalanceModal.value = false
    openingBalance.value = ''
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
      logError('Error loading payment session summary:', error)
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

  /** The first counted amount that cannot close the shift, as the toast's text, or null. */
  function closingAmountsProblem(): string | null {
    const amounts: Array<[NumberFieldValue, string]> = [
      [CashClosed.value, 'Cash'],
      [POSClosed.value, 'POS'],
      [TransferClosed.value, 'Transfer'],
      [PettyExpClosed.value, 'PettyCash'],
    ]
    for (const [value, label] of amounts) {
      if (!isValidClosingAmount(value)) return `Invalid ${label} Amount Entered!`
      if (aboveMoneyCeiling(value)) return AMOUNT_TOO_LARGE
    }
    return null
  }

  /** Cash, POS and transfer counted, together (an empty entry counts 0). */
  function tenderedTotal(): number {
    return [CashClosed.value, POSClosed.value, TransferClosed.value].reduce<number>(
      (sum, v) => sum + (typeof v === 'number' ? v : 0),
      0,
    )
  }

  /** The counted amounts as the closed shift's record takes them. */
  function closingAmounts() {
    return {
      cash: CashClosed.value,
      pos: POSClosed.value,
      transfer: TransferClosed.value,
      pettyExp: PettyExpClosed.value,
      expDesc: ExpDesc.value,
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
    openingEntry,
    openingEntryProblem,
    openingSaved,
    closingBalanceModal,
    closeclosingBalanceModal,
    closingAmountsProblem,
    tenderedTotal,
    closingAmounts,
  }
})

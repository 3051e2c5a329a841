// The payment dialog's state: its tabs, the tender and discount, the chosen credit
// customer with the limit rule, and the one-confirmation-at-a-time guard that the
// checkout flow holds while it saves a sale.
import { defineStore, storeToRefs } from 'pinia'
import { computed, ref, shallowRef, watch } from 'vue'
import type { InvoiceRecord } from '@/records/sale'
import type { RecordId } from '@/records/till'
import { formattedNumberField } from '@/services/amountField'
import { Notifier } from '@/services/notifier'
import { TOASTS } from '@/services/toastTexts'
import { useAuthStore } from '@/stores/auth'
import { useCartStore } from '@/stores/cart'
import { useLoaderStore } from '@/stores/loader'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { createTender, useTenderStore } from '@/stores/tender'
import { logError } from '@/utils/log'
import { AMOUNT_TOO_LARGE, Decimal, aboveMoneyCeiling, dec } from '@/utils/money'
import { formatNumberText, parseNumberText, type NumberFieldValue } from '@/utils/numberText'

// The payment's rules as pure functions: the checks before a sale is saved, the
// credit-limit rule and its utilisation bar, and which customer choice counts. Every
// amount is read exactly (an empty or unreadable field counts 0), so 200.2 + 799.7 is
// 999.9 and never 999.9000000000001.

export const CHECK_TEXTS = Object.freeze({
  emptyCart: TOASTS.cartEmptyCapital,
  invalidAmount: 'Invalid Amount, Cannot process payment',
  posTransferOver: 'Invalid POS or Transfer Amount Entered...',
  lessThanDue: 'Amount Recieved Less Than Total Due...',
  noQuantity: 'Invalid Quantity on Cart, Cannot process payment',
  tooLarge: AMOUNT_TOO_LARGE,
})

interface PaymentCheckInput {
  /** Number of cart lines. */
  lines: number
  /** The lines' quantities; a sale carries none that is not above 0. */
  quantities?: readonly unknown[]
  totalDue: unknown
  cash: unknown
  pos: unknown
  transfer: unknown
  credit: unknown
  isCustomer: boolean
  maxLimit: boolean
}

/** The amounts of a sale, exact; each empty or unreadable one 0. */
export function receivedAmounts(p: Pick<PaymentCheckInput, 'cash' | 'pos' | 'transfer' | 'credit'>) {
  const cash = dec(p.cash)
  const pos = dec(p.pos)
  const transfer = dec(p.transfer)
  const credit = dec(p.credit)
  return { cash, pos, transfer, credit, total: Decimal.sum([cash, pos, transfer, credit]) }
}

/**
 * The first check a payment fails, as the toast's text, or null when it may be saved.
 * An empty cart is never a sale.
 */
export function paymentRefusal(p: PaymentCheckInput): string | null {
  if (!(p.lines > 0)) return CHECK_TEXTS.emptyCart
  if (p.quantities?.some((q) => !dec(q).gt(0))) return CHECK_TEXTS.noQuantity
  const due = dec(p.totalDue)
  const r = receivedAmounts(p)
  if ([due, r.cash, r.pos, r.transfer, r.credit, r.total].some(aboveMoneyCeiling)) return CHECK_TEXTS.tooLarge
  if ((r.total.lt(due) && !p.isCustomer) || (p.isCustomer && p.maxLimit)) return CHECK_TEXTS.invalidAmount
  if (r.pos.plus(r.transfer).gt(due)) return CHECK_TEXTS.posTransferOver
  if (r.total.lt(due)) return CHECK_TEXTS.lessThanDue
  return null
}

/** Change to give: received less due when more was received, else 0. */
export function changeOf(totalDue: unknown, received: unknown): number {
  const due = dec(totalDue)
  const rcv = dec(received)
  return rcv.gt(due) ? rcv.minus(due).toNumber() : 0
}

/**
 * Whether a customer selection names a customer: not empty, not 0 and not "0", whatever
 * the id's type (ids arrive as numbers or as text).
 */
export function isChosenCustomer(id: unknown): boolean {
  if (id === null || id === undefined || typeof id === 'boolean') return false
  const text = String(id).trim()
  if (text === '' || text === '0') return false
  if (typeof id === 'number') return Number.isFinite(id) && id !== 0
  return true
}

/**
 * The limit rule: the customer may take `due` on account when the balance after it is
 * still at least the credit limit (a limit of -50,000 lets a balance of 0 owe 50,000).
 */
export function withinCreditLimit(balance: unknown, due: unknown, limit: unknown): boolean {
  return dec(balance).minus(dec(due)).gte(dec(limit))
}

// A signed amount of a display text: a leading "-" is the sign, the rest read as the
// entry fields read numbers.
function signedReading(value: unknown): number {
  if (typeof value === 'number') return value
  const text = String(value ?? '').trim()
  const negative = text.startsWith('-')
  const n = parseNumberText(negative ? text.slice(1) : text)
  if (n === '') return Number.NaN
  return negative ? -n : n
}

/** How much of the credit limit the balance uses, in percent (0 when there is no limit). */
export function creditUtilPercent(limit: unknown, balance: unknown): number {
  const L = signedReading(limit)
  const B = signedReading(balance)
  if (L === 0 || !Number.isFinite(L) || !Number.isFinite(B)) return 0
  const used = L < 0 ? Math.max(0, -B) : Math.max(0, B)
  return dec(used).times(dec(100)).toNumber() / Math.abs(L)
}

/** The bar's mark: "near" from 80 to below 100 percent, "over" from 100. */
export function utilisationLevel(percent: number): '' | 'near' | 'over' {
  if (percent >= 100) return 'over'
  if (percent >= 80) return 'near'
  return ''
}

type PaymentTab = 'single' | 'multiple' | 'credit'
type SingleMethod = 'cash' | 'pos' | 'transfer'

/** What the toast says when a sale could not be written to the upload queue. */
export const QUEUE_WRITE_FAILED = 'The sale could not be saved. Nothing was charged; please try again.'

export const usePaymentStore = defineStore('payment', () => {
  const cart = useCartStore()
  const lists = useTenderStore()
  const tender = createTender<NumberFieldValue>(0)
  const showPaymentModal = ref(false)
  const singlePaymentActive = ref(false)
  const multiplePaymentActive = ref(false)
  const creditActive = ref(false)
  const cashRcv = tender.cash
  const posRcv = tender.pos
  const transferRcv = tender.transfer
  const creditRcv = ref<NumberFieldValue>(0)
  const discount = ref<NumberFieldValue>(0)
  const posBank = tender.posBank
  const transferBank = tender.transferBank
  const posDesc = tender.posDesc
  const transferDesc = tender.transferDesc
  const selectedCustomer = ref<RecordId | null>(0)
  const isCustomer = ref(false)
  const maxLimit = ref(false)
  const cusLimit = ref<number>(0)
  const cusBalance = ref<number>(0)
  const cusDesc = ref('')
  const { customersLoaded, POSBanks, TransferBanks } = storeToRefs(lists)
  /** A confirmation is being saved; further confirmations are ignored meanwhile. */
  const processing = ref(false)
  /** A credit sale posted without an answer, kept to be sent again unchanged. */
  const pendingCredit = shallowRef<{ content: string; record: InvoiceRecord } | null>(null)

  const formattedCashRcv = tender.formattedCash
  const formattedPosRcv = tender.formattedPos
  const formattedTransferRcv = tender.formattedTransfer
  const formattedDiscount = formattedNumberField(discount)
  const formattedCusLimit = computed(() => formatNumberText(cusLimit.value))
  const formattedCusBalance = computed(() => formatNumberText(cusBalance.value))

  const creditUtilShare = computed(() => creditUtilPercent(cusLimit.value, cusBalance.value))
  const creditUtilLevel = computed(() => utilisationLevel(creditUtilShare.value))

  // The cart's totals are worked out with what this dialog has received.
  cart.takeTenderAmounts(() => ({
    discount: discount.value,
    received: { cash: cashRcv.value, pos: posRcv.value, transfer: transferRcv.value, credit: creditRcv.value },
  }))

  /** Every amount, bank, note and the chosen customer's figures back to empty. */
  function clearAmountsAndBanks(): void {
    tender.clear()
    creditRcv.value = 0
    cusLimit.value = 0
    cusBalance.value = 0
    cusDesc.value = ''
  }

  function resetPaymentFields(): void {
    clearAmountsAndBanks()
    selectedCustomer.value = '0'
    discount.value = 0
    isCustomer.value = false
  }

  function setTab(tab: PaymentTab | null): void {
    singlePaymentActive.value = tab === 'single'
    multiplePaymentActive.value = tab === 'multiple'
    creditActive.value = tab === 'credit'
  }

  // While a credit customer within the limit is chosen, the whole amount due goes on account.
  watch([discount, cashRcv, posRcv, transferRcv, creditRcv], () => {
    if (!isCustomer.value || maxLimit.value) return
    const due = cart.totalDue
    if (creditRcv.value !== due) creditRcv.value = due
  })

  /** The cached banks; a store with one bank of a kind has it chosen. */
  async function loadSavedBanks(): Promise<void> {
    await lists.loadSavedBanks()
    if (POSBanks.value.length === 1) posBank.value = POSBanks.value[0].id as RecordId
    if (TransferBanks.value.length === 1) transferBank.value = TransferBanks.value[0].id as RecordId
  }

  function loadSavedCustomers(): Promise<void> {
    return lists.loadSavedCustomers()
  }

  /** The connectivity flag after a fresh check. */
  async function refreshOnline(): Promise<boolean> {
    const online = useOnlineStatusStore()
    online.initializeOnlineStatus()
    await online.checkOnlineStatus()
    return online.online
  }

  async function openPaymentModal(): Promise<void> {
    // Alt+P while a confirmation is being saved would reset what is being saved.
    if (processing.value) return
    resetPaymentFields()
    if (cart.cart.length === 0) {
      Notifier.error(TOASTS.cartEmptyCapital, 5)
      return
    }
    const asked = screen
    await loadSavedBanks()
    const mode = useAuthStore().getStoreD?.settings?.PMode || 'M'
    if (mode === 'S') setTab('single')
    else if (mode === 'M') setTab('multiple')
    else if (mode === 'C') {
      if (await refreshOnline()) {
        try {
          await useOfflineSyncStore().loadStoreCustomers()
        } catch (error) {
          // The customers cannot be had: a credit dialog without them would refuse every sale.
          logError('Error loading customers:', error)
          return
        }
        await loadSavedCustomers()
        setTab('credit')
      } else {
        Notifier.error(TOASTS.noInternetForCredit, 5)
        setTab('multiple')
      }
    } else setTab(null)
    if (asked !== screen) return
    isCustomer.value = false
    showPaymentModal.value = true
  }

  function closePaymentModal(): void {
    resetPaymentFields()
    showPaymentModal.value = false
  }

  // Bumped for every new sales screen: an opening started for an earlier screen opens nothing.
  let screen = 0

  /** The dialog closed, no tab chosen and every entry empty, as a new screen (a new user) starts. */
  function resetPaymentDialog(): void {
    screen++
    closePaymentModal()
    setTab(null)
    maxLimit.value = false
  }

  async function PayView(mode: PaymentTab): Promise<void> {
    if (processing.value) return
    resetPaymentFields()
    if (mode === 'single' || mode === 'multiple') {
      setTab(mode)
      isCustomer.value = false
      return
    }
    if (mode !== 'credit') return
    const loader = useLoaderStore()
    loader.showLoader()
    if (!(await refreshOnline())) {
      loader.hideLoader()
      Notifier.error(TOASTS.noInternet, 5)
      setTab('multiple')
      return
    }
    try {
      await useOfflineSyncStore().loadStoreCustomers()
      await loadSavedBanks()
      await loadSavedCustomers()
      setTab('credit')
    } catch (error) {
      logError('Error loading customers:', error)
      Notifier.error(TOASTS.requiredDataNotLoaded, 5)
    } finally {
      loader.hideLoader()
    }
  }

  function selectSinglePaymentMethod(method: SingleMethod): void {
    if (!singlePaymentActive.value) return
    const due = cart.totalDue
    cashRcv.value = 0
    posRcv.value = 0
    transferRcv.value = 0
    if (method === 'cash') {
      posBank.value = ''
      posDesc.value = ''
      transferBank.value = ''
      transferDesc.value = ''
      cashRcv.value = due
    } else if (method === 'pos') {
      transferBank.value = ''
      transferDesc.value = ''
      posRcv.value = due
    } else if (method === 'transfer') {
      posBank.value = ''
      posDesc.value = ''
      transferRcv.value = due
    }
  }

  function selectPosBank(id: RecordId): void {
    if (isCustomer.value) return
    posBank.value = id
    if (singlePaymentActive.value) selectSinglePaymentMethod('pos')
  }

  function selectTransferBank(id: RecordId): void {
    if (isCustomer.value) return
    transferBank.value = id
    if (singlePaymentActive.value) selectSinglePaymentMethod('transfer')
  }

  /** A customer chosen (or the choice cleared) in the credit tab, with the limit rule. */
  function whichCustomer(id?: RecordId | null): void {
    clearAmountsAndBanks()
    const chosen = isChosenCustomer(id)
    const customer = chosen
      ? (customersLoaded.value ?? []).find((c) => c != null && String(c.id) === String(id))
      : undefined
    selectedCustomer.value = chosen ? (id as RecordId) : '0'
    if (!customer) {
      isCustomer.value = false
      maxLimit.value = true
      if (chosen) Notifier.error(TOASTS.creditLimitReached, 5)
      return
    }
    const limit = dec(customer.creditLimit).toNumber()
    const balance = dec(customer.balance).toNumber()
    cusLimit.value = limit
    cusBalance.value = balance
    const due = cart.totalDue
    if (withinCreditLimit(balance, due, limit)) {
      isCustomer.value = true
      maxLimit.value = false
      creditRcv.value = due
    } else {
      isCustomer.value = false
      maxLimit.value = true
      Notifier.error(TOASTS.creditLimitReached, 5)
    }
  }

    return {
    showPaymentModal,
    singlePaymentActive,
    multiplePaymentActive,
    creditActive,
    cashRcv,
    posRcv,
    transferRcv,
    creditRcv,
    discount,
    posBank,
    transferBank,
    posDesc,
    transferDesc,
    selectedCustomer,
    isCustomer,
    maxLimit,
    cusLimit,
    cusBalance,
    cusDesc,
    customersLoaded,
    POSBanks,
    TransferBanks,
    processing,
    formattedCashRcv,
    formattedPosRcv,
    formattedTransferRcv,
    formattedDiscount,
    formattedCusLimit,
    formattedCusBalance,
    creditUtilPercent: creditUtilShare,
    creditUtilLevel,
    pendingCredit,
    searchCustomers: lists.searchCustomers,
    resetPaymentFields,
    openPaymentModal,
    closePaymentModal,
    resetPaymentDialog,
    PayView,
    selectSinglePaymentMethod,
    selectPosBank,
    selectTransferBank,
    whichCustomer,
    loadSavedBanks,
    loadSavedCustomers,
  }
})

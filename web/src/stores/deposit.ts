// The customer-deposit dialog: a customer pays money into their account by cash, card
// terminal or bank transfer. The deposit goes to the back end at once (never queued), and
// the receipt prints the new balance that the back end answers. A deposit whose outcome
// is unknown is kept until an answer settles it; the customer's next deposit asks the
// cashier whether it is that one sent again or a new one.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { buildDepositBreakdown, buildDepositRecord, type DepositRecord } from '@/records/sale'
import type { RecordId } from '@/records/till'
import { api, buildApiUrl } from '@/services/api'
import { chooseBetween } from '@/services/dialogs'
import { errorText } from '@/services/errors'
import { Notifier } from '@/services/notifier'
import { printDepositReceipt } from '@/services/receiptPrinter'
import { useAuthStore } from '@/stores/auth'
import { useCurrencyStore } from '@/stores/currency'
import { useLoaderStore } from '@/stores/loader'
import { useOfflineSyncStore, type CustomerRecord } from '@/stores/offlineSync'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { printEnvironment } from '@/stores/printEnvironment'
import { createTender, useTenderStore } from '@/stores/tender'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import { Decimal, dec } from '@/utils/money'
import type { NumberFieldValue } from '@/utils/numberText'
import { generateTimestamp } from '@/utils/timeId'
// Posted to the same endpoint as sales, which answers a repeated id with the first answer.
import { nextSaleId } from './payment/saleIds'
import {
  keepUnconfirmedDeposit,
  settleUnconfirmedDeposit,
  unconfirmedDepositIds,
  unconfirmedDepositsOf,
} from './deposit/unconfirmed'

const TOAST_SECONDS = 5
/** Long enough to be read out to the customer. */
const UNCONFIRMED_SECONDS = 10

// What the cashier sees of a deposit whose outcome is unknown, and the question it raises.
const NOT_CONFIRMED = "Deposit not confirmed: the till asks about it at this customer's next deposit."
const SAME_OR_NEW_TITLE = 'Unconfirmed Deposit'
const unconfirmedLine = (amount: string, sentAt: string) =>
  `A deposit of ${amount} for this customer, sent at ${sentAt}, was never confirmed.`
const SAME_OR_NEW_QUESTION = 'Is this that deposit sent again, or a new deposit?'
const SEND_AGAIN = 'Send It Again'
const NEW_DEPOSIT = 'New Deposit'

type AmountField = NumberFieldValue | string

const isEmpty = (v: unknown) => v === '' || v === null || v === undefined

/** An amount field holds something that is not a number, or a negative number. */
function invalidAmount(v: AmountField): boolean {
  if (isEmpty(v)) return false
  const n = typeof v === 'number' ? v : Number(v)
  return !Number.isFinite(n) || n < 0
}

/** The amount as a number: empty or unreadable counts 0. */
function amountOf(v: AmountField): number {
  return invalidAmount(v) ? 0 : dec(v).toNumber()
}

const sameId = (a: unknown, b: unknown) =>
  a !== null && a !== undefined && a !== '' && b !== null && b !== undefined && String(a) === String(b)

/**
 * What became of a posted deposit: done (with the new balance), refused by the back end
 * (nothing was deposited), or unknown (no answer, a time-out, a server error, an
 * acceptance without the new balance): the back end may hold it.
 */
type DepositOutcome =
  | { kind: 'done'; balance: number }
  | { kind: 'refused'; reason: string }
  | { kind: 'unknown'; reason: string }

function outcomeOfAnswer(answer: unknown): DepositOutcome {
  const a = answer as { message?: unknown; body?: { message?: unknown } } | null
  if (!a || typeof a !== 'object') return { kind: 'unknown', reason: 'the back end sent no answer' }
  if (a.message !== 'Successful') {
    const why = typeof a.body?.message === 'string' && a.body.message !== '' ? a.body.message : a.message
    return { kind: 'refused', reason: typeof why === 'string' && why !== '' ? why : 'the back end refused it' }
  }
  const balance = newBalanceOf(answer)
  if (balance === null) return { kind: 'unknown', reason: 'the back end sent no new balance' }
  return { kind: 'done', balance }
}

function outcomeOfFailure(error: unknown): DepositOutcome {
  const status = (error as { response?: { status?: unknown } } | null)?.response?.status
  // An answer below 500 is the back end turning the deposit away; a server error, a
  // time-out or no answer at all leaves open whether it was stored.
  if (typeof status === 'number' && status < 500) return { kind: 'refused', reason: errorText(error, 'the back end refused it') }
  if (typeof status === 'number') return { kind: 'unknown', reason: errorText(error, 'the back end failed') }
  return { kind: 'unknown', reason: 'the back end did not answer' }
}

/** The customer's new balance from the answer, when it is a number (or numeric text). */
function newBalanceOf(answer: unknown): number | null {
  const balance = (answer as { body?: { data?: { balance?: unknown } } } | null)?.body?.data?.balance
  if (typeof balance === 'number') return Number.isFinite(balance) ? balance : null
  if (typeof balance === 'string' && balance.trim() !== '') {
    const n = Number(balance)
    return Number.isFinite(n) ? n : null
  }
  return null
}

export const useDepositStore = defineStore('deposit', () => {
  const lists = useTenderStore()
  const tender = createTender<AmountField>('')
  const showDepositModal = ref(false)
  const depositCusID = ref<RecordId | '' | null>('')
  const depositCashRcv = tender.cash
  const depositPosRcv = tender.pos
  const depositPosBank = tender.posBank
  const depositPosDesc = tender.posDesc
  const depositTransferRcv = tender.transfer
  const depositTransferBank = tender.transferBank
  const depositTransferDesc = tender.transferDesc
  const depositCusBalance = ref<number | ''>('')
  /** A deposit is being checked, posted or answered: a second press waits for nothing. */
  const isDepositing = ref(false)
  // Bumped for every new sales screen: an opening started for an earlier screen opens nothing.
  let screen = 0

  const depositTotalRcv = computed(() =>
    Decimal.sum([amountOf(depositCashRcv.value), amountOf(depositPosRcv.value), amountOf(depositTransferRcv.value)]).toNumber(),
  )
  const depositNewBalance = computed(() => dec(depositCusBalance.value).plus(depositTotalRcv.value).toNumber())

  const formattedDepositCashRcv = tender.formattedCash
  const formattedDepositPosRcv = tender.formattedPos
  const formattedDepositTransferRcv = tender.formattedTransfer

  const customersLoaded = computed<CustomerRecord[]>(() => {
    const list = lists.customersLoaded as CustomerRecord[] | null | undefined
    return Array.isArray(list) ? list : []
  })
  const POSBanks = computed(() => lists.POSBanks)
  const TransferBanks = computed(() => lists.TransferBanks)

  function clearFields(): void {
    tender.clear()
    depositCusID.value = ''
    depositCusBalance.value = ''
  }

  /** Alt+D and the menu's "Customer Deposit": online only. */
  async function depositModal(): Promise<void> {
    const status = useOnlineStatusStore()
    status.initializeOnlineStatus()
    if (!status.online) {
      Notifier.error('No internet, operation requires Internet!', TOAST_SECONDS)
      return
    }
    const loader = useLoaderStore()
    const asked = screen
    try {
      loader.showLoader()
      clearFields()
      await useOfflineSyncStore().loadStoreCustomers()
      await lists.loadSavedBanks()
      await lists.loadSavedCustomers()
      loader.hideLoader()
      if (asked === screen) showDepositModal.value = true
    } catch (error) {
      console.error('Error preparing deposit modal:', error)
      Notifier.error('Error loading required data', TOAST_SECONDS)
    } finally {
      loader.hideLoader()
    }
  }

  function closedepositModal(): void {
    showDepositModal.value = false
  }

  /** The dialog closed and its fields empty, as a new screen (a new user) starts. */
  function resetDepositDialog(): void {
    screen++
    showDepositModal.value = false
    clearFields()
  }

  /** The customer chosen in the dialog; nothing clears the amounts and banks with it. */
  function depositWhichCustomer(id?: RecordId | null): void {
    if (id !== undefined && id !== null && id !== '') {
      depositCusID.value = id
      const customer = customersLoaded.value.find((c) => sameId(c.id, id))
      depositCusBalance.value = dec(customer?.balance).toNumber()
      return
    }
    tender.clear()
    depositCusID.value = ''
    depositCashRcv.value = 0
    depositPosRcv.value = 0
    depositTransferRcv.value = 0
    depositCusBalance.value = 0
  }

  /** The first failing check's message, or null. */
  function checkFields(): string | null {
    if (invalidAmount(depositCashRcv.value)) return 'Invalid Cash Amount Entered!'
    if (invalidAmount(depositPosRcv.value)) return 'Invalid POS Amount Entered!'
    if (isEmpty(depositPosBank.value) && amountOf(depositPosRcv.value) > 0) return 'Select a Valid POS Account!'
    if (invalidAmount(depositTransferRcv.value)) return 'Invalid Transfer Amount Entered!'
    if (isEmpty(depositTransferBank.value) && amountOf(depositTransferRcv.value) > 0) return 'Select a Valid Transfer Account!'
    return null
  }

  function failed(reason: string): void {
    Notifier.error(`Deposit failed: ${reason}. Nothing was deposited.`, TOAST_SECONDS)
  }

  /**
   * The unconfirmed deposit that the cashier says this one is (to go again as first
   * built, under its uniqueID), 'new' for a new deposit, or null when the question was
   * closed. Asked for each of the customer's unconfirmed deposits, the latest first.
   */
  async function sameOrNew(held: DepositRecord[]): Promise<DepositRecord | 'new' | null> {
    const { formatCurrency } = useCurrencyStore()
    for (const record of held) {
      const lines = [unconfirmedLine(formatCurrency(record.totalRcv), record.invTimeStamp), SAME_OR_NEW_QUESTION]
      const answer = await chooseBetween(SAME_OR_NEW_TITLE, lines, SEND_AGAIN, NEW_DEPOSIT)
      if (answer === null) return null
      if (answer === 'first') return record
    }
    return 'new'
  }

  /** A fresh uniqueID, none of an unconfirmed deposit's: the back end would take it for that one. */
  async function newDepositId(): Promise<string> {
    const taken = await unconfirmedDepositIds()
    let id = await nextSaleId()
    while (taken.has(id)) id = await nextSaleId()
    return id
  }

  /** A new deposit of what the dialog holds, built as the back end takes it. */
  async function newDeposit(customer: CustomerRecord, tillSessionID: string): Promise<DepositRecord> {
    const auth = useAuthStore()
    const uniqueID = await newDepositId()
    const payment = buildDepositBreakdown({
      cash: amountOf(depositCashRcv.value),
      posAmount: amountOf(depositPosRcv.value),
      posBankID: depositPosBank.value,
      posRefID: depositPosDesc.value.trim(),
      transferAmount: amountOf(depositTransferRcv.value),
      transferBankID: depositTransferBank.value,
      transferRefID: depositTransferDesc.value.trim(),
      customerID: customer.id,
    })
    return buildDepositRecord({
      storeID: auth.getStoreD?.id as RecordId,
      userID: auth.getUser?.id as RecordId,
      userD: String(auth.getUser?.name ?? ''),
      customer: { id: customer.id, name: customer.name, balance: customer.balance },
      uniqueID,
      tillSessionID,
      payment,
      invTimeStamp: generateTimestamp(),
    })
  }

  async function postDeposit(record: DepositRecord): Promise<DepositOutcome> {
    try {
      return outcomeOfAnswer((await api.post(buildApiUrl('invoices/syncOfflineInvoices'), record)).data)
    } catch (error) {
      console.error('Error processing deposit:', error)
      return outcomeOfFailure(error)
    }
  }

  /** Keeps the deposit while its outcome is unknown; any definite answer settles it. */
  async function recordOutcome(record: DepositRecord, outcome: DepositOutcome): Promise<void> {
    try {
      if (outcome.kind === 'unknown') await keepUnconfirmedDeposit(record)
      else await settleUnconfirmedDeposit(record)
    } catch (error) {
      console.error('Error saving unconfirmed deposit:', error)
    }
  }

  async function offerReceipt(record: DepositRecord, balance: number): Promise<void> {
    const store = useAuthStore().getStoreD
    if (store?.settings?.AutoPrint === 'Y') {
      await printDepositReceipt(record, balance, printEnvironment())
      return
    }
    const choice = (await useOfflineSyncStore().swalSuccess('Deposited!', 'Print', true, 'Print')) as
      | { isConfirmed?: boolean }
      | undefined
    if (choice?.isConfirmed) await printDepositReceipt(record, balance, printEnvironment())
  }

  /** "Process Deposit" and Enter in the dialog: checks, posts once, prints the new balance. */
  async function deposit(): Promise<void> {
    if (isDepositing.value) return
    if (depositTotalRcv.value < 1) return
    const problem = checkFields()
    if (problem) {
      Notifier.error(problem, TOAST_SECONDS)
      return
    }
    isDepositing.value = true
    const loader = useLoaderStore()
    try {
      const customer = customersLoaded.value.find((c) => sameId(c.id, depositCusID.value))
      if (!customer) {
        console.error('Deposit stopped: no customer chosen')
        return
      }
      loader.showLoader()
      const { getStoreD: store, getUser: user } = useAuthStore()
      const shift = await useTillPaymentSummaryStore().findOpenShift(store?.id as RecordId, user?.id as RecordId)
      if (!shift) {
        loader.hideLoader()
        console.error('Deposit stopped: no open shift for this store and user')
        return
      }
      const held = await unconfirmedDepositsOf(store?.id as RecordId, customer.id)
      loader.hideLoader()
      const chosen = held.length > 0 ? await sameOrNew(held) : 'new'
      // The question closed: nothing is sent, and the dialog keeps what was entered.
      if (chosen === null) return
      loader.showLoader()
      const record = chosen === 'new' ? await newDeposit(customer, String(shift.uniqueID)) : chosen
      showDepositModal.value = false

      const outcome = await postDeposit(record)
      await recordOutcome(record, outcome)
      loader.hideLoader()
      if (outcome.kind === 'unknown') {
        console.error('Deposit not confirmed:', outcome.reason)
        Notifier.error(NOT_CONFIRMED, UNCONFIRMED_SECONDS)
        return
      }
      if (outcome.kind === 'refused') {
        console.error('Deposit not accepted:', outcome.reason)
        failed(outcome.reason)
        return
      }
      // The deposit is booked: the guard is released before the receipt is offered.
      isDepositing.value = false
      await offerReceipt(record, outcome.balance)
    } catch (error) {
      loader.hideLoader()
      console.error('Error processing deposit:', error)
    } finally {
      isDepositing.value = false
    }
  }

  return {
    showDepositModal,
    depositCusID,
    depositCashRcv,
    depositPosRcv,
    depositPosBank,
    depositPosDesc,
    depositTransferRcv,
    depositTransferBank,
    depositTransferDesc,
    depositCusBalance,
    depositTotalRcv,
    depositNewBalance,
    formattedDepositCashRcv,
    formattedDepositPosRcv,
    formattedDepositTransferRcv,
    customersLoaded,
    POSBanks,
    TransferBanks,
    isDepositing,
    depositModal,
    closedepositModal,
    resetDepositDialog,
    depositWhichCustomer,
    deposit,
  }
})

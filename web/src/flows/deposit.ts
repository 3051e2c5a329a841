// A customer deposit from the dialog's opening to the printed receipt: open (online only),
// check, post once, settle or keep the outcome, print the new balance the back end answers.
// The deposit goes to the back end at once (never queued). A deposit whose outcome is
// unknown is kept until an answer settles it; the customer's next deposit asks the cashier
// whether it is that one sent again or a new one.
import { buildDepositRecord, type DepositRecord } from '@/records/sale'
import type { RecordId } from '@/records/till'
import { api, buildApiUrl } from '@/services/api'
import { chooseBetween } from '@/services/dialogs'
import { errorText } from '@/services/errors'
import { Notifier } from '@/services/notifier'
import { TOASTS, failedToast } from '@/services/toastTexts'
import { printDepositReceipt } from '@/services/receiptPrinter'
// Posted to the same endpoint as sales, which answers a repeated id with the first answer.
import { nextSaleId } from '@/services/saleIds'
import { useAuthStore } from '@/stores/auth'
import { useCurrencyStore } from '@/stores/currency'
import { useDepositStore } from '@/stores/deposit'
import {
  keepUnconfirmedDeposit,
  settleUnconfirmedDeposit,
  unconfirmedDepositIds,
  unconfirmedDepositsOf,
} from '@/stores/deposit/unconfirmed'
import { useLoaderStore } from '@/stores/loader'
import { useOfflineSyncStore, type CustomerRecord } from '@/stores/offlineSync'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { printEnvironment } from '@/stores/printEnvironment'
import { useTenderStore } from '@/stores/tender'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import { logError } from '@/utils/log'
import { generateTimestamp } from '@/utils/timeId'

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

/** Alt+D and the menu's "Customer Deposit": online only. */
export async function depositModal(): Promise<void> {
  const status = useOnlineStatusStore()
  status.initializeOnlineStatus()
  if (!status.online) {
    Notifier.error(TOASTS.noInternet, TOAST_SECONDS)
    return
  }
  const deposit = useDepositStore()
  const lists = useTenderStore()
  const loader = useLoaderStore()
  try {
    loader.showLoader()
    const asked = deposit.startOpening()
    await useOfflineSyncStore().loadStoreCustomers()
    await lists.loadSavedBanks()
    await lists.loadSavedCustomers()
    loader.hideLoader()
    deposit.finishOpening(asked)
  } catch (error) {
    logError('Error preparing deposit modal:', error)
    Notifier.error(TOASTS.requiredDataNotLoaded, TOAST_SECONDS)
  } finally {
    loader.hideLoader()
  }
}

function failed(reason: string): void {
  Notifier.error(failedToast.deposit(reason), TOAST_SECONDS)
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
  return buildDepositRecord({
    storeID: auth.getStoreD?.id as RecordId,
    userID: auth.getUser?.id as RecordId,
    userD: String(auth.getUser?.name ?? ''),
    customer: { id: customer.id, name: customer.name, balance: customer.balance },
    uniqueID,
    tillSessionID,
    payment: useDepositStore().depositBreakdown(customer.id),
    invTimeStamp: generateTimestamp(),
  })
}

async function postDeposit(record: DepositRecord): Promise<DepositOutcome> {
  try {
    return outcomeOfAnswer((await api.post(buildApiUrl('invoices/syncOfflineInvoices'), record)).data)
  } catch (error) {
    logError('Error processing deposit:', error)
    return outcomeOfFailure(error)
  }
}

/** Keeps the deposit while its outcome is unknown; any definite answer settles it. */
async function recordOutcome(record: DepositRecord, outcome: DepositOutcome): Promise<void> {
  try {
    if (outcome.kind === 'unknown') await keepUnconfirmedDeposit(record)
    else await settleUnconfirmedDeposit(record)
  } catch (error) {
    logError('Error saving unconfirmed deposit:', error)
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
export async function deposit(): Promise<void> {
  const dialog = useDepositStore()
  if (dialog.isDepositing) return
  if (dialog.depositTotalRcv < 1) return
  const problem = dialog.depositProblem()
  if (problem) {
    Notifier.error(problem, TOAST_SECONDS)
    return
  }
  dialog.isDepositing = true
  const loader = useLoaderStore()
  try {
    const customer = dialog.chosenCustomer()
    if (!customer) {
      logError('Deposit stopped: no customer chosen')
      return
    }
    loader.showLoader()
    const { getStoreD: store, getUser: user } = useAuthStore()
    const shift = await useTillPaymentSummaryStore().findOpenShift(store?.id as RecordId, user?.id as RecordId)
    if (!shift) {
      loader.hideLoader()
      logError('Deposit stopped: no open shift for this store and user')
      return
    }
    const held = await unconfirmedDepositsOf(store?.id as RecordId, customer.id)
    loader.hideLoader()
    const chosen = held.length > 0 ? await sameOrNew(held) : 'new'
    // The question closed: nothing is sent, and the dialog keeps what was entered.
    if (chosen === null) return
    loader.showLoader()
    const record = chosen === 'new' ? await newDeposit(customer, String(shift.uniqueID)) : chosen
    dialog.showDepositModal = false

    const outcome = await postDeposit(record)
    await recordOutcome(record, outcome)
    loader.hideLoader()
    if (outcome.kind === 'unknown') {
      logError('Deposit not confirmed:', outcome.reason)
      Notifier.error(NOT_CONFIRMED, UNCONFIRMED_SECONDS)
      return
    }
    if (outcome.kind === 'refused') {
      logError('Deposit not accepted:', outcome.reason)
      failed(outcome.reason)
      return
    }
    // The deposit is booked: the guard is released before the receipt is offered.
    dialog.isDepositing = false
    await offerReceipt(record, outcome.balance)
  } catch (error) {
    loader.hideLoader()
    logError('Error processing deposit:', error)
  } finally {
    dialog.isDepositing = false
  }
}

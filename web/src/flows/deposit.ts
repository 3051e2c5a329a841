// A customer deposit from the dialog's opening to the printed receipt: open (online only),
// check, keep, post once, print the new balance the back end answers. A deposit is kept on
// the device before it is posted and until the back end has answered it definitely; one
// whose answer never came is sent again by the till itself (offlineSync's kept deposits),
// never entered again by the cashier, and the cashier is told once a later send settles it.
import { buildDepositRecord, type DepositRecord } from '@/records/sale'
import type { RecordId } from '@/records/till'
import { errorAlert, GREEN, messageBox, successAlert, whenNoAlert } from '@/services/dialogs'
import { Notifier } from '@/services/notifier'
import { TOASTS, failedToast } from '@/services/toastTexts'
import { printDepositReceipt } from '@/services/receiptPrinter'
// Posted to the same endpoint as sales, which answers a repeated id with the first answer.
import { nextSaleId } from '@/services/saleIds'
import { useAuthStore } from '@/stores/auth'
import { useCurrencyStore } from '@/stores/currency'
import { useDepositStore } from '@/stores/deposit'
import { useLoaderStore } from '@/stores/loader'
import { useOfflineSyncStore, type CustomerRecord, type DepositOutcome, type SettledDeposit } from '@/stores/offlineSync'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { printEnvironment } from '@/stores/printEnvironment'
import { useTenderStore } from '@/stores/tender'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import { logError, logInfo } from '@/utils/log'
import { generateTimestamp } from '@/utils/timeId'

const TOAST_SECONDS = 5

/** What the cashier reads when a deposit's outcome is unknown: the till has it, the cashier does nothing. */
const DEPOSIT_KEPT_TITLE = 'Deposit Kept'
const DEPOSIT_KEPT = [
  'The back end has not confirmed this deposit.',
  'The till keeps it and sends it again by itself until the back end answers.',
  'Keep the cash and do not take this deposit again.',
]
const NO_RECEIPT = 'The back end sent no new balance, so no receipt can be printed.'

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

/** A fresh uniqueID, none of a kept deposit's: the back end would take it for that one. */
export async function newDepositId(): Promise<string> {
  const taken = await useOfflineSyncStore().keptDepositIds()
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

type Answer = { isConfirmed?: boolean } | undefined

const autoPrints = () => useAuthStore().getStoreD?.settings?.AutoPrint === 'Y'

/**
 * "Deposited!": the receipt at once where the store prints by itself, else on "Print".
 * `about` names the deposit when the cashier is told of it later; without a new balance
 * from the back end there is no receipt to print.
 */
async function offerReceipt(record: DepositRecord, balance: number | null, about?: string): Promise<void> {
  const lines = [about, balance === null ? NO_RECEIPT : undefined].filter((l): l is string => l !== undefined)
  if (balance !== null && autoPrints()) {
    await printDepositReceipt(record, balance, printEnvironment())
    if (lines.length > 0) await successAlert('Deposited!', messageBox(lines, GREEN, true))
    return
  }
  const offer = balance !== null
  const choice = (lines.length === 0
    ? await useOfflineSyncStore().swalSuccess('Deposited!', 'Print', true, 'Print')
    : await successAlert('Deposited!', messageBox(lines, GREEN, true), offer, offer ? 'Print' : undefined)) as Answer
  if (balance !== null && choice?.isConfirmed) await printDepositReceipt(record, balance, printEnvironment())
}

/** The checks before a deposit is built: the dialog's rules, a customer, an open shift. */
async function readyToDeposit(): Promise<{ customer: CustomerRecord; shiftID: string } | null> {
  const dialog = useDepositStore()
  if (dialog.depositTotalRcv < 1) return null
  const problem = dialog.depositProblem()
  if (problem) {
    Notifier.error(problem, TOAST_SECONDS)
    return null
  }
  const customer = dialog.chosenCustomer()
  if (!customer) {
    logError('Deposit stopped: no customer chosen')
    return null
  }
  const { getStoreD: store, getUser: user } = useAuthStore()
  const shift = await useTillPaymentSummaryStore().findOpenShift(store?.id as RecordId, user?.id as RecordId)
  if (!shift) {
    logError('Deposit stopped: no open shift for this store and user')
    return null
  }
  return { customer, shiftID: String(shift.uniqueID) }
}

/** A deposit posted, with what its answer says of it. */
interface SentDeposit {
  record: DepositRecord
  outcome: DepositOutcome
}

/**
 * Builds the deposit and keeps it on the device, then posts it; null (and nothing sent)
 * when it could not be kept, since a deposit sent unkept could be lost to a power cut.
 */
async function keepAndSend(customer: CustomerRecord, shiftID: string): Promise<SentDeposit | null> {
  const sync = useOfflineSyncStore()
  const record = await newDeposit(customer, shiftID)
  try {
    await sync.keepDeposit(record)
  } catch (error) {
    logError('Deposit not sent: it could not be kept on this till:', error)
    failed('the till could not store it')
    return null
  }
  useDepositStore().showDepositModal = false
  return { record, outcome: await sync.sendDeposit(record) }
}

/** "Process Deposit" and Enter in the dialog: checks, keeps, posts once, prints the new balance. */
export async function deposit(): Promise<void> {
  const dialog = useDepositStore()
  if (dialog.isDepositing) return
  dialog.isDepositing = true
  const loader = useLoaderStore()
  let sent: SentDeposit | null = null
  try {
    loader.showLoader()
    const ready = await readyToDeposit()
    if (ready) sent = await keepAndSend(ready.customer, ready.shiftID)
  } catch (error) {
    logError('Error processing deposit:', error)
  } finally {
    loader.hideLoader()
    // The deposit has its answer: the guard is released before anything is shown.
    dialog.isDepositing = false
  }
  if (sent) await tellOutcome(sent.record, sent.outcome)
}

async function tellOutcome(record: DepositRecord, outcome: DepositOutcome): Promise<void> {
  if (outcome.kind === 'unknown') {
    logError(`Deposit ${String(record.uniqueID)} not confirmed, kept to be sent again:`, outcome.reason)
    await useOfflineSyncStore().swalWarning(DEPOSIT_KEPT_TITLE, DEPOSIT_KEPT)
    return
  }
  if (outcome.kind === 'refused') {
    logError('Deposit not accepted:', outcome.reason)
    failed(outcome.reason)
    return
  }
  await offerReceipt(record, outcome.balance)
}

/** Names a kept deposit as the cashier took it: the customer, the amount, the time. */
function describeKept(record: DepositRecord): string {
  const { formatCurrency } = useCurrencyStore()
  return `${String(record.name ?? '')}: ${formatCurrency(record.totalRcv)}, taken at ${String(record.invTimeStamp ?? '')}`
}

async function tellSettled({ record, outcome }: SettledDeposit): Promise<void> {
  if (outcome.kind === 'refused') {
    await errorAlert('Deposit Refused', [
      `The back end refused a kept deposit: ${describeKept(record)}.`,
      `Reason: ${outcome.reason}`,
      'Nothing was deposited.',
    ])
    return
  }
  await offerReceipt(record, outcome.balance, `A kept deposit is on the customer's account: ${describeKept(record)}.`)
}

let telling = false

/**
 * Tells the cashier of every kept deposit that a later send settled, one dialog after
 * another, each once no other alert shows (a dialog opened now would replace it).
 */
export async function tellSettledDeposits(): Promise<void> {
  if (telling) return
  telling = true
  try {
    const sync = useOfflineSyncStore()
    for (let next = sync.takeSettledDeposits(); next.length > 0; next = sync.takeSettledDeposits()) {
      for (const settled of next) {
        await new Promise<void>((resolve) => whenNoAlert(resolve))
        logInfo(`Kept deposit ${String(settled.record.uniqueID)} settled: ${settled.outcome.kind}`)
        await tellSettled(settled)
      }
    }
  } catch (error) {
    logError('Error telling settled deposits:', error)
  } finally {
    telling = false
  }
}

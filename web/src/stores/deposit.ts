// The customer-deposit dialog's state and rules: the customer, the amounts by cash, card
// terminal and bank transfer, the checks before sending, and the breakdown the deposit
// carries. The sequence from opening to the receipt is flows/deposit.ts.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { buildDepositBreakdown, type PaymentBreakdown } from '@/records/sale'
import type { RecordId } from '@/records/till'
import type { CustomerRecord } from '@/stores/offlineSync'
import { createTender, useTenderStore } from '@/stores/tender'
import { Decimal, dec } from '@/utils/money'
import type { NumberFieldValue } from '@/utils/numberText'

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

  /** The dialog's opening begins: its fields empty; the answer names this screen. */
  function startOpening(): number {
    clearFields()
    return screen
  }

  /** The dialog shows, unless a new screen started since the opening `asked` began. */
  function finishOpening(asked: number): void {
    if (asked === screen) showDepositModal.value = true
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
  function depositProblem(): string | null {
    if (invalidAmount(depositCashRcv.value)) return 'Invalid Cash Amount Entered!'
    if (invalidAmount(depositPosRcv.value)) return 'Invalid POS Amount Entered!'
    if (isEmpty(depositPosBank.value) && amountOf(depositPosRcv.value) > 0) return 'Select a Valid POS Account!'
    if (invalidAmount(depositTransferRcv.value)) return 'Invalid Transfer Amount Entered!'
    if (isEmpty(depositTransferBank.value) && amountOf(depositTransferRcv.value) > 0) return 'Select a Valid Transfer Account!'
    return null
  }

  /** The cached customer the dialog names, if any. */
  function chosenCustomer(): CustomerRecord | undefined {
    return customersLoaded.value.find((c) => sameId(c.id, depositCusID.value))
  }

  /** What the dialog holds, as a deposit for `customerID` carries it (empty or unreadable amounts 0). */
  function depositBreakdown(customerID: RecordId): PaymentBreakdown {
    return buildDepositBreakdown({
      cash: amountOf(depositCashRcv.value),
      posAmount: amountOf(depositPosRcv.value),
      posBankID: depositPosBank.value,
      posRefID: depositPosDesc.value.trim(),
      transferAmount: amountOf(depositTransferRcv.value),
      transferBankID: depositTransferBank.value,
      transferRefID: depositTransferDesc.value.trim(),
      customerID,
    })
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
    startOpening,
    finishOpening,
    closedepositModal,
    resetDepositDialog,
    depositWhichCustomer,
    depositProblem,
    chosenCustomer,
    depositBreakdown,
  }
})

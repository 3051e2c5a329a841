// The payment dialog's state: its tabs, the tender and discount, the chosen credit
// customer with the limit rule, and the one-confirmation-at-a-time guard that the
// checkout flow holds while it saves a sale.
import { defineStore, storeToRefs } from 'pinia'
import { computed, ref, shallowRef, watch } from 'vue'
import type { InvoiceRecord } from '@/records/sale'
import type { RecordId } from '@/records/till'
import { Notifier } from '@/services/notifier'
import { useAuthStore } from '@/stores/auth'
import { useCartStore } from '@/stores/cart'
import { useLoaderStore } from '@/stores/loader'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { createTender, useTenderStore } from '@/stores/tender'
import { dec } from '@/utils/money'
import { formattedNumberField } from '@/services/amountField'
import { formatNumberText, type NumberFieldValue } from '@/utils/numberText'
import { creditUtilPercent as utilPercentOf, isChosenCustomer, utilisationLevel, withinCreditLimit } from './payment/checks'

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

  const creditUtilPercent = computed(() => utilPercentOf(cusLimit.value, cusBalance.value))
  const creditUtilLevel = computed(() => utilisationLevel(creditUtilPercent.value))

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
      Notifier.error('Cart is Empty!', 5)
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
          console.error('Error loading customers:', error)
          return
        }
        await loadSavedCustomers()
        setTab('credit')
      } else {
        Notifier.error('No internet, credit mode requires Internet!', 5)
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
      Notifier.error('No internet, operation requires Internet!', 5)
      setTab('multiple')
      return
    }
    try {
      await useOfflineSyncStore().loadStoreCustomers()
      await loadSavedBanks()
      await loadSavedCustomers()
      setTab('credit')
    } catch (error) {
      console.error('Error loading customers:', error)
      Notifier.error('Error loading required data', 5)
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
      if (chosen) Notifier.error('Customer Credit Limit Reached', 5)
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
      Notifier.error('Customer Credit Limit Reached', 5)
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
    creditUtilPercent,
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

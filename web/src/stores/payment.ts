// The payment dialog's state and the sale it completes.
//
// A sale is money and stock, so it reaches the back end exactly once: one confirmation
// runs at a time (held-down Enter, a scanner's trailing Enter and a second click are
// ignored while it runs); a sale whose queue entry could not be written is no sale (the
// dialog and the cart stay, nothing is booked or printed); a sale that was saved always
// finishes, whatever fails after; and a credit sale whose request failed is sent again
// under the same uniqueID, so the back end recognises it.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef, toRaw, watch } from 'vue'
import { alertShown as swalIsOpen } from '@/services/dialogs'
import { buildInvoiceRecord, buildSaleBreakdown, plainCopy, type InvoiceRecord, type PaymentBreakdown } from '@/records/sale'
import type { RecordId } from '@/records/till'
import { api, buildApiUrl, type ApiResponse } from '@/services/api'
import { Notifier } from '@/services/notifier'
import { printPaidInvoice } from '@/services/receiptPrinter'
import { useAuthStore } from '@/stores/auth'
import { useCartStore, type CartLine } from '@/stores/cart'
import { useLoaderStore } from '@/stores/loader'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import type { CustomerRecord, PosBankRecord, TransferBankRecord } from '@/stores/offlineSync'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import { useTillProductsStore } from '@/stores/tillProducts'
import { dec } from '@/utils/money'
import { formatNumberText, formattedNumberField, type NumberFieldValue } from '@/utils/numberText'
import {
  changeOf,
  creditUtilPercent as utilPercentOf,
  indexCustomers,
  isChosenCustomer,
  paymentRefusal,
  receivedAmounts,
  utilisationLevel,
  withinCreditLimit,
} from './payment/checks'
import { showInvoiceProcessed } from './payment/dialogs'
import { nextSaleId } from './payment/saleIds'

export type PaymentTab = 'single' | 'multiple' | 'credit'
export type SingleMethod = 'cash' | 'pos' | 'transfer'

/** What the toast says when a sale could not be written to the upload queue. */
export const QUEUE_WRITE_FAILED = 'The sale could not be saved. Nothing was charged; please try again.'

// The record without what a new attempt would change by itself (its id and time): two
// attempts of one credit sale with the same content are one sale.
function saleContent(record: InvoiceRecord): string {
  return JSON.stringify({ ...record, uniqueID: '', invTimeStamp: '' })
}

export const usePaymentStore = defineStore('payment', () => {
  const showPaymentModal = ref(false)
  const singlePaymentActive = ref(false)
  const multiplePaymentActive = ref(false)
  const creditActive = ref(false)
  const cashRcv = ref<NumberFieldValue>(0)
  const posRcv = ref<NumberFieldValue>(0)
  const transferRcv = ref<NumberFieldValue>(0)
  const creditRcv = ref<NumberFieldValue>(0)
  const discount = ref<NumberFieldValue>(0)
  const posBank = ref<RecordId>('')
  const transferBank = ref<RecordId>('')
  const posDesc = ref('')
  const transferDesc = ref('')
  const selectedCustomer = ref<RecordId | null>(0)
  const isCustomer = ref(false)
  const maxLimit = ref(false)
  const cusLimit = ref<number>(0)
  const cusBalance = ref<number>(0)
  const cusDesc = ref('')
  const customersLoaded = shallowRef<CustomerRecord[] | null>(null)
  const POSBanks = ref<PosBankRecord[]>([])
  const TransferBanks = ref<TransferBankRecord[]>([])
  /** A confirmation is being saved; further confirmations are ignored meanwhile. */
  const processing = ref(false)

  const formattedCashRcv = formattedNumberField(cashRcv)
  const formattedPosRcv = formattedNumberField(posRcv)
  const formattedTransferRcv = formattedNumberField(transferRcv)
  const formattedDiscount = formattedNumberField(discount)
  const formattedCusLimit = computed(() => formatNumberText(cusLimit.value))
  const formattedCusBalance = computed(() => formatNumberText(cusBalance.value))

  const creditUtilPercent = computed(() => utilPercentOf(cusLimit.value, cusBalance.value))
  const creditUtilLevel = computed(() => utilisationLevel(creditUtilPercent.value))

  const customerIndex = computed(() => indexCustomers(customersLoaded.value ?? []))
  /** Customers whose select text contains the query (at most `limit`). */
  function searchCustomers(query: string, limit = 50): CustomerRecord[] {
    return customerIndex.value.search(query, limit)
  }

  // A credit sale posted without an answer, kept to be sent again unchanged.
  let pendingCredit: { content: string; record: InvoiceRecord } | null = null

  /** Every amount, bank, note and the chosen customer's figures back to empty. */
  function clearAmountsAndBanks(): void {
    cashRcv.value = 0
    posRcv.value = 0
    transferRcv.value = 0
    creditRcv.value = 0
    cusLimit.value = 0
    cusBalance.value = 0
    posBank.value = ''
    posDesc.value = ''
    transferBank.value = ''
    transferDesc.value = ''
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
    const due = useCartStore().totalDue
    if (creditRcv.value !== due) creditRcv.value = due
  })

  async function loadSavedBanks(): Promise<void> {
    let pos: PosBankRecord[] = []
    let transfer: TransferBankRecord[] = []
    try {
      const saved = await useOfflineSyncStore().getSavedBanks()
      const usable = <T extends { id?: unknown }>(list: unknown): T[] =>
        (Array.isArray(list) ? list : []).filter((b): b is T => b != null && (b as T).id != null)
      pos = usable<PosBankRecord>(saved?.POSBanks)
      transfer = usable<TransferBankRecord>(saved?.TransferBanks)
    } catch (error) {
      console.error('Error loading saved banks:', error)
    }
    POSBanks.value = pos
    TransferBanks.value = transfer
    if (pos.length === 1) posBank.value = pos[0].id as RecordId
    if (transfer.length === 1) transferBank.value = transfer[0].id as RecordId
  }

  async function loadSavedCustomers(): Promise<void> {
    try {
      const list = await useOfflineSyncStore().getSavedCustomers()
      customersLoaded.value = Array.isArray(list) ? list : []
    } catch (error) {
      console.error('Error loading saved customers:', error)
      customersLoaded.value = []
    }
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
    const cart = useCartStore()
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
    const due = useCartStore().totalDue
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
    const due = useCartStore().totalDue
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

  // ---- completing a sale --------------------------------------------------------------

  /** Queues a paid sale for upload (durably) and cuts its stock; raises when it was not queued. */
  async function queueOfflineInvoice(record: InvoiceRecord): Promise<void> {
    try {
      await useOfflineSyncStore().queueOfflineInvoice(record as never)
    } catch (error) {
      console.error('Error saving invoice data:', error)
      throw error
    }
  }

  /** The cached stock of the sold lines falls; the product grid follows. Never raises. */
  async function subtractCartStock(lines: InvoiceRecord['cart']): Promise<void> {
    try {
      await useOfflineSyncStore().subtractCartStock(lines)
    } catch (error) {
      console.error('Error subtracting quantities from products:', error)
    }
  }

  function refreshProductGrid(): void {
    try {
      const products = useTillProductsStore()
      void products.handleCategoryClick(products.selectedCategory)
    } catch (error) {
      console.error('Error refreshing products:', error)
    }
  }

  function focusSearch(): void {
    try {
      useTillProductsStore().focusSearchInput()
    } catch {
      // the screen is gone
    }
  }

  /** Closes the dialog, empties the cart, and prints at once or on request. */
  function finishSale(record: InvoiceRecord, soldLines?: CartLine[]): void {
    closePaymentModal()
    useCartStore().emptyCart(soldLines)
    const autoPrint = useAuthStore().getStoreD?.settings?.AutoPrint === 'Y'
    if (autoPrint) {
      void printPaidInvoice(record)
      if (dec(record.change).gt(0)) void showInvoiceProcessed(record.change, 'Done').then(() => focusSearch())
      return
    }
    void showInvoiceProcessed(record.change, 'Print').then((answer) => {
      if (answer.isConfirmed) void printPaidInvoice(record)
      focusSearch()
    })
  }

  // Everything after the sale is saved: each step on its own, so that none of them can
  // leave the dialog open for a second save of the same sale. The cashier's screen comes
  // first (dialog closed, cart emptied); the booking into the shift's totals follows, and
  // the close-shift dialog's read of the totals waits for it.
  async function completeSavedSale(
    record: InvoiceRecord,
    breakdown: PaymentBreakdown,
    credit: boolean,
    soldLines: CartLine[],
  ): Promise<void> {
    try {
      finishSale(record, soldLines)
    } catch (error) {
      console.error('Error finishing the sale:', error)
      showPaymentModal.value = false
    }
    try {
      await useTillPaymentSummaryStore().addPaymentToSession(record.tillSessionID, breakdown, record.uniqueID)
    } catch (error) {
      console.error('Error booking the payment:', error)
    }
    if (credit) await subtractCartStock(record.cart)
    refreshProductGrid()
    if (dec(record.invID).gt(0)) {
      try {
        await useOfflineSyncStore().removeUnpaidInvoice(record.invID)
      } catch (error) {
        console.error('Error removing the paid invoice:', error)
      }
      try {
        useTillProductsStore().removeUnpaidInvoiceFromState(record.invID)
      } catch {
        // the screen is gone
      }
      useCartStore().activeInvID = 0
    }
  }

  /** What the cashier confirmed, taken at once so that nothing typed meanwhile changes the sale. */
  function confirmedSale() {
    const cart = useCartStore()
    const chosen = isChosenCustomer(selectedCustomer.value)
    return {
      lines: plainCopy(cart.cart.map((l) => toRaw(l))) as InvoiceRecord['cart'],
      /** The cart's own lines, so that only these leave once the sale is saved. */
      cartLines: [...cart.cart],
      activeInvID: cart.activeInvID,
      totalDue: cart.totalDue,
      VAT: cart.vatAmount,
      serviceCharge: cart.serviceChargeAmount,
      // The discount given: never more than the grand total it came off.
      discount: discount.value === '' ? ('' as const) : cart.discountGiven,
      chosen,
      customer: chosen ? selectedCustomer.value : '0',
      cash: cashRcv.value,
      pos: posRcv.value,
      transfer: transferRcv.value,
      credit: chosen ? creditRcv.value : 0,
      posBank: posBank.value,
      posDesc: String(posDesc.value ?? '').trim(),
      transferBank: transferBank.value,
      transferDesc: String(transferDesc.value ?? '').trim(),
      cusDesc: String(cusDesc.value ?? '').trim(),
      isCustomer: isCustomer.value,
      maxLimit: maxLimit.value,
    }
  }
  type ConfirmedSale = ReturnType<typeof confirmedSale>

  async function buildSale(c: ConfirmedSale): Promise<{ record: InvoiceRecord; breakdown: PaymentBreakdown; credit: boolean } | null> {
    const auth = useAuthStore()
    const store = auth.getStoreD
    const user = auth.getUser
    if (!store || !user) throw new Error('No user is logged in')
    const summary = useTillPaymentSummaryStore()
    const shift = await summary.findOpenShift(store.id, user.id)
    if (!shift) throw new Error('No open shift for this store and user')
    await summary.initializeSession(shift.uniqueID, user.id, store.id)

    const chosen = c.chosen
    const creditAmount = c.credit
    const received = receivedAmounts({ cash: c.cash, pos: c.pos, transfer: c.transfer, credit: creditAmount })
    const change = changeOf(c.totalDue, received.total)
    const breakdown = buildSaleBreakdown({
      cash: c.cash,
      change,
      posAmount: c.pos,
      posBankID: c.posBank,
      posRefID: c.posDesc,
      transferAmount: c.transfer,
      transferBankID: c.transferBank,
      transferRefID: c.transferDesc,
      creditAmount,
      creditCustomerID: c.customer,
      creditDesc: c.cusDesc,
    })
    const credit = chosen && received.credit.gt(0)
    const fields = {
      storeID: store.id,
      userID: user.id,
      userD: String(user.name ?? ''),
      activeInvID: c.activeInvID,
      invStatus: 'processed' as const,
      tillSessionID: String(shift.uniqueID),
      cart: c.lines,
      totalDue: c.totalDue,
      VAT: c.VAT,
      serviceCharge: c.serviceCharge,
      discount: c.discount,
      change,
      totalRcv: received.total.toNumber(),
      payment: breakdown,
    }
    if (credit) {
      // The same credit sale confirmed again after a failed request keeps its id and time.
      const probe = buildInvoiceRecord({ ...fields, uniqueID: '', invTimeStamp: '' })
      if (pendingCredit && pendingCredit.content === saleContent(probe)) {
        return { record: pendingCredit.record, breakdown, credit }
      }
      const record = buildInvoiceRecord({ ...fields, uniqueID: await nextSaleId() })
      pendingCredit = { content: saleContent(record), record }
      return { record, breakdown, credit }
    }
    const record = buildInvoiceRecord({ ...fields, uniqueID: await nextSaleId() })
    return { record, breakdown, credit }
  }

  async function postCreditSale(record: InvoiceRecord): Promise<boolean> {
    const res = await api.post<ApiResponse>(buildApiUrl('invoices/syncOfflineInvoices'), record)
    return res?.data?.message === 'Successful'
  }

  async function processPayment(): Promise<void> {
    // One confirmation at a time; none under an open alert dialog.
    if (processing.value || swalIsOpen()) return
    processing.value = true
    const loader = useLoaderStore()
    try {
      const confirmed = confirmedSale()
      const refusal = paymentRefusal({
        ...confirmed,
        lines: confirmed.lines.length,
        quantities: confirmed.lines.map((l) => (l as { qty?: unknown }).qty),
      })
      if (refusal) {
        Notifier.error(refusal, 3)
        return
      }
      loader.showLoader()
      let sale: Awaited<ReturnType<typeof buildSale>>
      try {
        sale = await buildSale(confirmed)
      } catch (error) {
        console.error('Error processing payment:', error)
        return
      }
      if (!sale) return
      const { record, breakdown, credit } = sale

      if (credit) {
        if (!useOnlineStatusStore().online) {
          Notifier.error('You are offline, processing customer account requires internet connection', 5)
          return
        }
        let accepted = false
        try {
          accepted = await postCreditSale(record)
        } catch (error) {
          // No answer: the back end may have the sale; the next confirmation sends it again as it is.
          console.error('Error processing credit sale:', error)
          return
        }
        if (!accepted) {
          // Refused: the back end keeps nothing, and a new attempt is a new request.
          pendingCredit = null
          return
        }
        pendingCredit = null
      } else {
        try {
          await queueOfflineInvoice(record)
        } catch {
          Notifier.error(QUEUE_WRITE_FAILED, 5)
          return
        }
      }
      await completeSavedSale(record, breakdown, credit, confirmed.cartLines)
    } finally {
      // The dialog after the sale keeps the focus (its keys are its own); it focuses the
      // search box itself when it closes.
      if (!swalIsOpen()) focusSearch()
      loader.hideLoader()
      processing.value = false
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
    searchCustomers,
    resetPaymentFields,
    openPaymentModal,
    closePaymentModal,
    resetPaymentDialog,
    PayView,
    selectSinglePaymentMethod,
    selectPosBank,
    selectTransferBank,
    whichCustomer,
    processPayment,
    finishSale,
    queueOfflineInvoice,
    subtractCartStock,
    loadSavedBanks,
    loadSavedCustomers,
  }
})

// The payment dialog's state and the sale it completes.
// Placeholder of the shared names: the dialog, its checks and the sale are filled in here.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import type { NumberFieldValue } from '@/utils/numberText'
import type { PosBankRecord, TransferBankRecord } from './offlineSync'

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
  const posBank = ref('')
  const transferBank = ref('')
  const posDesc = ref('')
  const transferDesc = ref('')
  const selectedCustomer = ref<number | string>(0)
  const isCustomer = ref(false)
  const maxLimit = ref(false)
  const cusLimit = ref(0)
  const cusBalance = ref(0)
  const cusDesc = ref('')
  const POSBanks = ref<PosBankRecord[]>([])
  const TransferBanks = ref<TransferBankRecord[]>([])

  function resetPaymentFields(): void {
    cashRcv.value = 0
    posRcv.value = 0
    transferRcv.value = 0
    posBank.value = ''
    posDesc.value = ''
    transferBank.value = ''
    transferDesc.value = ''
    cusDesc.value = ''
    selectedCustomer.value = '0'
    creditRcv.value = 0
    cusLimit.value = 0
    cusBalance.value = 0
    discount.value = 0
    isCustomer.value = false
  }
  async function openPaymentModal(): Promise<void> {}
  function closePaymentModal(): void {
    resetPaymentFields()
    showPaymentModal.value = false
  }
  async function processPayment(): Promise<void> {}
  async function loadSavedBanks(): Promise<void> {}
  async function loadSavedCustomers(): Promise<void> {}

  return {
    showPaymentModal, singlePaymentActive, multiplePaymentActive, creditActive,
    cashRcv, posRcv, transferRcv, creditRcv, discount,
    posBank, transferBank, posDesc, transferDesc,
    selectedCustomer, isCustomer, maxLimit, cusLimit, cusBalance, cusDesc, POSBanks, TransferBanks,
    resetPaymentFields, openPaymentModal, closePaymentModal, processPayment, loadSavedBanks, loadSavedCustomers,
  }
})

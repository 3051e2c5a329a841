// The shift dialogs: opening balance when the user has no open shift, and closing.
// Placeholder of the shared names: the shift flow is filled in here.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import type { NumberFieldValue } from '@/utils/numberText'

export const useShiftStore = defineStore('shift', () => {
  const showopeningBalanceModal = ref(false)
  const showclosingBalanceModal = ref(false)
  const openingBalance = ref<NumberFieldValue | string>('')
  const CashClosed = ref<NumberFieldValue>(0)
  const POSClosed = ref<NumberFieldValue>(0)
  const TransferClosed = ref<NumberFieldValue>(0)
  const PettyExpClosed = ref<NumberFieldValue>(0)
  const ExpDesc = ref('')

  /** Opens the opening-balance dialog when this store's user has no open shift. */
  async function checkOpenShift(): Promise<void> {}
  async function saveOpeningBalance(): Promise<void> {}
  async function closingBalanceModal(): Promise<void> {}
  async function saveClosingBalance(): Promise<void> {}

  return {
    showopeningBalanceModal, showclosingBalanceModal, openingBalance,
    CashClosed, POSClosed, TransferClosed, PettyExpClosed, ExpDesc,
    checkOpenShift, saveOpeningBalance, closingBalanceModal, saveClosingBalance,
  }
})

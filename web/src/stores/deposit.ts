// The customer-deposit dialog.
// Placeholder of the shared names: the dialog and its POST are filled in here.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import type { NumberFieldValue } from '@/utils/numberText'
import { sumAmounts } from '@/utils/money'

export const useDepositStore = defineStore('deposit', () => {
  const showDepositModal = ref(false)
  const depositCashRcv = ref<NumberFieldValue>(0)
  const depositPosRcv = ref<NumberFieldValue>(0)
  const depositTransferRcv = ref<NumberFieldValue>(0)
  const depositTotalRcv = computed(() => sumAmounts(depositCashRcv.value, depositPosRcv.value, depositTransferRcv.value))

  async function depositModal(): Promise<void> {}
  async function deposit(): Promise<void> {}

  return { showDepositModal, depositCashRcv, depositPosRcv, depositTransferRcv, depositTotalRcv, depositModal, deposit }
})

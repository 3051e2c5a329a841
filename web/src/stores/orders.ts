// The order being posted by a sales representative (the order flow does the posting).
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useOrdersStore = defineStore('orders', () => {
  /** An order is being posted: another press of "Order" does nothing. */
  const isPlacingOrder = ref(false)
  return { isPlacingOrder }
})

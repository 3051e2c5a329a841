// Orders of a dedicated-cashier store: the representative's order, and loading an
// unpaid invoice into the cart.
// Placeholder of the shared names: the order flow is filled in here.
import { defineStore } from 'pinia'

export type LoadMode = 'new' | 'update'

export const useOrdersStore = defineStore('orders', () => {
  async function processOrder(): Promise<void> {}
  async function loadInvoiceToCart(_invoice: unknown, _mode: LoadMode): Promise<void> {}
  async function searchUnpaidEnter(): Promise<void> {}
  return { processOrder, loadInvoiceToCart, searchUnpaidEnter }
})

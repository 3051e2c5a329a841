// The search field's Enter and a scan typed elsewhere: the product found goes into the
// cart; a sales representative's "INV-" code reopens that order, and a dedicated
// cashier's code loads the unpaid invoice.
import { useCartStore } from '@/stores/cart'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import { useTillProductsStore } from '@/stores/tillProducts'
import { loadInvoiceToCart, searchUnpaidEnter } from './order'

/** The field's Enter: an exact code goes straight into the cart. */
export function onSearchEnter(text: string): Promise<void> {
  const products = useTillProductsStore()
  return products.queueEnter(text, async (entered) => {
    if (products.isSalesRep && entered.toUpperCase().startsWith('INV-')) {
      console.log('Sales Rep and dedicated store')
      const answer = await useOfflineSyncStore().searchUnpaidInvoiceOnline(entered.slice(4))
      await loadInvoiceToCart(answer, 'update')
      return true
    }
    const product = await products.lookUpEnter(entered)
    if (!product) return false
    useCartStore().addToCart(product)
    return true
  })
}

/**
 * A code that a scanner typed into another element of the screen: it goes into the
 * search field and is looked up there, as if it had been scanned into it.
 */
export function scanIntoSearch(code: string): Promise<void> {
  const products = useTillProductsStore()
  products.inputNeedle = code
  products.focusSearchInput()
  if (products.isDedicatedCashier) return searchUnpaidEnter(code)
  return onSearchEnter(code)
}

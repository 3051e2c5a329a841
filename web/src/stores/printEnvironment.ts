// What a printed document reads of the page, gathered where the stores are: the busy
// overlay, the active store and user, and the money form. The store and user are read
// when the document is built, as they were when printing read them itself.
import type { ReceiptSource } from '@/receipts'
import type { PrintEnvironment } from '@/services/receiptPrinter'
import { useAuthStore } from './auth'
import { useCurrencyStore } from './currency'
import { useLoaderStore } from './loader'

export function receiptSource(): ReceiptSource {
  const auth = useAuthStore()
  const currency = useCurrencyStore()
  return {
    get store() {
      return auth.getStoreD
    },
    get user() {
      return auth.getUser
    },
    formatMoney: (value) => currency.formatCurrency(value),
  }
}

export function printEnvironment(): PrintEnvironment {
  return { overlay: useLoaderStore(), source: receiptSource() }
}

// What the auth store asks of the product catalogue: the full reload after a till is
// registered, and emptying the search table when the device is reset.
import { clearProductSearchDb } from '@/services/productSearchDb'
import { useOfflineSyncStore } from '@/stores/offlineSync'

export async function reloadAllProducts(): Promise<void> {
  await useOfflineSyncStore().fetchAllStocksAndSave('reset')
}

export async function clearProductSearch(): Promise<void> {
  await clearProductSearchDb()
}

// For pages built only to exercise the offlineSync store (browser tests, the catalogue
// benchmark): the demo market's till seated with a cashier, and the page's back-end calls
// sent to the sample back end that the test started.
import { createPinia, setActivePinia } from 'pinia'
import { ApiConfig, api } from '@/services/api'
import { tillStore } from '@/services/db'
import { useAuthStore } from '@/stores/auth'
import { useOfflineSyncStore } from '@/stores/offlineSync'

export const TILL = { id: 101, code: 'TM-001', assigned: 1 }
export const STORE = { id: 1, name: 'Tillora Market', dedicatedCashier: 0, settings: { SalesQty: 'N', SalesExp: 'N' } }
export const tillEntry = { id: TILL.id, tillD: TILL, storeD: JSON.stringify(STORE) }

export async function seatMarketTill(backendUrl: string): Promise<ReturnType<typeof useOfflineSyncStore>> {
  const from = new URL(ApiConfig.API_BASE_URL).origin
  api.interceptors.request.use((config) => {
    if (config.url?.startsWith(from)) config.url = backendUrl + config.url.slice(from.length)
    return config
  })
  setActivePinia(createPinia())
  const auth = useAuthStore()
  auth.activeStoreD = STORE as never
  auth.userD = { id: 11, username: 'cashier', name: 'Grace Eze', roles: ['cashier'] } as never
  auth.tillD = TILL as never
  await tillStore.setItem(String(TILL.id), tillEntry)
  return useOfflineSyncStore()
}

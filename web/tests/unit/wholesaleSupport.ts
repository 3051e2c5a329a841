// The wholesale store (dedicated cashier) seated against the sample back end, with a
// small cached catalogue, an open shift for the logged-in user, and the toasts, dialogs
// and prints recorded.
import { vi } from 'vitest'
import { offlineBalanceStore } from '@/services/db'
import { Notifier } from '@/services/notifier'
import { buildOpenShiftRecord } from '@/records/sale'
import { convertStockRow } from '@/stores/offlineSync/productRecord'
import { seatTill, stockRow, type Seated } from './offlineSyncSupport'

export const WHOLESALE = { id: 2, name: 'Tillora Wholesale', dedicatedCashier: 1 }
export const REP = { id: 22, username: 'salesrep2', name: 'John Okafor', roles: ['sales-rep'] }
export const CASHIER = { id: 21, username: 'cashier2', name: 'Kemi Ade', roles: ['cashier'] }

/** Three cached products: 900001 (200 each), 900002 (350 each), 900003 (inactive). */
export const PRODUCTS = [
  convertStockRow(stockRow(900001, { sellingPrice: '200', brand: 'rice', stockQty: '50' }) as never),
  convertStockRow(stockRow(900002, { sellingPrice: '350', brand: 'beans', stockQty: '50' }) as never),
  convertStockRow(stockRow(900003, { sellingPrice: '90', brand: 'old', isActive: '0' }) as never),
]

export interface Toasts {
  errors: string[]
  successes: string[]
}

export function recordToasts(): Toasts {
  const toasts: Toasts = { errors: [], successes: [] }
  vi.spyOn(Notifier, 'error').mockImplementation((m) => void toasts.errors.push(String(m)))
  vi.spyOn(Notifier, 'success').mockImplementation((m) => void toasts.successes.push(String(m)))
  return toasts
}

export async function seatWholesale(
  user: Record<string, unknown>,
  settings: Record<string, string> = {},
  opts: { shift?: boolean } = {},
): Promise<Seated> {
  const seated = await seatTill({
    store: { ...WHOLESALE, settings: { SalesQty: 'Y', AutoPrint: 'N', ...settings } } as never,
    user,
  })
  await seated.sync.saveProductsToLocalForage(structuredClone(PRODUCTS))
  await seated.sync.flushProductWrites()
  // The banks are cached by the synchronisation; the dialogs only read the cache.
  await seated.sync.storeTransferPOSAccounts()
  if (opts.shift !== false) {
    const shift = buildOpenShiftRecord({ uniqueID: 'SHIFT-' + String(user.id), tillCode: 'TW-001', storeID: 2, userID: user.id as number, openingEntry: '0' })
    await offlineBalanceStore.setItem(shift.uniqueID, shift)
  }
  return seated
}

// The page's key-value database: one localForage instance per kind of data, all in the
// IndexedDB database "tilloraDB". Values are stored as structured copies; keys are texts
// and list in ascending text order.
import localforage from 'localforage'

export const TILLORA_DB_NAME = 'tilloraDB'

export const TILLORA_STORE_NAMES = [
  'storeImages',
  'products',
  'offlineInvoices',
  'unpaidInvoices',
  'deletedCart',
  'offlineBalance',
  'banks',
  'customers',
  'categories',
  'users',
  'till',
  'tills',
  'printSettings',
  'paymentSummary',
  'holdInvoices',
] as const

export type TilloraStoreName = (typeof TILLORA_STORE_NAMES)[number]

export type TilloraStore = LocalForage

/** The fixed keys of the stores that keep one value per kind (the queues key by record id). */
export const STORE_KEYS = Object.freeze({
  products: 'products',
  lastProductsReloadTime: 'lastProductsReloadTime',
  unpaidInvoices: 'unpaidInvoices',
  posBanks: 'POSBanks',
  transferBanks: 'TransferBanks',
  customers: 'customers',
  categories: 'categories',
  currentUser: 'currentUser',
  tills: 'tills',
  printSettings: 'printSettings',
  heldInvoices: 'invoices',
} as const)

/**
 * A new handle on one store of tilloraDB. Any number of handles may be open on one
 * store; they all see the same data. The object store is created on first use.
 */
export function openTilloraStore(name: TilloraStoreName): TilloraStore {
  return localforage.createInstance({
    name: TILLORA_DB_NAME,
    storeName: name,
    driver: localforage.INDEXEDDB,
  })
}

// Handles opened once, when this module loads, and shared by the modules that own
// these queues and caches. Screens that want their own handles call openTilloraStore.
export const offlineInvoicesStore = openTilloraStore('offlineInvoices')
export const unpaidInvoicesStore = openTilloraStore('unpaidInvoices')
export const deletedCartStore = openTilloraStore('deletedCart')
export const offlineBalanceStore = openTilloraStore('offlineBalance')
export const banksStore = openTilloraStore('banks')
export const customersStore = openTilloraStore('customers')
export const categoriesStore = openTilloraStore('categories')
export const usersStore = openTilloraStore('users')
export const tillStore = openTilloraStore('till')
export const tillsStore = openTilloraStore('tills')
export const printSettingsStore = openTilloraStore('printSettings')

/** The key that comes first in ascending text order, or null for an empty store. */
export async function firstKey(store: TilloraStore): Promise<string | null> {
  const keys = await store.keys()
  if (keys.length === 0) return null
  // IndexedDB already lists keys in ascending order; sorting keeps that true whatever
  // driver serves the handle.
  return [...keys].sort()[0] ?? null
}

/** Every value of a store, in ascending key order. */
export async function allValues<T>(store: TilloraStore): Promise<Array<{ key: string; value: T }>> {
  const out: Array<{ key: string; value: T }> = []
  await store.iterate<T, void>((value, key) => {
    out.push({ key, value })
  })
  return out.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0))
}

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
  /** In the store `customers`: the deposits posted without a definite answer. */
  unconfirmedDeposits: 'unconfirmedDeposits',
} as const)

// localForage's own probe store, which it expects beside ours.
const BLOB_PROBE_STORE = 'local-forage-detect-blob-support'

let storesCreated: Promise<void> | null = null
let keptOpen: IDBDatabase | null = null

/**
 * Every store of tilloraDB, created in one opening before any handle uses the database.
 * Left to itself, localForage adds a missing store by reopening the database at a higher
 * version, which closes the connection every other handle is using; a handle caught
 * mid-request then fails (on a fresh profile, the till's first read at start-up did).
 * When this cannot open the database, the handles open it as before and report the error.
 */
function createMissingStores(): Promise<void> {
  storesCreated ??= new Promise<void>((resolve) => {
    const wanted = [...TILLORA_STORE_NAMES, BLOB_PROBE_STORE]
    const open = (version?: number) => {
      const request = version === undefined ? indexedDB.open(TILLORA_DB_NAME) : indexedDB.open(TILLORA_DB_NAME, version)
      request.onupgradeneeded = () => {
        for (const name of wanted) if (!request.result.objectStoreNames.contains(name)) request.result.createObjectStore(name)
      }
      request.onsuccess = () => {
        const db = request.result
        const complete = wanted.every((name) => db.objectStoreNames.contains(name))
        if (!complete && version === undefined) {
          db.close()
          open(db.version + 1)
          return
        }
        // Kept open until the handles have opened theirs, so that the database is not closed
        // between the two openings.
        db.onversionchange = () => db.close()
        keptOpen = db
        resolve()
      }
      request.onerror = () => resolve()
    }
    try {
      open()
    } catch {
      resolve()
    }
  })
  return storesCreated
}

function closeKeptConnection(): void {
  keptOpen?.close()
  keptOpen = null
}

const handles = new Map<TilloraStoreName, TilloraStore>()

/**
 * The page's handle on one store of tilloraDB: one per store, shared by every module
 * (each new localForage handle is kept by the library for the life of the page).
 */
export function openTilloraStore(name: TilloraStoreName): TilloraStore {
  let store = handles.get(name)
  if (!store) {
    store = localforage.createInstance({
      name: TILLORA_DB_NAME,
      storeName: name,
      driver: localforage.INDEXEDDB,
    })
    // Every request of a handle waits for its ready(); that waits for the stores.
    const ready = store.ready.bind(store)
    store.ready = ((callback?: (error: unknown) => void) =>
      createMissingStores()
        .then(() => ready(callback))
        .finally(closeKeptConnection)) as typeof store.ready
    handles.set(name, store)
  }
  return store
}

// The handles of the queues and caches that several modules share.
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

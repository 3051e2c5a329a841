// The till's offline data: the product cache with its search database, the reference
// data (customers, banks, categories, pending orders), the upload queues and the
// synchronisation with the back end. The work is in ./offlineSync/; this file is the
// store's face, and hands the work the logged-in store and user.
import { defineStore } from 'pinia'
import { markRaw } from 'vue'
import { offlineBalanceStore, offlineInvoicesStore, STORE_KEYS, type TilloraStore } from '@/services/db'
import { openProductSearchDb, type ProductSearchDatabase } from '@/services/productSearchDb'
import type { LocalTillEntry } from '@/records/till'
import { useAuthStore } from '@/stores/auth'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { onTillRegistered } from '@/stores/session'
import { catalogue, productsStore } from './offlineSync/catalogue'
import { queueSale, saveProductList, subtractCartStock, type QueuedInvoice } from './offlineSync/catalogueWrites'
import { swalError, swalSuccess, swalWarning, type SyncReport } from './offlineSync/dialogs'
import { describeError } from '@/services/errors'
import { fetchAllStocksAndSave } from './offlineSync/fullReload'
import { fetchUpdatedStocks, getProductsUpdateCount } from './offlineSync/incrementalUpdate'
import type { ProductRecord } from './offlineSync/productRecord'
import * as reference from './offlineSync/referenceData'
import type {
  CategoryRecord,
  CustomerRecord,
  SavedBanks,
  UnpaidInvoiceRecord,
} from './offlineSync/referenceTypes'
import { checkSearchHealth, fillSearchTable, searchTableSettled } from './offlineSync/searchIndex'
import type { ReloadProgress, SyncCallbacks, SyncMode, SyncProgress } from './offlineSync/session'
import { syncOfflineOnlineData } from './offlineSync/syncRun'
import {
  readQueue,
  removeSyncedBalance,
  removeSyncedDeletedCart,
  removeSyncedInvoice,
  runUploadPass,
  syncSingleOfflineBalance,
  syncSingleOfflineDeletedCart,
  syncSingleOfflineInvoice,
  type QueueEntry,
} from './offlineSync/uploadQueues'

export type { ProductRecord } from './offlineSync/productRecord'
export type {
  CategoryRecord,
  CustomerRecord,
  PosBankRecord,
  TransferBankRecord,
  UnpaidInvoiceRecord,
} from './offlineSync/referenceTypes'
export type { SyncCounts } from './offlineSync/session'
export {
  findActiveByProductCode,
  searchActiveProducts,
  categoryProducts,
  findProductBySid,
  deduplicateProducts,
} from './offlineSync/catalogue'

type Timer = ReturnType<typeof setInterval>

interface OfflineSyncState {
  productsStore: TilloraStore
  productSearchDB: ProductSearchDatabase | null
  lastProductsReloadTime: string | null
  PRODUCTS_RELOAD_INTERVAL_MS: number
  RETRY_INTERVAL_MS: number
  MAX_RETRY_ATTEMPTS: number
  productsReloadInterval: Timer | null
  productsRetryInterval: Timer | null
  isRetryingProductsReload: boolean
  retryAttempts: number

  offlineInvoicesCount: number
  isSyncing: boolean
  isFetching: boolean
  categories: CategoryRecord[]
  balanceStore: TilloraStore
  fetchInterval: Timer | null
  FETCH_INTERVAL_MS: number
}

// Timer handles are objects under Node; they must not be made reactive.
function rawTimer(t: Timer): Timer {
  return typeof t === 'object' && t !== null ? markRaw(t) : t
}

// Who is logged in, for the work below: the store and the user are read when it runs.
const session = () => useAuthStore()
const asker = () => ({ storeID: session().activeStoreD?.id, userID: session().userD?.id })

const useStore = defineStore('offlineSync', {
  state: (): OfflineSyncState => ({
    productsStore: markRaw(productsStore),
    productSearchDB: null,
    lastProductsReloadTime: null,
    PRODUCTS_RELOAD_INTERVAL_MS: 18_000_000,
    RETRY_INTERVAL_MS: 180_000,
    MAX_RETRY_ATTEMPTS: 20,
    productsReloadInterval: null,
    productsRetryInterval: null,
    isRetryingProductsReload: false,
    retryAttempts: 0,

    offlineInvoicesCount: 0,
    isSyncing: false,
    isFetching: false,
    categories: [],
    balanceStore: markRaw(offlineBalanceStore),
    fetchInterval: null,
    FETCH_INTERVAL_MS: 1_800_000,
  }),

  getters: {
    getLastProductsReloadTime(state): string {
      if (!state.lastProductsReloadTime) return 'Never'
      try {
        const date = new Date(state.lastProductsReloadTime)
        if (Number.isNaN(date.getTime())) throw new RangeError('Invalid time value')
        return date.toLocaleString()
      } catch (error) {
        console.error('Error formatting last products reload time:', describeError(error))
        return state.lastProductsReloadTime
      }
    },
  },

  actions: {
    // ---- dialogs ------------------------------------------------------------------

    swalSuccess(title: string, text: string, showConfirmButton = false, confirmButtonText?: string): Promise<unknown> {
      return swalSuccess(title, text, showConfirmButton, confirmButtonText)
    },
    swalWarning(title: string, text: string | string[]): Promise<unknown> {
      return swalWarning(title, text)
    },
    swalError(title: string, text: string | string[]): Promise<unknown> {
      return swalError(title, text)
    },

    // ---- product cache ------------------------------------------------------------

    /** The cached list (a copy), or [] when none is stored. Raises on a storage error. */
    async getProductsFromLocalForage(): Promise<ProductRecord[]> {
      try {
        return structuredClone(await catalogue.load())
      } catch (error) {
        console.error('Error getting products:', describeError(error))
        throw error
      }
    },

    /** Writes the list under "products", then brings the search table up to it. */
    saveProductsToLocalForage(products: ProductRecord[]): Promise<void> {
      return saveProductList(this, products)
    },

    /**
     * A sale's stock cut: each line's product loses the line's `qty` of stock, in the
     * page's copy at once; the search table's changed rows and the stored list follow in
     * the background.
     */
    subtractCartStock(lines: ReadonlyArray<{ SID?: unknown; qty?: unknown }>): Promise<void> {
      return subtractCartStock(this, lines)
    },

    /** Resolves once every queued write of the product list and of the search table has ended. */
    async flushProductWrites(): Promise<void> {
      await catalogue.flush()
      await searchTableSettled()
    },

    fetchAllStocksAndSave(mode = 'reset', progress?: ReloadProgress): Promise<void> {
      return fetchAllStocksAndSave(this, session().activeStoreD, mode, progress)
    },

    getProductsUpdateCount(till: LocalTillEntry | null | undefined): Promise<number> {
      return getProductsUpdateCount(session().activeStoreD, till)
    },

    fetchUpdatedStocks(mode: SyncMode, onProgress?: SyncProgress, till?: LocalTillEntry | null): Promise<void> {
      return fetchUpdatedStocks(this, session().activeStoreD, mode, onProgress, till)
    },

    initProductSearchDB(): ProductSearchDatabase | null {
      if (this.productSearchDB) return this.productSearchDB
      const db = openProductSearchDb()
      if (db) this.productSearchDB = markRaw(db)
      return db
    },

    initializeProductsDB(force = false): Promise<ProductSearchDatabase> {
      return fillSearchTable(this, force)
    },

    verifyDatabaseHealth(): Promise<boolean> {
      return checkSearchHealth(this)
    },

    async saveLastProductsReloadTime(time: string): Promise<void> {
      try {
        await productsStore.setItem(STORE_KEYS.lastProductsReloadTime, time)
      } catch (error) {
        console.error('Error saving last products reload time to LocalForage:', describeError(error))
      }
    },

    async loadLastProductsReloadTime(): Promise<void> {
      try {
        const time = await productsStore.getItem<string>(STORE_KEYS.lastProductsReloadTime)
        // A reload that finished meanwhile is newer than what was stored.
        if (time && !this.lastProductsReloadTime) this.lastProductsReloadTime = time
      } catch (error) {
        console.error('Error loading last products reload time from LocalForage:', describeError(error))
      }
    },

    // ---- scheduled reload -----------------------------------------------------------

    startPeriodicProductsReload(): void {
      void this.loadLastProductsReloadTime()
      void this.attemptProductsReload()
      if (this.productsReloadInterval) clearInterval(this.productsReloadInterval)
      this.productsReloadInterval = rawTimer(
        setInterval(() => {
          console.log('Running scheduled products reload (5-hour interval)')
          void this.attemptProductsReload()
        }, this.PRODUCTS_RELOAD_INTERVAL_MS),
      )
      console.log('Periodic products reload scheduled every 5 hours')
    },

    stopPeriodicProductsReload(): void {
      if (this.productsReloadInterval) {
        clearInterval(this.productsReloadInterval)
        this.productsReloadInterval = null
        console.log('Periodic products reload stopped')
      }
      if (this.productsRetryInterval) {
        clearInterval(this.productsRetryInterval)
        this.productsRetryInterval = null
        this.isRetryingProductsReload = false
        this.retryAttempts = 0
        console.log('Products reload retry mode stopped')
      }
    },

    async attemptProductsReload(): Promise<void> {
      console.log('Attemted Product Reload')
      if (!useOnlineStatusStore().online) {
        console.log('Scheduled products reload skipped - device is offline')
        this.startProductsReloadRetry()
        return
      }
      try {
        await this.fetchAllStocksAndSave('periodic')
        this.endRetryMode()
        console.log('Products reload successful, retry mode deactivated')
      } catch (error) {
        console.error('Error during scheduled products reload:', describeError(error))
        this.startProductsReloadRetry()
      }
    },

    startProductsReloadRetry(): void {
      if (this.isRetryingProductsReload) return
      this.isRetryingProductsReload = true
      this.retryAttempts = 0
      console.log('Starting products reload retry mode (every 3 minutes)')
      this.productsRetryInterval = rawTimer(
        setInterval(() => {
          this.retryAttempts += 1
          console.log(`Products reload retry attempt ${this.retryAttempts} of ${this.MAX_RETRY_ATTEMPTS}`)
          if (useOnlineStatusStore().online) {
            this.fetchAllStocksAndSave('retry').then(
              () => {
                this.endRetryMode()
                console.log('Products reload retry successful, resuming normal schedule')
              },
              (error) => console.error('Error during products reload retry:', describeError(error)),
            )
          } else {
            console.log('Products reload retry skipped - still offline')
          }
          if (this.retryAttempts >= this.MAX_RETRY_ATTEMPTS) {
            console.log('Maximum retry attempts reached, stopping retry mode')
            this.endRetryMode()
          }
        }, this.RETRY_INTERVAL_MS),
      )
    },

    /** Leaves retry mode (stops its timer). */
    endRetryMode(): void {
      if (this.productsRetryInterval) clearInterval(this.productsRetryInterval)
      this.productsRetryInterval = null
      this.isRetryingProductsReload = false
      this.retryAttempts = 0
    },

    // ---- synchronisation ------------------------------------------------------------

    syncOfflineOnlineData(mode: SyncMode, callbacks?: SyncCallbacks): Promise<void> {
      return syncOfflineOnlineData(this, session(), mode, callbacks)
    },

    startPeriodicFetch(): void {
      void this.syncOfflineOnlineData('periodic')
      if (this.fetchInterval) clearInterval(this.fetchInterval)
      this.fetchInterval = rawTimer(setInterval(() => void this.syncOfflineOnlineData('periodic'), this.FETCH_INTERVAL_MS))
    },

    stopPeriodicFetch(): void {
      if (this.fetchInterval) clearInterval(this.fetchInterval)
      this.fetchInterval = null
    },

    async initializeOfflineSync(): Promise<boolean> {
      try {
        await this.refreshOfflineInvoicesCount(true)
        return true
      } catch (error) {
        console.error('Error initializing offline sync:', describeError(error))
        return false
      }
    },

    /**
     * Sets `offlineInvoicesCount` from the number of queued invoices, so the badge never
     * drifts from the queue. Raises only when asked to.
     */
    async refreshOfflineInvoicesCount(raise = false): Promise<number> {
      try {
        this.offlineInvoicesCount = await offlineInvoicesStore.length()
      } catch (error) {
        if (raise) throw error
        console.error('Error counting queued invoices:', describeError(error))
      }
      return this.offlineInvoicesCount
    },

    /**
     * Queues a sale for upload (a deep copy, written durably under its `uniqueID`; an ID
     * already queued is refused rather than overwritten), updates the count, then cuts
     * the sold stock. Raises when the sale could not be queued.
     */
    queueOfflineInvoice(record: QueuedInvoice): Promise<void> {
      return queueSale(this, offlineInvoicesStore, record)
    },

    async getOfflineInvoices(): Promise<Record<string, unknown>[]> {
      return (await readQueue('invoice')).map((e) => e.record)
    },
    async getOfflineDeletedCart(): Promise<Record<string, unknown>[]> {
      return (await readQueue('deletedCart')).map((e) => e.record)
    },
    async getOfflineBalance(): Promise<Record<string, unknown>[]> {
      return (await readQueue('balance')).map((e) => e.record)
    },

    syncOfflineInvoices(mode: SyncMode, onProgress?: SyncProgress, report?: SyncReport): Promise<void> {
      return runUploadPass(this, session(), 'invoice', mode, onProgress, report)
    },
    syncOfflineDeletedCart(mode: SyncMode, onProgress?: SyncProgress, report?: SyncReport): Promise<void> {
      return runUploadPass(this, session(), 'deletedCart', mode, onProgress, report)
    },
    syncOfflineBalance(mode: SyncMode, onProgress?: SyncProgress, report?: SyncReport): Promise<void> {
      return runUploadPass(this, session(), 'balance', mode, onProgress, report)
    },

    /** One record of the queue (as read with its key), with its retries; true once confirmed. */
    syncSingleOfflineInvoice(entry: QueueEntry): Promise<boolean> {
      return syncSingleOfflineInvoice(this, entry)
    },
    syncSingleOfflineDeletedCart(entry: QueueEntry): Promise<boolean> {
      return syncSingleOfflineDeletedCart(entry)
    },
    syncSingleOfflineBalance(entry: QueueEntry): Promise<boolean> {
      return syncSingleOfflineBalance(this, session(), entry)
    },

    removeSyncedInvoice(uniqueID: unknown): Promise<boolean> {
      return removeSyncedInvoice(this, uniqueID)
    },
    removeSyncedDeletedCart(uniqueID: unknown): Promise<boolean> {
      return removeSyncedDeletedCart(uniqueID)
    },
    removeSyncedBalance(uniqueID: unknown, state: unknown): Promise<boolean> {
      return removeSyncedBalance(uniqueID, state)
    },

    // ---- reference data -------------------------------------------------------------

    getSavedCustomers(): Promise<CustomerRecord[]> {
      return reference.getSavedCustomers()
    },
    loadStoreCustomers(): Promise<CustomerRecord[] | null> {
      return reference.loadStoreCustomers(asker())
    },
    getSavedBanks(): Promise<SavedBanks> {
      return reference.getSavedBanks()
    },
    storeTransferPOSAccounts(): Promise<void> {
      return reference.storeTransferPOSAccounts(asker())
    },
    fetchProductCategories(_mode = 'background', onProgress?: SyncProgress): Promise<CategoryRecord[]> {
      return reference.fetchProductCategories(this, session(), onProgress)
    },
    getSavedCategories(): Promise<CategoryRecord[]> {
      return reference.getSavedCategories(this)
    },
    fetchUnpaidInvoices(mode: SyncMode, onProgress?: SyncProgress): Promise<UnpaidInvoiceRecord[]> {
      return reference.fetchUnpaidInvoices(this, asker(), mode, onProgress)
    },
    getOfflineUnpaidInvoices(): Promise<UnpaidInvoiceRecord[]> {
      return reference.getOfflineUnpaidInvoices()
    },
    searchUnpaidInvoiceOnline(invoiceCode: string): Promise<UnpaidInvoiceRecord | null | []> {
      return reference.searchUnpaidInvoiceOnline(asker(), invoiceCode)
    },
    removeUnpaidInvoice(invID: unknown): Promise<void> {
      return reference.removeUnpaidInvoice(invID)
    },
  },
})

const created = new WeakSet<object>()

/**
 * The store. On its creation it reads the time of the last full reload, so the reload
 * dialog shows it after a restart too.
 */
export function useOfflineSyncStore(...args: Parameters<typeof useStore>): ReturnType<typeof useStore> {
  const store = useStore(...args)
  if (!created.has(store)) {
    created.add(store)
    void store.loadLastProductsReloadTime()
  }
  return store
}

// A till registered on this device starts with its store's whole catalogue.
onTillRegistered(async () => {
  await useOfflineSyncStore().fetchAllStocksAndSave('reset')
})

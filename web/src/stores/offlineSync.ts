// The till's offline data: the product cache with its search database, the reference
// data (customers, banks, categories, pending orders), the upload queues and the
// synchronisation with the back end. The work and its state are in ./offlineSync/; this
// file is the store's face: its members read and call the parts, handing them the
// logged-in store and user.
import { defineStore } from 'pinia'
import { markRaw, type Raw, type Ref } from 'vue'
import { offlineBalanceStore, offlineInvoicesStore, type TilloraStore } from '@/services/db'
import type { ProductSearchDatabase } from '@/services/productSearchDb'
import type { LocalTillEntry } from '@/records/till'
import { useAuthStore } from '@/stores/auth'
import { catalogue, productsStore } from './offlineSync/catalogue'
import { loadProductsCopy, queueSale, saveProductList, subtractCartStock, type QueuedInvoice } from './offlineSync/catalogueWrites'
import { swalError, swalSuccess, swalWarning, type SyncReport } from './offlineSync/dialogs'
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
import { KeptDeposits, type DepositOutcome, type SettledDeposit } from './offlineSync/keptDeposits'
import type { DepositRecord } from '@/records/sale'
import { checkSearchHealth, fillSearchTable, SearchDbHandle, searchTableSettled } from './offlineSync/searchIndex'
import { LastReload, ReloadSchedule } from './offlineSync/reloadSchedule'
import type { ReloadProgress, SyncCallbacks, SyncMode, SyncProgress } from './offlineSync/session'
import { SyncRuns, syncOfflineOnlineData } from './offlineSync/syncRun'
import { ReferenceData } from './offlineSync/referenceData'
import {
  readQueue,
  removeSyncedBalance,
  removeSyncedDeletedCart,
  removeSyncedInvoice,
  runUploadPass,
  syncSingleOfflineBalance,
  syncSingleOfflineDeletedCart,
  syncSingleOfflineInvoice,
  UploadQueues,
  type QueueEntry,
} from './offlineSync/uploadQueues'
import { logError } from '@/utils/log'

export type { ProductRecord } from './offlineSync/productRecord'
export type {
  CategoryRecord,
  CustomerRecord,
  PosBankRecord,
  TransferBankRecord,
  UnpaidInvoiceRecord,
} from './offlineSync/referenceTypes'
export type { SyncCounts } from './offlineSync/session'
export type { DepositOutcome, SettledDeposit } from './offlineSync/keptDeposits'
export {
  findActiveByProductCode,
  searchActiveProducts,
  categoryProducts,
  findProductBySid,
  deduplicateProducts,
} from './offlineSync/catalogue'

type Timer = ReturnType<typeof setInterval>

/** The parts of the offline data, each with its own state. */
interface Parts {
  search: SearchDbHandle
  lastReload: LastReload
  schedule: ReloadSchedule
  queues: UploadQueues
  kept: KeptDeposits
  reference: ReferenceData
  runs: SyncRuns
}

// The store's members that the parts hold: each is the part's own value, read and set
// through the store (a Ref in the state is read and written as its value).
interface OfflineSyncState {
  parts: Raw<Parts>
  productsStore: TilloraStore
  productSearchDB: Ref<ProductSearchDatabase | null>
  lastProductsReloadTime: Ref<string | null>
  PRODUCTS_RELOAD_INTERVAL_MS: Ref<number>
  RETRY_INTERVAL_MS: Ref<number>
  MAX_RETRY_ATTEMPTS: Ref<number>
  productsReloadInterval: Ref<Timer | null>
  productsRetryInterval: Ref<Timer | null>
  isRetryingProductsReload: Ref<boolean>
  retryAttempts: Ref<number>

  offlineInvoicesCount: Ref<number>
  keptDepositsCount: Ref<number>
  settledDeposits: Ref<SettledDeposit[]>
  isSyncing: Ref<boolean>
  isFetching: Ref<boolean>
  categories: Ref<CategoryRecord[]>
  balanceStore: TilloraStore
  fetchInterval: Ref<Timer | null>
  FETCH_INTERVAL_MS: Ref<number>
}

// Who is logged in, for the work below: the store and the user are read when it runs.
const session = () => useAuthStore()
const asker = () => ({ storeID: session().activeStoreD?.id, userID: session().userD?.id })

function newState(): OfflineSyncState {
  const lastReload = new LastReload()
  const schedule = new ReloadSchedule()
  const parts: Parts = {
    search: new SearchDbHandle(),
    lastReload,
    schedule,
    queues: new UploadQueues(),
    kept: new KeptDeposits(),
    reference: new ReferenceData(),
    runs: new SyncRuns(),
  }
  const { search, queues, kept, reference, runs } = parts
  return {
    parts: markRaw(parts),
    productsStore: markRaw(productsStore),
    productSearchDB: search.productSearchDB,
    lastProductsReloadTime: lastReload.lastProductsReloadTime,
    PRODUCTS_RELOAD_INTERVAL_MS: schedule.PRODUCTS_RELOAD_INTERVAL_MS,
    RETRY_INTERVAL_MS: schedule.RETRY_INTERVAL_MS,
    MAX_RETRY_ATTEMPTS: schedule.MAX_RETRY_ATTEMPTS,
    productsReloadInterval: schedule.productsReloadInterval,
    productsRetryInterval: schedule.productsRetryInterval,
    isRetryingProductsReload: schedule.isRetryingProductsReload,
    retryAttempts: schedule.retryAttempts,

    offlineInvoicesCount: queues.offlineInvoicesCount,
    keptDepositsCount: kept.keptDepositsCount,
    settledDeposits: kept.settledDeposits,
    isSyncing: queues.isSyncing,
    isFetching: runs.isFetching,
    categories: reference.categories,
    balanceStore: markRaw(offlineBalanceStore),
    fetchInterval: runs.fetchInterval,
    FETCH_INTERVAL_MS: runs.FETCH_INTERVAL_MS,
  }
}

const useStore = defineStore('offlineSync', {
  state: newState,

  getters: {
    getLastProductsReloadTime(state): string {
      return state.parts.lastReload.text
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
    getProductsFromLocalForage(): Promise<ProductRecord[]> {
      return loadProductsCopy()
    },

    /** Writes the list under "products", then brings the search table up to it. */
    saveProductsToLocalForage(products: ProductRecord[]): Promise<void> {
      return saveProductList(this.parts.search, products)
    },

    /**
     * A sale's stock cut: each line's product loses the line's `qty` of stock, in the
     * page's copy at once; the search table's changed rows and the stored list follow in
     * the background.
     */
    subtractCartStock(lines: ReadonlyArray<{ SID?: unknown; qty?: unknown }>): Promise<void> {
      return subtractCartStock(this.parts.search, lines)
    },

    /** Resolves once every queued write of the product list and of the search table has ended. */
    async flushProductWrites(): Promise<void> {
      await catalogue.flush()
      await searchTableSettled()
    },

    fetchAllStocksAndSave(mode = 'reset', progress?: ReloadProgress): Promise<void> {
      return fetchAllStocksAndSave(this.parts.search, this.parts.lastReload, session().activeStoreD, mode, progress)
    },

    getProductsUpdateCount(till: LocalTillEntry | null | undefined): Promise<number> {
      return getProductsUpdateCount(session().activeStoreD, till)
    },

    fetchUpdatedStocks(mode: SyncMode, onProgress?: SyncProgress, till?: LocalTillEntry | null): Promise<void> {
      return fetchUpdatedStocks(this.parts.search, this, session().activeStoreD, mode, onProgress, till)
    },

    initProductSearchDB(): ProductSearchDatabase | null {
      return this.parts.search.initProductSearchDB()
    },

    initializeProductsDB(force = false): Promise<ProductSearchDatabase> {
      return fillSearchTable(this.parts.search, force)
    },

    verifyDatabaseHealth(): Promise<boolean> {
      return checkSearchHealth(this.parts.search)
    },

    saveLastProductsReloadTime(time: string): Promise<void> {
      return this.parts.lastReload.save(time)
    },

    loadLastProductsReloadTime(): Promise<void> {
      return this.parts.lastReload.load()
    },

    // ---- scheduled reload -----------------------------------------------------------

    startPeriodicProductsReload(): void {
      void this.loadLastProductsReloadTime()
      this.parts.schedule.start((mode) => this.fetchAllStocksAndSave(mode))
    },

    stopPeriodicProductsReload(): void {
      this.parts.schedule.stop()
    },

    attemptProductsReload(): Promise<void> {
      return this.parts.schedule.attempt((mode) => this.fetchAllStocksAndSave(mode))
    },

    startProductsReloadRetry(): void {
      this.parts.schedule.startRetry((mode) => this.fetchAllStocksAndSave(mode))
    },

    /** Leaves retry mode (stops its timer). */
    endRetryMode(): void {
      this.parts.schedule.endRetry()
    },

    // ---- synchronisation ------------------------------------------------------------

    /** One run over the parts; the store hands them in with its dialogs and the session. */
    syncOfflineOnlineData(mode: SyncMode, callbacks?: SyncCallbacks): Promise<void> {
      const { runs, search, queues, kept, reference } = this.parts
      return syncOfflineOnlineData({ runs, search, queues, kept, reference, dialogs: this, session: session() }, mode, callbacks)
    },

    startPeriodicFetch(): void {
      this.parts.runs.startPeriodic(() => void this.syncOfflineOnlineData('periodic'))
    },

    stopPeriodicFetch(): void {
      this.parts.runs.stopPeriodic()
    },

    async initializeOfflineSync(): Promise<boolean> {
      try {
        await this.refreshOfflineInvoicesCount(true)
        await this.parts.kept.refreshCount()
        return true
      } catch (error) {
        logError('Error initializing offline sync:', error)
        return false
      }
    },

    // ---- kept deposits ----------------------------------------------------------------

    /** Keeps a deposit before its post. Raises when it cannot be stored (then it must not be sent). */
    keepDeposit(record: DepositRecord): Promise<void> {
      return this.parts.kept.keep(record)
    },

    /** Posts a kept deposit once; a definite answer settles it. */
    sendDeposit(record: DepositRecord): Promise<DepositOutcome> {
      return this.parts.kept.send(record)
    },

    keptDepositIds(): Promise<Set<string>> {
      return this.parts.kept.ids()
    },

    /** Every kept deposit sent again; the settled ones wait in `settledDeposits` to be told. */
    resendKeptDeposits(): Promise<void> {
      return this.parts.kept.resend()
    },

    takeSettledDeposits(): SettledDeposit[] {
      return this.parts.kept.takeSettled()
    },

    /**
     * Sets `offlineInvoicesCount` from the number of queued invoices, so the badge never
     * drifts from the queue. Raises only when asked to.
     */
    refreshOfflineInvoicesCount(raise = false): Promise<number> {
      return this.parts.queues.refreshCount(raise)
    },

    /**
     * Queues a sale for upload (a deep copy, written durably under its `uniqueID`; an ID
     * already queued is refused rather than overwritten), updates the count, then cuts
     * the sold stock. Raises when the sale could not be queued.
     */
    queueOfflineInvoice(record: QueuedInvoice): Promise<void> {
      return queueSale(this.parts.search, this.parts.queues, offlineInvoicesStore, record)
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
      return runUploadPass(this.parts.queues, this, session(), 'invoice', mode, onProgress, report)
    },
    syncOfflineDeletedCart(mode: SyncMode, onProgress?: SyncProgress, report?: SyncReport): Promise<void> {
      return runUploadPass(this.parts.queues, this, session(), 'deletedCart', mode, onProgress, report)
    },
    syncOfflineBalance(mode: SyncMode, onProgress?: SyncProgress, report?: SyncReport): Promise<void> {
      return runUploadPass(this.parts.queues, this, session(), 'balance', mode, onProgress, report)
    },

    /** One record of the queue (as read with its key), with its retries; true once confirmed. */
    syncSingleOfflineInvoice(entry: QueueEntry): Promise<boolean> {
      return syncSingleOfflineInvoice(this.parts.queues, entry)
    },
    syncSingleOfflineDeletedCart(entry: QueueEntry): Promise<boolean> {
      return syncSingleOfflineDeletedCart(entry)
    },
    syncSingleOfflineBalance(entry: QueueEntry): Promise<boolean> {
      return syncSingleOfflineBalance(this, session(), entry)
    },

    removeSyncedInvoice(uniqueID: unknown): Promise<boolean> {
      return removeSyncedInvoice(this.parts.queues, uniqueID)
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
      return reference.fetchProductCategories(this.parts.reference, session(), onProgress)
    },
    getSavedCategories(): Promise<CategoryRecord[]> {
      return reference.getSavedCategories(this.parts.reference)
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

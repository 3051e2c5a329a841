// What the helper modules of the offlineSync store need of it. The store satisfies this
// shape; the helpers take it as their first argument, so the store's own type does not
// depend on theirs.
import type { ProductSearchDatabase } from '@/services/productSearchDb'
import type { LocalTillEntry } from '@/records/till'
import type { ProductRecord } from './productRecord'
import type { CategoryRecord } from './referenceTypes'
import type { SyncReport } from './dialogs'

/** "syncNow": the user asked for it; "periodic": every other run. */
export type SyncMode = 'syncNow' | 'periodic' | (string & {})

/** Progress of a synchronisation step: a text, how much is done, of how much. */
export type SyncProgress = (text: string, done: number, total: number) => void

/** Progress of a full reload: products done, of how many. */
export type ReloadProgress = (done: number, total: number) => void

export interface SyncCounts {
  invoices: number
  balance: number
  deletedCarts: number
  till: 0 | 1
}

export interface SyncCallbacks {
  onProgress?: SyncProgress
  onSyncCounts?: (counts: SyncCounts) => void
}

export interface OfflineSyncContext {
  productSearchDB: ProductSearchDatabase | null
  lastProductsReloadTime: string | null
  offlineInvoicesCount: number
  isSyncing: boolean
  isFetching: boolean
  categories: CategoryRecord[]

  initProductSearchDB(): ProductSearchDatabase | null
  initializeProductsDB(force?: boolean): Promise<ProductSearchDatabase>
  verifyDatabaseHealth(): Promise<boolean>
  getProductsFromLocalForage(): Promise<ProductRecord[]>
  getProductsUpdateCount(till: LocalTillEntry | null | undefined): Promise<number>
  saveLastProductsReloadTime(time: string): Promise<void>
  fetchAllStocksAndSave(mode?: string, progress?: ReloadProgress): Promise<void>
  fetchUpdatedStocks(mode: SyncMode, onProgress?: SyncProgress, till?: LocalTillEntry | null): Promise<void>
  fetchProductCategories(mode?: string, onProgress?: SyncProgress): Promise<CategoryRecord[]>
  fetchUnpaidInvoices(mode: SyncMode, onProgress?: SyncProgress): Promise<unknown[]>
  syncOfflineInvoices(mode: SyncMode, onProgress?: SyncProgress, report?: SyncReport): Promise<void>
  syncOfflineDeletedCart(mode: SyncMode, onProgress?: SyncProgress, report?: SyncReport): Promise<void>
  syncOfflineBalance(mode: SyncMode, onProgress?: SyncProgress, report?: SyncReport): Promise<void>
  refreshOfflineInvoicesCount(): Promise<number>
  removeSyncedInvoice(uniqueID: unknown): Promise<boolean>
  removeSyncedDeletedCart(uniqueID: unknown): Promise<boolean>
  removeSyncedBalance(uniqueID: unknown, state: unknown): Promise<boolean>

  swalSuccess(title: string, text: string, showConfirmButton?: boolean, confirmButtonText?: string): unknown
  swalWarning(title: string, text: string | string[]): unknown
  swalError(title: string, text: string | string[]): unknown
}

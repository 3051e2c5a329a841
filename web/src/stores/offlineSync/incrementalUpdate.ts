// The incremental product update of every synchronisation: the stock changes waiting for
// this till, merged into the cached list by SID.
import { api, buildApiUrl } from '@/services/api'
import type { LocalTillEntry } from '@/records/till'
import type { StoreRecord } from '@/records/till'
import { useLoaderStore } from '@/stores/loader'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { readWholeNumber } from '@/utils/numberText'
import { catalogue, productsStore } from './catalogue'
import type { SyncDialogs } from './dialogs'
import { requireId, type SyncMode, type SyncProgress } from './session'
import { errorText, isNetworkError } from '@/services/errors'
import { stockFlags } from './fullReload'
import { yielder } from './idbSlices'
import { convertStockRows, isActiveProduct, type ProductRecord } from './productRecord'
import { keepReceivedUpdates } from './productParts'
import {
  checkSearchHealth,
  countRowsHolding,
  fillSearchTable,
  updateSearchTable,
  type SearchDbHandle,
} from './searchIndex'
import { logError, logInfo, logWarning } from '@/utils/log'

const UPDATE_PAGE_SIZE = 200

/** The dialog an update asked for by the user ends with when it fails. */
type UpdateDialogs = Pick<SyncDialogs, 'swalError'>

function requireTillCode(till: LocalTillEntry | null | undefined): string {
  const code = till?.tillD?.code
  if (code === undefined || code === null || code === '') throw new Error('No till is registered on this device')
  return String(code)
}

/** The number of stock updates waiting for this till; 0 when it cannot be had. */
export async function getProductsUpdateCount(
  store: StoreRecord | null | undefined,
  till: LocalTillEntry | null | undefined,
): Promise<number> {
  try {
    const cached = await catalogue.load()
    const answer = (
      await api.get(buildApiUrl('stock/countUpdatedStock'), {
        params: { storeID: requireId(store?.id, 'Store Data Not Found'), appID: requireTillCode(till), request: 'external', counted: cached.length },
      })
    ).data
    const n = readWholeNumber(answer?.body?.itemCount)
    return Number.isFinite(n) ? n : 0
  } catch (error) {
    logError('Error getting products update count:', error)
    return 0
  }
}

/**
 * The cached records by SID in their order; each update removes the record it replaces
 * (`oldStockID`) and takes the place of a record with its own SID, else goes at the end.
 */
export function mergeUpdates(cached: ProductRecord[], updates: ProductRecord[]): ProductRecord[] {
  const bySid = new Map<number, ProductRecord>()
  for (const p of cached) bySid.set(p.SID, p)
  return applyUpdates(bySid, updates)
}

/** mergeUpdates, with the cached records keyed a slice of the page's time at a go. */
async function mergeUpdatesInSlices(cached: ProductRecord[], updates: ProductRecord[]): Promise<ProductRecord[]> {
  const bySid = new Map<number, ProductRecord>()
  const pause = yielder()
  for (let i = 0; i < cached.length; i++) {
    if ((i & 2047) === 0) await pause()
    bySid.set(cached[i].SID, cached[i])
  }
  return applyUpdates(bySid, updates)
}

function applyUpdates(bySid: Map<number, ProductRecord>, updates: ProductRecord[]): ProductRecord[] {
  for (const u of updates) {
    const oldId = u.oldStockID ?? 0
    if (oldId > 0) {
      const old = bySid.get(oldId)
      const was = old
        ? `was in cache as "${old.brand}" (${old.description || 'no description'})`
        : 'was not in cache (Unknown Product)'
      logInfo(
        `[Sync Merge] Incoming stock "${u.brand}" with oldStockID ${oldId} and new SID ${u.SID}: old stock ${was}. Removing old stock.`,
      )
      bySid.delete(oldId)
    }
    bySid.set(u.SID, u)
  }
  return [...bySid.values()]
}

/**
 * The updates just fetched, kept on disk before they are merged, after the ones a page
 * before this one received and could not merge: the back end may send an update once only.
 */
async function keepReceived(fetched: ProductRecord[]): Promise<ProductRecord[]> {
  try {
    return await keepReceivedUpdates(productsStore, fetched)
  } catch (error) {
    logWarning('Received product updates could not be kept before the merge:', error)
    return fetched
  }
}

type Progress = (text: string, done: number, total: number) => void

/**
 * The stock changes waiting for this till of `store`, merged into the cached list by SID;
 * the search table on `search` follows, and is checked against the list when nothing came.
 */
export async function fetchUpdatedStocks(
  search: SearchDbHandle,
  dialogs: UpdateDialogs,
  store: StoreRecord | null | undefined,
  mode: SyncMode,
  onProgress?: SyncProgress,
  till?: LocalTillEntry | null,
): Promise<void> {
  logInfo('Fetch updated stocks trying to start')
  const status = useOnlineStatusStore()
  status.initializeOnlineStatus()
  if (!status.online) return

  const loader = useLoaderStore()
  let showed = mode === 'syncNow' && !loader.isLoading
  if (showed) loader.showLoader()
  const hide = () => {
    if (showed) loader.hideLoader()
    showed = false
  }
  const progress: Progress = (text, done, total) => onProgress?.(text, done, total)

  try {
    const storeID = requireId(store?.id, 'Store Data Not Found')
    const appID = requireTillCode(till)
    const N = await getProductsUpdateCount(store, till)
    progress('Fetching updated products...', 0, N)
    const updates = await fetchUpdates(store, storeID, appID)
    hide()

    progress('Loading existing products...', N / 2, N)
    if (updates.length > 0) {
      progress('Updating product data...', 0.75 * N, N)
      const saved = await mergeAndSave(updates, () => progress('Saving updated products...', N - 1, N))
      await updateSearchTable(search)
      await checkSearchTableAfterUpdate(search, saved, (text, done) => progress(text, done, N), N)
      progress('Product updates complete', N, N)
      return
    }

    logInfo('No product updates from server, verifying database consistency...')
    await checkSearchTableWithoutUpdates(search, () => progress('Syncing search database...', N / 2, N))
    progress('Sync complete - no updates needed', N, N)
  } catch (error) {
    hide()
    if (mode === 'syncNow') {
      dialogs.swalError(
        'Sync Unsuccessful!',
        isNetworkError(error)
          ? 'Network error: Could not connect to server. Please check your connection and try again.'
          : errorText(error),
      )
    }
    logError('Error fetching updated stocks:', error)
    throw error
  }
}

/** One page of the changes, kept on disk at once. Inactive rows stay: the merge removes their products. */
async function fetchUpdates(store: StoreRecord | null | undefined, storeID: unknown, appID: string): Promise<ProductRecord[]> {
  const answer = (
    await api.get(buildApiUrl('stock/fetchUpdatedStock'), {
      params: { storeID, request: 'external', ...stockFlags(store), offset: 0, rowCount: UPDATE_PAGE_SIZE, appID },
    })
  ).data
  return keepReceived(convertStockRows(answer?.body?.data ?? [], true))
}

/**
 * Reads, merges and writes in one queued task, so a sale's stock cut that arrives
 * meanwhile is applied to the merged list rather than lost under it. The number of
 * products saved.
 */
async function mergeAndSave(updates: ProductRecord[], saving: () => void): Promise<number> {
  let saved = 0
  await catalogue.enqueue(async () => {
    const cached = await catalogue.load()
    logInfo(
      `[Sync Merge] Starting merge. Existing products in cache: ${cached.length}, New updates fetched: ${updates.length}`,
    )
    const merged = await mergeUpdatesInSlices(cached, updates)
    const active = merged.filter(isActiveProduct)
    logInfo(
      `[Sync Merge] Merge completed. Total in cache before active filter: ${merged.length}, Total active unique products to save: ${active.length}`,
    )
    saving()
    await catalogue.saveList(active)
    saved = active.length
  })
  return saved
}

/**
 * The save has already brought the table up to the list, by its changed rows in one
 * transaction; what is left is to check that it holds as many rows, and to rebuild it
 * when not.
 */
async function checkSearchTableAfterUpdate(
  search: SearchDbHandle,
  saved: number,
  progress: (text: string, done: number) => void,
  N: number,
): Promise<void> {
  try {
    const db = search.productSearchDB.value
    if (db) {
      progress('Updating search database...', N - 0.5)
      progress(`Adding products to search database (${saved}/${saved})...`, N)
      const rows = await countRowsHolding(db, await catalogue.load())
      if (rows !== saved) {
        logWarning(`Database inconsistency detected: Dexie has ${rows} products, LocalForage has ${saved}`)
        await fillSearchTable(search, true)
      } else {
        logInfo(`Successfully updated product search database with ${rows} products`)
      }
    } else {
      search.initProductSearchDB()
      await fillSearchTable(search, true)
    }
  } catch (error) {
    logError('Error updating product search database:', error)
    logInfo('Attempting database repair after update failure')
    await repairSearchTable(search, 'Failed to repair database after update error:')
  }
}

/** With no change from the back end, the table must still hold the cached list. */
async function checkSearchTableWithoutUpdates(search: SearchDbHandle, syncing: () => void): Promise<void> {
  try {
    const cached = await catalogue.load()
    if (cached.length === 0) return
    const db = search.productSearchDB.value
    if (db) {
      const rows = await countRowsHolding(db, cached)
      if (rows === 0 || rows !== cached.length) {
        logWarning(`Database sync needed: Dexie has ${rows} products, LocalForage has ${cached.length}`)
        syncing()
        await fillSearchTable(search, true)
        logInfo('Search database synchronized with LocalForage')
      } else {
        logInfo('Search database is already in sync')
      }
    } else {
      logWarning('Search database not initialized, creating...')
      search.initProductSearchDB()
      await fillSearchTable(search, true)
    }
  } catch (error) {
    logError('Error verifying database consistency:', error)
    await repairSearchTable(search, 'Failed to repair database:')
  }
}

async function repairSearchTable(search: SearchDbHandle, failed: string): Promise<void> {
  try {
    await checkSearchHealth(search)
    await fillSearchTable(search, true)
  } catch (repairError) {
    logError(failed, repairError)
  }
}

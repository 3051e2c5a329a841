// The incremental product update of every synchronisation: the stock changes waiting for
// this till, merged into the cached list by SID.
import { api, buildApiUrl } from '@/services/api'
import type { LocalTillEntry } from '@/records/till'
import { useAuthStore } from '@/stores/auth'
import { useLoaderStore } from '@/stores/loader'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { readWholeNumber } from '@/utils/numberText'
import { catalogue, productsStore } from './catalogue'
import { writeList } from './catalogueWrites'
import type { OfflineSyncContext, SyncMode, SyncProgress } from './context'
import { describeError, errorText, isNetworkError } from './errors'
import { stockFlags } from './fullReload'
import { yielder } from './idbSlices'
import { convertStockRows, isActiveProduct, type ProductRecord } from './productRecord'
import { keepReceivedUpdates } from './productParts'
import { countRows, updateSearchTable } from './searchIndex'

export const UPDATE_PAGE_SIZE = 200

function requireStoreId(): string | number {
  const id = useAuthStore().activeStoreD?.id
  if (id === undefined || id === null || id === '') throw new Error('Store Data Not Found')
  return id
}

function requireTillCode(till: LocalTillEntry | null | undefined): string {
  const code = till?.tillD?.code
  if (code === undefined || code === null || code === '') throw new Error('No till is registered on this device')
  return String(code)
}

/** The number of stock updates waiting for this till; 0 when it cannot be had. */
export async function getProductsUpdateCount(till: LocalTillEntry | null | undefined): Promise<number> {
  try {
    const cached = await catalogue.load()
    const answer = (
      await api.get(buildApiUrl('stock/countUpdatedStock'), {
        params: { storeID: requireStoreId(), appID: requireTillCode(till), request: 'external', counted: cached.length },
      })
    ).data
    const n = readWholeNumber(answer?.body?.itemCount)
    return Number.isFinite(n) ? n : 0
  } catch (error) {
    console.error('Error getting products update count:', describeError(error))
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
      console.log(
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
    console.warn('Received product updates could not be kept before the merge:', describeError(error))
    return fetched
  }
}

export async function fetchUpdatedStocks(
  ctx: OfflineSyncContext,
  mode: SyncMode,
  onProgress?: SyncProgress,
  till?: LocalTillEntry | null,
): Promise<void> {
  console.log('Fetch updated stocks trying to start')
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
  const progress = (text: string, done: number, total: number) => onProgress?.(text, done, total)

  try {
    const storeID = requireStoreId()
    const appID = requireTillCode(till)
    const N = await ctx.getProductsUpdateCount(till)
    progress('Fetching updated products...', 0, N)

    const answer = (
      await api.get(buildApiUrl('stock/fetchUpdatedStock'), {
        params: {
          storeID,
          request: 'external',
          ...stockFlags(useAuthStore().activeStoreD),
          offset: 0,
          rowCount: UPDATE_PAGE_SIZE,
          appID,
        },
      })
    ).data
    hide()
    // Inactive rows stay: the merge removes their products from the cache.
    const updates = await keepReceived(convertStockRows(answer?.body?.data ?? [], true))

    progress('Loading existing products...', N / 2, N)
    if (updates.length > 0) {
      progress('Updating product data...', 0.75 * N, N)
      let saved = 0
      // Read, merge and write in one queued task, so a sale's stock cut that arrives
      // meanwhile is applied to the merged list rather than lost under it.
      await catalogue.enqueue(async () => {
        const cached = await catalogue.load()
        console.log(
          `[Sync Merge] Starting merge. Existing products in cache: ${cached.length}, New updates fetched: ${updates.length}`,
        )
        const merged = await mergeUpdatesInSlices(cached, updates)
        const active = merged.filter(isActiveProduct)
        console.log(
          `[Sync Merge] Merge completed. Total in cache before active filter: ${merged.length}, Total active unique products to save: ${active.length}`,
        )
        progress('Saving updated products...', N - 1, N)
        await writeList(active)
        saved = active.length
      })
      await updateSearchTable(ctx)

      try {
        const db = ctx.productSearchDB
        if (db) {
          progress('Updating search database...', N - 0.5, N)
          // The save has already brought the table up to the list, by its changed rows
          // in one transaction; what is left is to check that it holds as many rows.
          progress(`Adding products to search database (${saved}/${saved})...`, N, N)
          const rows = await countRows(db)
          if (rows !== saved) {
            console.warn(`Database inconsistency detected: Dexie has ${rows} products, LocalForage has ${saved}`)
            await ctx.initializeProductsDB(true)
          } else {
            console.log(`Successfully updated product search database with ${rows} products`)
          }
        } else {
          ctx.initProductSearchDB()
          await ctx.initializeProductsDB(true)
        }
      } catch (error) {
        console.error('Error updating product search database:', describeError(error))
        console.log('Attempting database repair after update failure')
        try {
          await ctx.verifyDatabaseHealth()
          await ctx.initializeProductsDB(true)
        } catch (repairError) {
          console.error('Failed to repair database after update error:', describeError(repairError))
        }
      }
      progress('Product updates complete', N, N)
      return
    }

    console.log('No product updates from server, verifying database consistency...')
    try {
      const cached = await catalogue.load()
      if (cached.length > 0) {
        const db = ctx.productSearchDB
        if (db) {
          const rows = await countRows(db)
          if (rows === 0 || rows !== cached.length) {
            console.warn(`Database sync needed: Dexie has ${rows} products, LocalForage has ${cached.length}`)
            progress('Syncing search database...', N / 2, N)
            await ctx.initializeProductsDB(true)
            console.log('Search database synchronized with LocalForage')
          } else {
            console.log('Search database is already in sync')
          }
        } else {
          console.warn('Search database not initialized, creating...')
          ctx.initProductSearchDB()
          await ctx.initializeProductsDB(true)
        }
      }
    } catch (error) {
      console.error('Error verifying database consistency:', describeError(error))
      try {
        await ctx.verifyDatabaseHealth()
        await ctx.initializeProductsDB(true)
      } catch (repairError) {
        console.error('Failed to repair database:', describeError(repairError))
      }
    }
    progress('Sync complete - no updates needed', N, N)
  } catch (error) {
    hide()
    if (mode === 'syncNow') {
      ctx.swalError(
        'Sync Unsuccessful!',
        isNetworkError(error)
          ? 'Network error: Could not connect to server. Please check your connection and try again.'
          : errorText(error),
      )
    }
    console.error('Error fetching updated stocks:', describeError(error))
    throw error
  }
}

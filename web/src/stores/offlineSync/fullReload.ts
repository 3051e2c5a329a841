// The full product reload: every stock row of the store, page by page, replacing the
// cached list only when the whole catalogue arrived.
import { api, buildApiUrl } from '@/services/api'
import { storeRules, type StoreRecord } from '@/records/till'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { readWholeNumber } from '@/utils/numberText'
import { catalogue } from './catalogue'
import { loadProductsCopy } from './catalogueWrites'
import { updateSearchTable, type SearchDbHandle } from './searchIndex'
import type { LastReload } from './reloadSchedule'
import type { ReloadProgress } from './session'
import { errorText } from '@/services/errors'
import { yielder } from './idbSlices'
import { convertStockRows, isActiveProduct, type ProductRecord } from './productRecord'
import { cashierPause } from '@/utils/cashierPause'
import { logError, logInfo } from '@/utils/log'

const FULL_RELOAD_PAGE_SIZE = 100

/** The two stock filters of the store's rules, as the stock queries take them. */
export function stockFlags(store: StoreRecord | null | undefined): { noNegativeQty: string; noExpired: string } {
  const rules = storeRules(store)
  return {
    noNegativeQty: rules.sellBeyondStock ? 'false' : 'true',
    noExpired: rules.sellExpired ? 'false' : 'true',
  }
}

/** A reload that did not bring the whole catalogue; the previous cache stays. */
export class IncompleteReload extends Error {
  constructor(
    message: string,
    readonly received: number,
    readonly total: number,
  ) {
    super(message)
    this.name = 'IncompleteReload'
  }
}

/**
 * What a failed reload tells: a till that had products keeps them; a till that had none
 * (the first load after registration) has nothing to sell until "Reload Products" works.
 */
function hasCachedProducts(): Promise<boolean> {
  return loadProductsCopy().then(
    (list) => list.length > 0,
    () => true,
  )
}

const RETRY_HINT = 'Use "Reload Products" in the settings menu to try again.'

async function incompleteReloadText(received: number, total: number, why: string): Promise<string> {
  return (await hasCachedProducts())
    ? `Products could not be reloaded: received ${received} of ${total} products${why}. The previous products were kept.`
    : `No products could be loaded: received ${received} of ${total} products${why}. ${RETRY_HINT}`
}

/** dedupeBySid (first place, last values), a slice of the page's time at a go. */
async function dedupeBySidInSlices(products: ProductRecord[]): Promise<ProductRecord[]> {
  const bySid = new Map<number, ProductRecord>()
  const pause = yielder()
  for (let i = 0; i < products.length; i++) {
    if ((i & 1023) === 0) await pause()
    bySid.set(products[i].SID, products[i])
  }
  const out: ProductRecord[] = []
  for (const p of bySid.values()) {
    if ((out.length & 1023) === 0) await pause()
    out.push(p)
  }
  return out
}

/**
 * The whole catalogue of `store`, saved, with the search table following on `search`.
 * `mode` names the caller ("reset", "periodic", "retry") and changes nothing.
 */
export async function fetchAllStocksAndSave(
  search: SearchDbHandle,
  lastReload: LastReload,
  store: StoreRecord | null | undefined,
  _mode: string,
  progress?: ReloadProgress,
): Promise<void> {
  if (!useOnlineStatusStore().online) return
  try {
    const storeID = store?.id
    if (storeID === undefined || storeID === null || storeID === '') throw new Error('Store Data Not Found')
    const flags = stockFlags(store)

    const counted = (
      await api.get(buildApiUrl('stock/countAllStock'), { params: { storeID, request: 'external' } })
    ).data
    const n = readWholeNumber(counted?.body?.count)
    const total = Number.isFinite(n) && n > 0 ? n : 0

    const gathered: ProductRecord[] = []
    let received = 0
    let offset = 0
    let failure: unknown = null
    // The first page is always asked for; the loop ends at an empty page or once the
    // count is reached, so a back end that ignores the offset cannot keep it going.
    do {
      let rows: unknown
      try {
        await cashierPause()
        const answer = (
          await api.get(buildApiUrl('stock/fetchAllStock'), {
            params: { needle: '', storeID, request: 'external', offset, rowCount: FULL_RELOAD_PAGE_SIZE, ...flags },
          })
        ).data
        rows = answer?.body?.data
        if (!Array.isArray(rows)) throw new Error('The stock answer carried no list')
      } catch (error) {
        logError('Error fetching stock:', error)
        failure = error
        break
      }
      if (rows.length === 0) break
      received += rows.length
      gathered.push(...convertStockRows(rows))
      offset += FULL_RELOAD_PAGE_SIZE
      progress?.(Math.min(offset, total), total)
    } while (offset < total)

    if (failure !== null || received < total || (total === 0 && received > 0)) {
      const why = failure !== null ? `: ${errorText(failure)}` : ''
      throw new IncompleteReload(await incompleteReloadText(received, total, why), received, total)
    }

    logInfo('fetchAllStocksAndSave - Raw products fetched:', gathered.length)
    const active = gathered.filter(isActiveProduct)
    logInfo('fetchAllStocksAndSave - Active products:', active.length)
    const unique = await dedupeBySidInSlices(active)
    logInfo('fetchAllStocksAndSave - Deduplicated products:', unique.length)

    // The steps of a finished reload, in turn: the list, the search table, the time.
    await catalogue.replaceList(unique)
    await updateSearchTable(search)
    await lastReload.stamp(new Date().toISOString())
  } catch (error) {
    logError('Error in fetchAllStocksAndSave:', error)
    // A failure before the first page (the count, the store) leaves a till without
    // products just as empty; it says so too.
    if (!(error instanceof IncompleteReload) && !(await hasCachedProducts())) {
      throw new IncompleteReload(`No products could be loaded: ${errorText(error)}. ${RETRY_HINT}`, 0, 0)
    }
    throw error
  }
}

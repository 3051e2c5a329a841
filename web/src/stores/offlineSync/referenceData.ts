// Customers, bank accounts, categories and pending orders: downloaded from the back end
// and kept in tilloraDB so that the till can sell without the network.
import { ref } from 'vue'
import { api, buildApiUrl } from '@/services/api'
import { allValues, banksStore, categoriesStore, customersStore, offlineInvoicesStore, STORE_KEYS, unpaidInvoicesStore } from '@/services/db'
import type { RecordId } from '@/records/till'
import { useLoaderStore } from '@/stores/loader'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { findProductBySid } from './catalogue'
import type { SyncDialogs } from './dialogs'
import { requireId, type SyncMode, type SyncProgress, type TillSession } from './session'
import { errorText } from '@/services/errors'
import type {
  CategoryRecord,
  CustomerRecord,
  PosBankRecord,
  SavedBanks,
  TransferBankRecord,
  UnpaidInvoiceLine,
  UnpaidInvoiceRecord,
} from './referenceTypes'
import { logError, logInfo, logWarning } from '@/utils/log'

function isOnlineAfterCheck(): boolean {
  const status = useOnlineStatusStore()
  status.initializeOnlineStatus()
  return status.online
}

/** The ids the back end's reference queries name: whose store, and who asks. */
export interface Asker {
  storeID: RecordId | null | undefined
  userID?: RecordId | null | undefined
}

const storeId = (who: Asker) => requireId(who.storeID, 'Store Data Not Found')
const userId = (who: Asker) => requireId(who.userID, 'User Data Not Found')

/** The reference data's own state: the active categories as last fetched or read. */
export class ReferenceData {
  readonly categories = ref<CategoryRecord[]>([])
}

function parseJsonList(value: unknown): unknown {
  return typeof value === 'string' ? JSON.parse(value) : value
}

// ---- customers ------------------------------------------------------------------------

export async function getSavedCustomers(): Promise<CustomerRecord[]> {
  try {
    const list = await customersStore.getItem<CustomerRecord[]>(STORE_KEYS.customers)
    return Array.isArray(list) ? list : []
  } catch (error) {
    logError('Error retrieving saved customers from IndexedDB:', error)
    return []
  }
}

export async function loadStoreCustomers(who: Asker): Promise<CustomerRecord[] | null> {
  try {
    const answer = (
      await api.get(buildApiUrl('customers/search'), { params: { storeID: storeId(who), status: 'active', needle: '' } })
    ).data
    const sent = answer?.body?.customers
    if (sent === undefined || sent === null) return null
    const list = parseJsonList(sent)
    if (!Array.isArray(list)) return null
    await customersStore.setItem(STORE_KEYS.customers, list)
    return list as CustomerRecord[]
  } catch (error) {
    logError('Error getting customers:', error)
    throw error
  }
}

// ---- banks ----------------------------------------------------------------------------

export async function getSavedBanks(): Promise<SavedBanks> {
  try {
    const [pos, transfer] = await Promise.all([
      banksStore.getItem<PosBankRecord[]>(STORE_KEYS.posBanks),
      banksStore.getItem<TransferBankRecord[]>(STORE_KEYS.transferBanks),
    ])
    return { POSBanks: Array.isArray(pos) ? pos : [], TransferBanks: Array.isArray(transfer) ? transfer : [] }
  } catch (error) {
    logError('Error retrieving saved banks from IndexedDB:', error)
    return { POSBanks: [], TransferBanks: [] }
  }
}

export async function storeTransferPOSAccounts(who: Asker): Promise<void> {
  try {
    const answer = (
      await api.get(buildApiUrl('banks/load-Store-TransferPOSAccounts'), {
        params: { storeID: storeId(who), userID: userId(who) },
      })
    ).data
    const data = answer?.body?.data
    const pos = parseJsonList(data?.POSBanks)
    const transfer = parseJsonList(data?.TransferBanks)
    if (!Array.isArray(pos) || !Array.isArray(transfer)) throw new Error('The bank accounts answer carried no lists')
    const activeTransfer = (transfer as TransferBankRecord[]).filter((t) => t?.isActive === '1')
    await banksStore.setItem(STORE_KEYS.posBanks, pos)
    await banksStore.setItem(STORE_KEYS.transferBanks, activeTransfer)
  } catch (error) {
    logError('Error storing banks:', error)
    throw error
  }
}

// ---- categories -----------------------------------------------------------------------

export async function fetchProductCategories(
  holder: ReferenceData,
  session: Pick<TillSession, 'activeStoreD' | 'getTillDataFromLocalForage'>,
  onProgress?: SyncProgress,
): Promise<CategoryRecord[]> {
  const till = await session.getTillDataFromLocalForage()
  const who: Asker = { storeID: session.activeStoreD?.id }
  if (!isOnlineAfterCheck()) {
    logInfo('Offline: Cannot fetch categories')
    return []
  }
  onProgress?.('Fetching product categories...', 0, 1)
  try {
    const appID = till?.tillD?.code
    if (!appID) throw new Error('No till is registered on this device')
    const answer = (
      await api.get(buildApiUrl('productCategory/load'), { params: { storeID: storeId(who), request: 'external', appID } })
    ).data
    const data = answer?.body?.data
    const active = (Array.isArray(data) ? (data as CategoryRecord[]) : []).filter((c) => c?.status === 'active')
    await categoriesStore.setItem(STORE_KEYS.categories, active)
    holder.categories.value = active
    logInfo(`Categories updated: ${active.length} active categories synced`)
    onProgress?.('Product categories fetched', 1, 1)
    return active
  } catch (error) {
    logError('Error fetching product categories:', error)
    throw error
  }
}

export async function getSavedCategories(holder: ReferenceData): Promise<CategoryRecord[]> {
  const held = holder.categories.value
  if (held.length > 0) {
    logInfo('Returning categories from reactive state:', held.length)
    return held
  }
  try {
    const list = await categoriesStore.getItem<CategoryRecord[]>(STORE_KEYS.categories)
    if (!Array.isArray(list)) return []
    if (list.length > 0) holder.categories.value = list
    return list
  } catch (error) {
    logError('Error retrieving saved categories from IndexedDB:', error)
    return []
  }
}

// ---- pending orders -------------------------------------------------------------------

function cachedLines(order: UnpaidInvoiceRecord): unknown[] {
  const data = order?.invoiceData
  if (Array.isArray(data)) return data
  if (typeof data === 'string' && data.trim() !== '') {
    try {
      const parsed = JSON.parse(data)
      return Array.isArray(parsed) ? parsed : []
    } catch (error) {
      logError(`Failed to parse invoiceData for ID ${order?.invID}:`, error)
      return []
    }
  }
  return []
}

// A sale that pays an order waits in the queue until the next upload, and the back end
// lists the order as unpaid until then: it must not come back as a card to be paid twice.
async function invoicesPaidInQueue(): Promise<Set<string>> {
  try {
    const queued = await allValues<{ invID?: unknown }>(offlineInvoicesStore)
    return new Set(queued.map((q) => q.value?.invID).filter((id) => Number(id) > 0).map((id) => String(id)))
  } catch (error) {
    logError('Error reading queued invoices:', error)
    return new Set()
  }
}

export async function fetchUnpaidInvoices(
  dialogs: SyncDialogs,
  who: Asker,
  mode: SyncMode,
  onProgress?: SyncProgress,
): Promise<UnpaidInvoiceRecord[]> {
  if (!isOnlineAfterCheck()) return []
  const loader = useLoaderStore()
  const showed = mode === 'syncNow' && !loader.isLoading
  if (showed) loader.showLoader()
  onProgress?.('Fetching unpaid invoices...', 0, 1)
  try {
    const answer = (
      await api.get(buildApiUrl('invoices/unpaidInvoices'), {
        params: { storeID: storeId(who), request: 'external', userID: userId(who) },
      })
    ).data
    const data = answer?.body?.data
    const paid = await invoicesPaidInQueue()
    const orders = (Array.isArray(data) ? (data as UnpaidInvoiceRecord[]) : [])
      .filter((o) => !paid.has(String(o?.invID)))
      .map((o) => ({
        ...o,
        invoiceData: cachedLines(o),
      }))
    try {
      await unpaidInvoicesStore.setItem(STORE_KEYS.unpaidInvoices, orders)
      logInfo(`Saved ${orders.length} unpaid invoices to LocalForage`)
    } catch (error) {
      logError('Error saving unpaid invoices to LocalForage:', error)
    }
    if (showed) loader.hideLoader()
    onProgress?.('Unpaid invoices fetched', 1, 1)
    return orders
  } catch (error) {
    if (showed) loader.hideLoader()
    if (mode === 'syncNow') dialogs.swalError('Could Not Fetch Unpaid Invoices!', errorText(error))
    logError('Error fetching unpaid invoices:', error)
    throw error
  }
}

export async function getOfflineUnpaidInvoices(): Promise<UnpaidInvoiceRecord[]> {
  try {
    const list = await unpaidInvoicesStore.getItem<UnpaidInvoiceRecord[]>(STORE_KEYS.unpaidInvoices)
    const orders = Array.isArray(list) ? list : []
    logInfo(`Retrieved ${orders.length} unpaid invoices`)
    return orders.filter((o) => o !== null && o !== undefined)
  } catch (error) {
    logError('Error retrieving offline invoices:', error)
    throw error
  }
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '' && value !== 0 && value !== '0'
}

async function joinLine(line: UnpaidInvoiceLine): Promise<Record<string, unknown>> {
  const qty = present(line.Qty) ? line.Qty : 1
  const discounted = present(line.Discounted) ? line.Discounted : line.Price
  const product = await findProductBySid(line.SID)
  if (product) {
    return {
      ...product,
      brand: product.brand || `Product ${line.SID}`,
      description: product.description || '',
      qty,
      SID: line.SID,
      costPrice: line.Cost,
      Sub: line.Sub,
      discounted,
    }
  }
  logWarning(`Product not found for SID ${line.SID}`)
  return {
    SID: line.SID,
    brand: `Product ${line.SID}`,
    description: '',
    qty,
    costPrice: line.Cost,
    Sub: line.Sub,
    discounted,
    sellingPrice: line.Price,
  }
}

/** One pending order by its code, its lines joined to the product cache; [] when offline. */
export async function searchUnpaidInvoiceOnline(who: Asker, invoiceCode: string): Promise<UnpaidInvoiceRecord | null | []> {
  if (!isOnlineAfterCheck()) return []
  const answer = (
    await api.get(buildApiUrl('invoices/unpaidInvoice'), {
      params: { storeID: storeId(who), request: 'external', invoiceCode, userID: userId(who) },
    })
  ).data
  const order = answer?.body?.data as UnpaidInvoiceRecord | null | undefined
  if (!order) return null
  let lines: unknown[] = []
  const data = order.invoiceData
  if (Array.isArray(data)) lines = data
  else if (typeof data === 'string') {
    try {
      const parsed = JSON.parse(data)
      lines = Array.isArray(parsed) ? parsed : []
    } catch (error) {
      logError('Error parsing invoiceData:', error)
    }
  }
  const joined = await Promise.all((lines as UnpaidInvoiceLine[]).map(joinLine))
  return { ...order, invoiceData: joined as UnpaidInvoiceLine[], itemsCount: joined.length }
}

export async function removeUnpaidInvoice(invID: unknown): Promise<void> {
  if (invID === undefined || invID === null || invID === '') {
    logError('Invalid invID provided to removeUnpaidInvoice')
    return
  }
  try {
    const list = await unpaidInvoicesStore.getItem<UnpaidInvoiceRecord[]>(STORE_KEYS.unpaidInvoices)
    const orders = Array.isArray(list) ? list : []
    const kept = orders.filter((o) => String(o?.invID) !== String(invID))
    if (kept.length === orders.length) {
      logWarning(`Invoice with ID ${invID} not found in unpaid invoices`)
      return
    }
    await unpaidInvoicesStore.setItem(STORE_KEYS.unpaidInvoices, kept)
    logInfo(`Successfully removed unpaid invoice with ID ${invID}`)
  } catch (error) {
    logError(`Error removing unpaid invoice with ID ${invID}:`, error)
    throw error
  }
}

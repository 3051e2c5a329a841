// The sales screen's product search: the search field, barcode entry, category chips,
// the brand-sorted paged grid, and the dedicated cashier's list of unpaid orders.
//
// Lookups are answered from the page's in-memory copy of the catalogue (kept equal to
// the search table by the offline-sync store), so a scan costs well under a millisecond
// at tens of thousands of products and never reads the whole list from storage.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef, watch } from 'vue'
import debounce from 'lodash.debounce'
import { storeRules } from '@/records/till'
import { useAuthStore } from '@/stores/auth'
import {
  categoryProducts,
  deduplicateProducts as dedupe,
  findActiveByProductCode,
  findProductBySid,
  searchActiveProducts,
  useOfflineSyncStore,
  type CategoryRecord,
  type ProductRecord,
  type UnpaidInvoiceRecord,
} from '@/stores/offlineSync'
import { catalogue, SEARCH_LIMIT } from '@/stores/offlineSync/catalogue'
import { isActiveProduct } from '@/stores/offlineSync/productRecord'
import { logError, logInfo, logWarning } from '@/utils/log'

export const SEARCH_DEBOUNCE_MS = 300
export const PAGE_SIZES = [10, 15, 20, 25, 30, 50] as const
export const SEARCH_INPUT_ID = 'productInput'


export type DedicatedRole = 'both' | 'cashier' | 'sales-rep' | 'none'

export type EnterAction = 'add-to-cart' | 'show-results' | 'none'
export interface EnterResult {
  products: ProductRecord[]
  action: EnterAction
  product?: ProductRecord
}

/** An unpaid order with its lines joined to the cached products, as the cashier's cards show it. */
export type JoinedUnpaidInvoice = UnpaidInvoiceRecord & { invoiceData: ProductRecord[]; itemsCount: number }

/**
 * How the product lookups are answered. The page answers from the catalogue's copy in
 * memory; the benchmark puts the table scans in their place to compare the two.
 */
export interface ProductLookups {
  /** Active products whose code equals `code` exactly, one per SID. */
  byCode(code: string): Promise<ProductRecord[]>
  /** The first 50 products matching `text` (active ones only unless told), one per SID. */
  search(text: string, activeOnly: boolean): Promise<ProductRecord[]>
  /** The first 50 products of a category ("all": every product) and how many it holds. */
  category(category: unknown): Promise<{ products: ProductRecord[]; total: number }>
}

/** The lookups the page answers with: the catalogue's copy in memory. */
export const catalogueLookups: ProductLookups = {
  byCode: (code) => findActiveByProductCode(code),
  search: (text, activeOnly) => (activeOnly ? searchActiveProducts(text) : catalogue.search(text, SEARCH_LIMIT, false)),
  category: (category) => categoryProducts(categoryKey(category)),
}

/**
 * A category as products name it. Stock rows carry every member as text, so a product's
 * categoryID is "3" while the category list gives the id 3: the chip is matched by its
 * text, or no chip would ever show a product.
 */
function categoryKey(category: unknown): unknown {
  return typeof category === 'number' ? String(category) : category
}

let lookups: ProductLookups = catalogueLookups

/** Replaces how lookups are answered (null puts the catalogue back). */
export function setProductLookups(next: ProductLookups | null): void {
  lookups = next ?? catalogueLookups
}

function isBlank(text: unknown): boolean {
  return typeof text !== 'string' || text.trim() === ''
}

function activeOnly(products: ProductRecord[]): ProductRecord[] {
  return products.filter((p) => isActiveProduct(p))
}

/** The lines of an unpaid order: a list as it is, JSON text parsed (empty text: none). */
function invoiceLines(invoiceData: unknown): unknown[] {
  if (Array.isArray(invoiceData)) return invoiceData
  if (typeof invoiceData === 'string') {
    if (invoiceData === '') return []
    try {
      const parsed = JSON.parse(invoiceData)
      return Array.isArray(parsed) ? parsed : []
    } catch {
      return []
    }
  }
  return []
}

const brandCollator = new Intl.Collator(undefined)

export const useTillProductsStore = defineStore('tillProducts', () => {
  const auth = useAuthStore()

  // ---- state --------------------------------------------------------------------
  // Result lists are replaced whole, never changed in place, so they need no deep watch.
  const searchResults = shallowRef<ProductRecord[]>([])
  const unpaidInvoicesResults = shallowRef<JoinedUnpaidInvoice[]>([])
  const needle = ref('')
  const isSearching = ref(false)
  const categories = shallowRef<CategoryRecord[]>([])
  const selectedCategory = ref<string | number>('all')
  // The category page last put into the grid, and the list it put there.
  let categoryPage: { category: string | number; list: ProductRecord[] } | null = null
  const debouncedSearch = shallowRef<(ReturnType<typeof debounce<(text: string) => Promise<ProductRecord[]>>>) | null>(null)

  /** The search field's own text (the store's `needle` is the last text searched). */
  const inputNeedle = ref('')
  /** The selection the field takes once it shows `inputNeedle` as the store last set it (null: left as it is). */
  const searchSelection = shallowRef<{ start: number; end: number } | null>(null)
  const pageSize = ref<number>(10)
  const currentPage = ref(1)
  /** Counts the requests for the search field's focus; the field's component answers them. */
  const focusRequests = ref(0)
  /** The finished "Reload Products", counted by the reload dialog; the sales screen shows "all" at each. */
  const productsReloaded = ref(0)

  // Every writer of the grid takes a number; a result is shown only while its number is
  // still the newest, so a slow or late search never overwrites a newer list (a scan's
  // category view, a chip clicked meanwhile).
  let resultsSeq = 0
  const nextResultsTicket = () => ++resultsSeq
  const isCurrentTicket = (ticket: number) => ticket === resultsSeq

  // ---- roles --------------------------------------------------------------------
  const isDedicatedStore = computed(() => storeRules(auth.getStoreD).dedicatedCashier)
  const dedicatedRole = computed<DedicatedRole>(() => {
    if (!isDedicatedStore.value) return 'none'
    const roles = Array.isArray(auth.getUser?.roles) ? (auth.getUser?.roles as string[]) : []
    const cashier = roles.includes('cashier')
    const rep = roles.includes('sales-rep')
    if (cashier && rep) return 'both'
    if (cashier) return 'cashier'
    if (rep) return 'sales-rep'
    return 'none'
  })
  const isDedicatedCashier = computed(() => isDedicatedStore.value && dedicatedRole.value === 'cashier')
  const isSalesRep = computed(() => isDedicatedStore.value && dedicatedRole.value === 'sales-rep')

  // ---- grid ---------------------------------------------------------------------
  const storeSearchResults = computed(() => searchResults.value)
  const sortedProducts = computed(() =>
    // Array.prototype.sort is stable: equal brands keep their order.
    [...searchResults.value].sort((a, b) =>
      brandCollator.compare(String(a?.brand ?? '').toLowerCase(), String(b?.brand ?? '').toLowerCase()),
    ),
  )
  const paginatedProducts = computed(() => {
    const start = (currentPage.value - 1) * pageSize.value
    return sortedProducts.value.slice(start, start + pageSize.value)
  })
  const totalPages = computed(() => Math.ceil(sortedProducts.value.length / pageSize.value))
  const invoiceSearchResults = computed(() => unpaidInvoicesResults.value)

  watch(pageSize, () => {
    currentPage.value = 1
    logInfo('Page size changed, reset to page 1')
  })
  watch(
    () => searchResults.value.length,
    () => {
      currentPage.value = 1
    },
  )

  function handlePreviousPage(): void {
    if (currentPage.value > 1) {
      currentPage.value -= 1
      logInfo('Previous page:', currentPage.value)
    }
  }
  function handleNextPage(): void {
    if (currentPage.value < totalPages.value) {
      currentPage.value += 1
      logInfo('Next page:', currentPage.value)
    }
  }

  // ---- lookups ------------------------------------------------------------------
  function deduplicateProducts(list: unknown): ProductRecord[] {
    return dedupe<ProductRecord>(list)
  }

  async function searchProducts(text: unknown): Promise<ProductRecord[]> {
    if (isBlank(text)) return []
    const sync = useOfflineSyncStore()
    const query = text as string
    try {
      const db = sync.initProductSearchDB()
      if (!db) {
        logWarning('Database initialization failed during search, attempting repair')
        void sync.verifyDatabaseHealth()
      }
      return deduplicateProducts(await lookups.search(query, true))
    } catch (error) {
      logError('Error searching products:', error)
      try {
        return (await lookups.search(query, false)).slice(0, SEARCH_LIMIT)
      } catch (fallbackError) {
        logError('LocalForage fallback also failed:', fallbackError)
        return []
      }
    }
  }

  async function searchBarcode(code: unknown): Promise<ProductRecord[] | null> {
    if (typeof code !== 'string' || code === '') return null
    const sync = useOfflineSyncStore()
    try {
      if (!sync.initProductSearchDB()) {
        logInfo('Database initialization failed during barcode search, attempting repair')
        void sync.verifyDatabaseHealth()
      }
      const exact = await lookups.byCode(code)
      if (exact.length > 0) return deduplicateProducts(exact)
      const found = deduplicateProducts(activeOnly(await searchProducts(code)))
      return found.length > 0 ? found : null
    } catch (error) {
      logError('Error searching barcode:', error)
      return null
    }
  }

  function decide(products: ProductRecord[]): EnterResult {
    if (products.length === 1) return { products, action: 'add-to-cart', product: products[0] }
    if (products.length > 1) return { products, action: 'show-results' }
    return { products: [], action: 'none' }
  }

  /** Enter in the field: an exact code first, then the text search. */
  async function handleSearchEnter(text: unknown): Promise<EnterResult> {
    if (isBlank(text)) return { products: [], action: 'none' }
    const query = text as string
    const sync = useOfflineSyncStore()
    try {
      if (!sync.initProductSearchDB()) {
        logInfo('Database initialization failed in handleSearchEnter, attempting repair')
        if (!(await sync.verifyDatabaseHealth())) {
          logInfo('Database health check failed, attempting to initialize')
          await sync.initializeProductsDB(true)
        }
      }
    } catch (error) {
      logError('Error verifying database health:', error)
    }
    try {
      // searchBarcode already ran the text search of this very text when no code
      // matched; running it a second time could only give the same answer.
      const hits = await searchBarcode(query)
      return decide(hits ?? [])
    } catch (error) {
      logError('Error in handleSearchEnter:', error)
      logWarning('Search failed, falling back to LocalForage')
      try {
        const lower = needle.value.toLowerCase()
        const list = await sync.getProductsFromLocalForage()
        const hits = list
          .filter(
            (p) =>
              isActiveProduct(p) &&
              [p.brand, p.productCode, p.description].some((f) => String(f ?? '').toLowerCase().includes(lower)),
          )
          .slice(0, SEARCH_LIMIT)
        return decide(deduplicateProducts(hits))
      } catch (fallbackError) {
        logError('Error in LocalForage fallback search:', fallbackError)
        return { products: [], action: 'none' }
      }
    }
  }

  /** The typing search (debounced by the screen). */
  async function handleSearch(text: string): Promise<ProductRecord[]> {
    const ticket = nextResultsTicket()
    needle.value = text
    isSearching.value = true
    try {
      if (isBlank(text)) return []
      const found = deduplicateProducts(activeOnly(await searchProducts(text)))
      if (isCurrentTicket(ticket)) searchResults.value = found
    } catch (error) {
      logError('Error in handleSearch:', error)
      if (isCurrentTicket(ticket)) searchResults.value = []
    } finally {
      isSearching.value = false
    }
    return searchResults.value
  }

  function createDebouncedSearch(): void {
    debouncedSearch.value?.cancel()
    debouncedSearch.value = debounce((text: string) => handleSearch(text), SEARCH_DEBOUNCE_MS)
  }

  /** Drops a typing search still waiting, and makes any running one's result stale. */
  function cancelPendingSearch(): void {
    debouncedSearch.value?.cancel()
    nextResultsTicket()
  }

  async function loadCategories(): Promise<CategoryRecord[]> {
    try {
      const list = await useOfflineSyncStore().getSavedCategories()
      categories.value = Array.isArray(list) ? list : []
    } catch (error) {
      logError('Error loading categories:', error)
      categories.value = []
      throw error
    }
    return categories.value
  }

  function filterByCategory(category: unknown, products: ProductRecord[]): ProductRecord[] {
    if (category === undefined || category === null || category === 'all') return products
    const id = categoryKey(typeof category === 'object' ? (category as { id?: unknown }).id : category)
    const same = (v: unknown) => v === id || (typeof v === 'number' && String(v) === id)
    return products.filter((p) => same(p.categoryID) || same(p.category))
  }

  async function handleCategoryClick(category: string | number): Promise<void> {
    const ticket = nextResultsTicket()
    selectedCategory.value = category
    logInfo('Category selected:', category)
    try {
      const { products, total } = await lookups.category(category)
      logInfo('Showing ' + products.length + ' of ' + total + ' products in category')
      if (isCurrentTicket(ticket)) {
        searchResults.value = products
        categoryPage = { category, list: products }
      }
    } catch (error) {
      logError('Error loading products:', error)
    }
  }

  /**
   * A blank field shows the selected category. A grid that still shows its page (a scan's
   * code left the field and no search replaced the page meanwhile) is left as it is:
   * loading the same page again would redraw the whole window after every scan.
   */
  function showCategoryOfBlankField(): void {
    const shown = categoryPage
    if (shown && shown.category === selectedCategory.value && shown.list === searchResults.value && !isSearching.value) return
    void handleCategoryClick(selectedCategory.value)
  }

  async function searchUnpaidInvoiceLocally(invoiceCode: unknown): Promise<UnpaidInvoiceRecord | null> {
    if (invoiceCode === undefined || invoiceCode === null || invoiceCode === '') return null
    try {
      const list = await useOfflineSyncStore().getOfflineUnpaidInvoices()
      return (Array.isArray(list) ? list : []).find((inv) => inv?.invoiceCode === invoiceCode) ?? null
    } catch (error) {
      logError('Error searching local unpaid invoices:', error)
      return null
    }
  }

  async function loadOfflineUnpaidInvoices(): Promise<JoinedUnpaidInvoice[]> {
    try {
      const invoices = await useOfflineSyncStore().getOfflineUnpaidInvoices()
      const joined: JoinedUnpaidInvoice[] = []
      for (const invoice of Array.isArray(invoices) ? invoices : []) {
        const copy = { ...invoice } as JoinedUnpaidInvoice
        const lines: ProductRecord[] = []
        for (const raw of invoiceLines(invoice.invoiceData)) {
          const line = (raw ?? {}) as Record<string, unknown>
          const qty = Number(line.Qty) ? line.Qty : 1
          const product = line.SID === undefined || line.SID === null ? null : await findProductBySid(line.SID)
          if (product) {
            lines.push({
              ...product,
              brand: product.brand ?? '',
              description: product.description ?? '',
              qty,
              SID: line.SID,
              costPrice: line.Cost,
              Sub: line.Sub,
              discounted: line.Discounted,
            } as ProductRecord)
          } else {
            logInfo('Product not found for SID ' + String(line.SID) + ' in invoice ' + String(invoice.invoiceCode))
            lines.push({
              brand: 'Product ' + String(line.SID),
              description: '',
              SID: line.SID,
              qty,
              costPrice: line.Cost,
              Sub: line.Sub,
              discounted: line.Discounted,
            } as unknown as ProductRecord)
          }
        }
        copy.invoiceData = lines
        copy.itemsCount = lines.length
        joined.push(copy)
      }
      unpaidInvoicesResults.value = joined
    } catch (error) {
      logError('Error loading offline unpaid invoices:', error)
      unpaidInvoicesResults.value = []
    }
    return unpaidInvoicesResults.value
  }

  function removeUnpaidInvoiceFromState(invID: unknown): void {
    unpaidInvoicesResults.value = unpaidInvoicesResults.value.filter((inv) => String(inv.invID) !== String(invID))
  }

  // ---- the search field ---------------------------------------------------------

  /** The search field takes the focus after the next render. */
  function focusSearchInput(): void {
    focusRequests.value++
  }

  /** Empties the field (the empty-field rule then shows the selected category). */
  function clearSearchField(): void {
    inputNeedle.value = ''
  }

  /** The field's input handler. */
  function onSearchInput(text: string): void {
    try {
      inputNeedle.value = text
      needle.value = text
      if (!debouncedSearch.value) createDebouncedSearch()
      void debouncedSearch.value?.(text)
    } catch (error) {
      logError('Error in handleSearch:', error)
      searchResults.value = []
    }
  }

  /**
   * The text an Enter took leaves the field; what was typed after it (the start of a next
   * scan) stays. A field that no longer begins with that text is the cashier's: it is kept.
   */
  function takeEnteredText(text: string): void {
    if (inputNeedle.value.startsWith(text)) inputNeedle.value = inputNeedle.value.slice(text.length)
  }

  /** The field shows `text`, the selection from `start` to `end`. */
  function showInSearchField(text: string, start: number, end = start): void {
    inputNeedle.value = text
    searchSelection.value = { start, end }
  }

  /**
   * A scanned code nothing took stands in the field where it was scanned, selected, so
   * that the next key or scan replaces it rather than adding to it. A field the cashier
   * changed meanwhile is left as it is.
   */
  function showUntakenScan(code: string, before: { value: string; caret: number }): void {
    if (inputNeedle.value !== before.value) return
    const at = before.caret
    showInSearchField(before.value.slice(0, at) + code + before.value.slice(at), at, at + code.length)
  }

  /** An Enter's lookup: the one product it names, or null (several found fill the grid). */
  async function lookUpEnter(text: string): Promise<ProductRecord | null> {
    const ticket = nextResultsTicket()
    const result = await handleSearchEnter(text)
    if (result.action === 'add-to-cart' && result.product) return result.product
    // What the typing search would have shown; it was cancelled by this Enter.
    if (result.action === 'show-results' && isCurrentTicket(ticket)) searchResults.value = result.products
    return null
  }

  /**
   * The categories a sync brought: the chips show them (an empty list changes nothing),
   * and a selected category that is no longer among them gives way to "all".
   */
  function adoptCategories(list: CategoryRecord[]): void {
    if (!Array.isArray(list) || list.length === 0) return
    logInfo('Categories updated from store, reloading UI:', list.length)
    categories.value = list
    if (selectedCategory.value !== 'all' && !list.some((c) => c.id === selectedCategory.value)) {
      logInfo('Selected category no longer exists, resetting to "all"')
      void handleCategoryClick('all')
    }
  }

  /** The screen's start: debounced search made, "all" selected, first page of 10. */
  function resetSearchColumn(): void {
    createDebouncedSearch()
    inputNeedle.value = ''
    selectedCategory.value = 'all'
    pageSize.value = 10
    currentPage.value = 1
  }

  return {
    searchResults,
    unpaidInvoicesResults,
    needle,
    isSearching,
    categories,
    selectedCategory,
    debouncedSearch,
    inputNeedle,
    searchSelection,
    pageSize,
    currentPage,
    focusRequests,
    productsReloaded,
    storeSearchResults,
    sortedProducts,
    paginatedProducts,
    totalPages,
    invoiceSearchResults,
    isDedicatedStore,
    dedicatedRole,
    isDedicatedCashier,
    isSalesRep,
    deduplicateProducts,
    searchProducts,
    searchBarcode,
    handleSearchEnter,
    handleSearch,
    createDebouncedSearch,
    cancelPendingSearch,
    loadCategories,
    filterByCategory,
    handleCategoryClick,
    showCategoryOfBlankField,
    handlePreviousPage,
    handleNextPage,
    searchUnpaidInvoiceLocally,
    loadOfflineUnpaidInvoices,
    removeUnpaidInvoiceFromState,
    focusSearchInput,
    clearSearchField,
    onSearchInput,
    takeEnteredText,
    showInSearchField,
    showUntakenScan,
    lookUpEnter,
    adoptCategories,
    resetSearchColumn,
  }
})

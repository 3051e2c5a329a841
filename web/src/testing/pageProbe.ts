// The page's probe for the tests and benchmarks that drive the built page from outside (the
// host's window tests and window benchmark through the web view's inspector, the browser tests
// through Playwright): the few states only the stores hold, and the few store and flow actions
// those drivers call, on window.__tilloraProbe. Each member reads or calls its store through the
// store's own hook (or the flow that owns the action), so renaming a store or one of these
// members breaks the type check here, not a test at run time.
//
// It ships in the production bundle, which is what the tests run against. It gives no more
// than the mounted app already shows any script of the page (#app's __vue_app__ holds every
// store): state as read-only views, and the actions below.
import { readonly, type DeepReadonly } from 'vue'
import type { Pinia } from 'pinia'
import { entersHandled } from '@/flows/searchEntry'
import type { StoreRecord } from '@/records/till'
import { useAuthStore } from '@/stores/auth'
import type { UserRecord } from '@/stores/auth/types'
import { useCartStore } from '@/stores/cart'
import { useCurrencyStore } from '@/stores/currency'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import type { ReloadProgress } from '@/stores/offlineSync/session'
import { usePaymentStore } from '@/stores/payment'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import { useTillProductsStore, type EnterAction } from '@/stores/tillProducts'

/** What the drivers read and call; grouped, and named, as the stores they come from. */
export interface PageProbe {
  readonly offlineSync: {
    /** A download run of the synchronisation is under way. */
    readonly isFetching: boolean
    /** An upload of the queued records is under way. */
    readonly isSyncing: boolean
    /** The periodic run is scheduled: the run the page starts as it loads has begun. */
    readonly periodicRunSet: boolean
    /** When the whole catalogue was last downloaded and saved; null before the first time. */
    readonly lastProductsReloadTime: string | null
    /** The page's own "Reload Products": the whole catalogue downloaded and saved again. */
    fetchAllStocksAndSave(mode: 'reset', progress?: ReloadProgress): Promise<void>
  }
  readonly auth: {
    /** The active store (null before a login). */
    readonly getStoreD: DeepReadonly<StoreRecord> | null
    /** The logged-in user (null while nobody is). */
    readonly getUser: DeepReadonly<UserRecord> | null
  }
  readonly currency: {
    /** An amount in the active store's money format. */
    formatCurrency(value: unknown): string
  }
  readonly tillPaymentSummary: {
    /** Whether the user has a shift open on this device. */
    hasOpenShift(storeID: unknown, userID: unknown): Promise<boolean>
  }
  readonly tillProducts: {
    /** The search field's own text. */
    readonly inputNeedle: string
    /** A typing search is running. */
    readonly isSearching: boolean
    /** How many "Reload Products" have finished since the page loaded. */
    readonly productsReloaded: number
    /** What Enter on `text` in the search field decides (handleSearchEnter), and how many products it found. */
    searchEnter(text: string): Promise<{ action: EnterAction; found: number }>
    /** Resolves once every Enter pressed so far has been handled; like an Enter, it drops a typing search still waiting. */
    entersHandled(): Promise<void>
    /** Runs a typing search still waiting for its pause at once, and waits for it. */
    runPendingSearch(): Promise<void>
  }
  readonly cart: {
    /** The number of lines in the cart. */
    readonly lineCount: number
  }
  readonly payment: {
    /** The payment dialog is open. */
    readonly showPaymentModal: boolean
  }
}

declare global {
  interface Window {
    /** Set once the app has mounted (main.ts). */
    __tilloraProbe?: PageProbe
  }
}

function view<T extends object>(value: T | null | undefined): DeepReadonly<T> | null {
  return value ? (readonly(value) as DeepReadonly<T>) : null
}

/** The probe over the stores of `pinia`; each store is reached when a member is read. */
function pageProbe(pinia: Pinia): PageProbe {
  return Object.freeze({
    offlineSync: Object.freeze({
      get isFetching() {
        return useOfflineSyncStore(pinia).isFetching
      },
      get isSyncing() {
        return useOfflineSyncStore(pinia).isSyncing
      },
      get periodicRunSet() {
        return useOfflineSyncStore(pinia).fetchInterval !== null
      },
      get lastProductsReloadTime() {
        return useOfflineSyncStore(pinia).lastProductsReloadTime
      },
      fetchAllStocksAndSave: (mode: 'reset', progress?: ReloadProgress) =>
        useOfflineSyncStore(pinia).fetchAllStocksAndSave(mode, progress),
    }),
    auth: Object.freeze({
      get getStoreD() {
        return view(useAuthStore(pinia).getStoreD)
      },
      get getUser() {
        return view(useAuthStore(pinia).getUser)
      },
    }),
    currency: Object.freeze({
      formatCurrency: (value: unknown) => useCurrencyStore(pinia).formatCurrency(value),
    }),
    tillPaymentSummary: Object.freeze({
      hasOpenShift: async (storeID: unknown, userID: unknown) =>
        Boolean(await useTillPaymentSummaryStore(pinia).findOpenShift(storeID, userID)),
    }),
    tillProducts: Object.freeze({
      get inputNeedle() {
        return useTillProductsStore(pinia).inputNeedle
      },
      get isSearching() {
        return useTillProductsStore(pinia).isSearching
      },
      get productsReloaded() {
        return useTillProductsStore(pinia).productsReloaded
      },
      searchEnter: async (text: string) => {
        const result = await useTillProductsStore(pinia).handleSearchEnter(text)
        return { action: result.action, found: result.products.length }
      },
      entersHandled: () => entersHandled(),
      runPendingSearch: async () => {
        await useTillProductsStore(pinia).debouncedSearch?.flush()
      },
    }),
    cart: Object.freeze({
      get lineCount() {
        return useCartStore(pinia).cart.length
      },
    }),
    payment: Object.freeze({
      get showPaymentModal() {
        return usePaymentStore(pinia).showPaymentModal
      },
    }),
  })
}

/** Puts the probe on window for the drivers; main.ts calls it once the app has mounted. */
export function installPageProbe(pinia: Pinia): void {
  window.__tilloraProbe = pageProbe(pinia)
}

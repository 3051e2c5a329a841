// Money formatting in the active store's currency.
import { defineStore, getActivePinia } from 'pinia'
import { computed, ref } from 'vue'
import type { StoreRecord } from '@/records/till'
import { formatMoney, moneyFormat } from '@/utils/currency'

export const useCurrencyStore = defineStore('currency', () => {
  const pinia = getActivePinia()
  const showDecimals = ref(false)

  // The active store is the auth store's activeStoreD. It is read through the
  // registry's state, so this store follows it whenever it changes and works before
  // the auth store has been created (naira until then).
  const activeStore = computed<StoreRecord | null>(() => {
    const state = pinia?.state.value as Record<string, { activeStoreD?: StoreRecord | null } | undefined> | undefined
    return state?.auth?.activeStoreD ?? null
  })

  const format = computed(() => moneyFormat(activeStore.value?.settings?.Curr, showDecimals.value))
  const currency = computed(() => format.value.currency)
  const locale = computed(() => format.value.locale)
  const currencySymbol = computed(() => format.value.currencySymbol)
  const formatter = computed(() => format.value.formatter)

  function setShowDecimals(flag: boolean): void {
    showDecimals.value = flag
  }

  /** An amount in the store's money format; "" for null or missing. */
  function formatCurrency(value: unknown): string {
    return formatMoney(value, format.value)
  }

  return { showDecimals, currency, locale, currencySymbol, formatter, setShowDecimals, formatCurrency }
})

// What a customer pays with: the cash, card-terminal and transfer amounts with their banks
// and references (one set per dialog, made by `createTender`), and the cached banks and
// customers that the payment and deposit dialogs both choose from.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef, type Ref } from 'vue'
import type { RecordId } from '@/records/till'
import { logError } from '@/utils/log'
import { useOfflineSyncStore, type CustomerRecord, type PosBankRecord, type TransferBankRecord } from '@/stores/offlineSync'
import { formattedNumberField } from '@/services/amountField'
import type { NumberFieldValue } from '@/utils/numberText'

/** The customer select's text of a customer: phone, " | ", name, upper case. */
export function customerLabel(c: { phone?: unknown; name?: unknown }): string {
  return `${String(c.phone ?? '')} | ${String(c.name ?? '')}`.toUpperCase()
}

interface CustomerIndex<C> {
  search(query: string, limit?: number): C[]
}

/**
 * A search over the cached customers: each label is made upper case once, so a search
 * over thousands of customers is one pass of substring tests.
 */
export function indexCustomers<C extends { phone?: unknown; name?: unknown }>(list: readonly C[]): CustomerIndex<C> {
  const labels = list.map((c) => customerLabel(c))
  return {
    search(query: string, limit = 50): C[] {
      const needle = query.trim().toUpperCase()
      const out: C[] = []
      for (let i = 0; i < list.length && out.length < limit; i++) {
        if (needle === '' || labels[i].includes(needle)) out.push(list[i])
      }
      return out
    },
  }
}

/** A dialog's amounts, banks and references; `empty` is what an amount holds when cleared. */
export function createTender<A extends NumberFieldValue | string>(empty: A) {
  const cash = ref(empty) as Ref<A>
  const pos = ref(empty) as Ref<A>
  const transfer = ref(empty) as Ref<A>
  const posBank = ref<RecordId>('')
  const posDesc = ref('')
  const transferBank = ref<RecordId>('')
  const transferDesc = ref('')

  /** The amounts back to `empty`, the banks and references to empty text. */
  function clear(): void {
    cash.value = empty
    pos.value = empty
    transfer.value = empty
    posBank.value = ''
    posDesc.value = ''
    transferBank.value = ''
    transferDesc.value = ''
  }

  return {
    cash,
    pos,
    transfer,
    posBank,
    posDesc,
    transferBank,
    transferDesc,
    formattedCash: formattedNumberField(cash as Ref<NumberFieldValue>),
    formattedPos: formattedNumberField(pos as Ref<NumberFieldValue>),
    formattedTransfer: formattedNumberField(transfer as Ref<NumberFieldValue>),
    clear,
  }
}

export const useTenderStore = defineStore('tender', () => {
  const customersLoaded = shallowRef<CustomerRecord[] | null>(null)
  const POSBanks = ref<PosBankRecord[]>([])
  const TransferBanks = ref<TransferBankRecord[]>([])

  const customerIndex = computed(() => indexCustomers(customersLoaded.value ?? []))
  /** Customers whose select text contains the query (at most `limit`). */
  function searchCustomers(query: string, limit = 50): CustomerRecord[] {
    return customerIndex.value.search(query, limit)
  }

  /** The cached banks (those without an id left out); none when the cache cannot be read. */
  async function loadSavedBanks(): Promise<void> {
    let pos: PosBankRecord[] = []
    let transfer: TransferBankRecord[] = []
    try {
      const saved = await useOfflineSyncStore().getSavedBanks()
      const usable = <T extends { id?: unknown }>(list: unknown): T[] =>
        (Array.isArray(list) ? list : []).filter((b): b is T => b != null && (b as T).id != null)
      pos = usable<PosBankRecord>(saved?.POSBanks)
      transfer = usable<TransferBankRecord>(saved?.TransferBanks)
    } catch (error) {
      logError('Error loading saved banks:', error)
    }
    POSBanks.value = pos
    TransferBanks.value = transfer
  }

  async function loadSavedCustomers(): Promise<void> {
    try {
      const list = await useOfflineSyncStore().getSavedCustomers()
      customersLoaded.value = Array.isArray(list) ? list : []
    } catch (error) {
      logError('Error loading saved customers:', error)
      customersLoaded.value = []
    }
  }

  return { customersLoaded, POSBanks, TransferBanks, searchCustomers, loadSavedBanks, loadSavedCustomers }
})

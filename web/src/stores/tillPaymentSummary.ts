// The running payment totals of each shift, and the look-up of a user's open shift.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { allValues, offlineBalanceStore, openTilloraStore } from '@/services/db'
import {
  addPaymentToSummary,
  buildSessionSummary,
  type PaymentBreakdown,
  type SessionSummaryRecord,
  type ShiftRecord,
} from '@/records/sale'
import type { RecordId } from '@/records/till'

const paymentSummaryStore = openTilloraStore('paymentSummary')

/** Ids from the back end arrive as numbers or as text; a shift belongs to the same user either way. */
export function sameId(a: unknown, b: unknown): boolean {
  return a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b)
}

/** Whether a stored shift record is open (the number 0; text from an older write counts too). */
export function isOpenShift(record: unknown): record is ShiftRecord {
  const active = (record as { isActive?: unknown } | null)?.isActive
  return active === 0 || active === '0'
}

/** The open shift of a user in a store among shift records in key order, or null. */
export function openShiftAmong(records: unknown[], storeID: unknown, userID: unknown): ShiftRecord | null {
  for (const r of records) {
    const s = r as ShiftRecord | null
    if (s && isOpenShift(s) && sameId(s.storeID, storeID) && sameId(s.userID, userID)) return s
  }
  return null
}

export const useTillPaymentSummaryStore = defineStore('tillPaymentSummary', () => {
  const currentSessionSummary = ref<SessionSummaryRecord | null>(null)
  // Each booking reads, changes and writes the record back; they run one after another
  // so that two bookings never both start from the same old totals.
  let queue: Promise<unknown> = Promise.resolve()

  function serialised<T>(work: () => Promise<T>): Promise<T> {
    const next = queue.then(work, work)
    queue = next.catch(() => undefined)
    return next
  }

  /** The shift's totals, made with zeros (and stored) when the shift has none yet. */
  function initializeSession(tillSessionID: string, userID: RecordId, storeID: RecordId): Promise<SessionSummaryRecord> {
    return serialised(async () => {
      try {
        const key = String(tillSessionID)
        let summary = await paymentSummaryStore.getItem<SessionSummaryRecord>(key)
        if (!summary) {
          summary = buildSessionSummary(key, userID, storeID)
          await paymentSummaryStore.setItem(key, summary)
        }
        currentSessionSummary.value = summary
        return summary
      } catch (error) {
        console.error('Error initializing payment session:', error)
        throw error
      }
    })
  }

  /** Books one payment into the shift's totals (summed exactly) and returns the new totals. */
  function addPaymentToSession(
    tillSessionID: string,
    payment: Partial<PaymentBreakdown> | PaymentBreakdown,
  ): Promise<SessionSummaryRecord> {
    return serialised(async () => {
      try {
        const key = String(tillSessionID)
        const summary = await paymentSummaryStore.getItem<SessionSummaryRecord>(key)
        if (!summary) throw new Error(`Payment session ${tillSessionID} not found`)
        const next = addPaymentToSummary(summary, payment ?? {})
        await paymentSummaryStore.setItem(key, next)
        currentSessionSummary.value = next
        console.log('Payment summary updated:', next)
        return next
      } catch (error) {
        console.error('Error adding payment to session:', error)
        throw error
      }
    })
  }

  /** The open shift of this user in this store, or null (also after a storage error). */
  async function findOpenShift(storeID: unknown, userID: unknown): Promise<ShiftRecord | null> {
    try {
      const rows = await allValues<ShiftRecord>(offlineBalanceStore)
      return openShiftAmong(
        rows.map((r) => r.value),
        storeID,
        userID,
      )
    } catch (error) {
      console.error('Error retrieving open balance:', error)
      return null
    }
  }

  return { currentSessionSummary, initializeSession, addPaymentToSession, findOpenShift }
})

// The running payment totals of each shift, and the look-up of a user's open shift.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { allValues, offlineBalanceStore, offlineInvoicesStore, openTilloraStore } from '@/services/db'
import {
  addPaymentToSummary,
  buildSessionSummary,
  type PaymentBreakdown,
  type SessionSummaryRecord,
  type ShiftRecord,
} from '@/records/sale'
import type { RecordId } from '@/records/till'
import { logError, logInfo, logWarning } from '@/utils/log'

const paymentSummaryStore = openTilloraStore('paymentSummary')

/** Ids from the back end arrive as numbers or as text; a shift belongs to the same user either way. */
function sameId(a: unknown, b: unknown): boolean {
  return a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b)
}

/** Whether a stored shift record is open (the number 0; text from an older write counts too). */
function isOpenShift(record: unknown): record is ShiftRecord {
  const active = (record as { isActive?: unknown } | null)?.isActive
  return active === 0 || active === '0'
}

/** The open shift of a user in a store among shift records in key order, or null. */
function openShiftAmong(records: unknown[], storeID: unknown, userID: unknown): ShiftRecord | null {
  for (const r of records) {
    const s = r as ShiftRecord | null
    if (s && isOpenShift(s) && sameId(s.storeID, storeID) && sameId(s.userID, userID)) return s
  }
  return null
}

/** A queued sale as far as its booking needs it. */
type QueuedSale = { uniqueID?: unknown; tillSessionID?: unknown; invStatus?: unknown; paymentData?: unknown }

/** The payment of a queued paid sale, or null when it carries none that can be read. */
function paymentOf(sale: QueuedSale): Partial<PaymentBreakdown> | null {
  if (sale.invStatus !== 'processed' || typeof sale.paymentData !== 'string') return null
  try {
    const payment = JSON.parse(sale.paymentData) as unknown
    return payment && typeof payment === 'object' ? (payment as Partial<PaymentBreakdown>) : null
  } catch {
    return null
  }
}

async function queuedSales(): Promise<QueuedSale[]> {
  return (await allValues<QueuedSale>(offlineInvoicesStore)).map((r) => r.value).filter((v) => v && typeof v === 'object')
}

const ofSession = (sales: QueuedSale[], key: string) => sales.filter((s) => String(s.tillSessionID) === key)

/**
 * The totals with every queued sale of the shift that they miss booked in. Totals kept
 * before sales were booked by ID had each queued sale booked already: they take the
 * queue's IDs as they are.
 */
function withQueuedSales(summary: SessionSummaryRecord, sales: QueuedSale[]): SessionSummaryRecord {
  const mine = ofSession(sales, String(summary.tillSessionID))
  if (!Array.isArray(summary.bookedSales)) return { ...summary, bookedSales: mine.map((s) => String(s.uniqueID)) }
  const booked = new Set(summary.bookedSales)
  let next = summary
  for (const sale of mine) {
    const id = String(sale.uniqueID)
    const payment = paymentOf(sale)
    if (booked.has(id) || !payment) continue
    logWarning(`Booking queued sale ${id}, which its shift's totals missed`)
    next = { ...addPaymentToSummary(next, payment), bookedSales: [...(next.bookedSales ?? []), id] }
    booked.add(id)
  }
  return next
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

  // Shifts whose totals were checked against the queue since the page loaded.
  const checked = new Set<string>()

  async function stored(key: string): Promise<SessionSummaryRecord | null> {
    return paymentSummaryStore.getItem<SessionSummaryRecord>(key)
  }

  /** Writes the totals when they changed, and shows them when they are the shown shift's. */
  async function keep(before: SessionSummaryRecord, after: SessionSummaryRecord): Promise<SessionSummaryRecord> {
    if (after !== before) await paymentSummaryStore.setItem(String(after.tillSessionID), after)
    if (currentSessionSummary.value?.tillSessionID === after.tillSessionID) currentSessionSummary.value = after
    return after
  }

  /**
   * The shift's totals, made with zeros (and stored) when the shift has none yet. The first
   * time in a page's life they are checked against the queue, so that a sale saved just
   * before the till stopped is in them.
   */
  function initializeSession(tillSessionID: string, userID: RecordId, storeID: RecordId): Promise<SessionSummaryRecord> {
    return serialised(async () => {
      try {
        const key = String(tillSessionID)
        let summary = await stored(key)
        if (!summary) {
          summary = buildSessionSummary(key, userID, storeID)
          await paymentSummaryStore.setItem(key, summary)
        }
        if (!checked.has(key)) {
          summary = await keep(summary, withQueuedSales(summary, await queuedSales()))
          checked.add(key)
        }
        currentSessionSummary.value = summary
        return summary
      } catch (error) {
        logError('Error initializing payment session:', error)
        throw error
      }
    })
  }

  /**
   * Books one payment into the shift's totals (summed exactly) and returns the new totals.
   * A sale named by `saleID` is booked once: booking it again changes nothing.
   */
  function addPaymentToSession(
    tillSessionID: string,
    payment: Partial<PaymentBreakdown> | PaymentBreakdown,
    saleID?: string,
  ): Promise<SessionSummaryRecord> {
    return serialised(async () => {
      try {
        const key = String(tillSessionID)
        const found = await stored(key)
        if (!found) throw new Error(`Payment session ${tillSessionID} not found`)
        let summary = found
        if (saleID !== undefined && !Array.isArray(summary.bookedSales)) summary = withQueuedSales(summary, await queuedSales())
        const booked = summary.bookedSales ?? []
        if (saleID !== undefined && booked.includes(saleID)) {
          logWarning(`Sale ${saleID} is booked already`)
          currentSessionSummary.value = await keep(found, summary)
          return summary
        }
        const next = addPaymentToSummary(summary, payment ?? {})
        if (saleID !== undefined) next.bookedSales = [...booked, saleID]
        await paymentSummaryStore.setItem(key, next)
        currentSessionSummary.value = next
        logInfo('Payment summary updated:', next.tillSessionID, next.transactionCount)
        return next
      } catch (error) {
        logError('Error adding payment to session:', error)
        throw error
      }
    })
  }

  /**
   * Books the queued sales that their shifts' totals miss (the upload is about to take
   * them off the queue, and with them the last trace of a booking that was cut off).
   * Never raises.
   */
  function bookQueuedSales(sales: QueuedSale[]): Promise<void> {
    return serialised(async () => {
      try {
        const sessions = new Set(sales.map((s) => String(s.tillSessionID)))
        for (const key of sessions) {
          const summary = await stored(key)
          if (summary) await keep(summary, withQueuedSales(summary, sales))
        }
      } catch (error) {
        logError('Error booking queued sales:', error)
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
      logError('Error retrieving open balance:', error)
      return null
    }
  }

  return { currentSessionSummary, initializeSession, addPaymentToSession, bookQueuedSales, findOpenShift }
})

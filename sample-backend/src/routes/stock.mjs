// The store's catalogue: full download in pages and per-till incremental updates.
import { ok, fail, required } from '../envelope.mjs'
import { rowPassesFlags, rowMatchesNeedle } from '../catalogue.mjs'

// The flags as the till sends them; when absent, what the store's own settings imply
// (the till derives them from the same settings), so counts and pages agree.
function flags(store, query) {
  const s = store.settings ?? {}
  return {
    noNegativeQty: query.noNegativeQty ?? (s.SalesQty === 'Y' ? 'false' : 'true'),
    noExpired: query.noExpired ?? (s.SalesExp === 'Y' ? 'false' : 'true'),
  }
}

function storeOf(state, query) {
  required(query, 'storeID')
  const store = state.store(query.storeID)
  if (!store) throw Object.assign(new Error('Store not found'), { answer: fail(404, 'Store not found') })
  return store
}

function wholeNumber(text, fallback) {
  const n = parseInt(text, 10)
  return Number.isFinite(n) && n >= 0 ? n : fallback
}

function visibleRows(state, store, query) {
  const f = flags(store, query)
  const today = new Date()
  const key = [store.id, f.noNegativeQty, f.noExpired, query.needle ?? '', today.toISOString().slice(0, 10)].join('|')
  return state.cachedRows(key, () =>
    state.catalogue(store.id).filter((r) => rowPassesFlags(r, f, today) && rowMatchesNeedle(r, query.needle)))
}

function pendingUpdates(state, store, till) {
  return state.stockUpdates(store.id).slice(state.tillCursor(till))
}

function tillOf(state, store, query) {
  required(query, 'appID')
  const till = state.tillByCode(store.id, query.appID)
  if (!till) throw Object.assign(new Error('Till not found'), { answer: fail(404, 'No till with this code in the store') })
  return till
}

const guarded = (fn) => (ctx) => {
  try {
    return fn(ctx)
  } catch (e) {
    if (e.answer) return e.answer
    throw e
  }
}

export const routes = {
  'GET stock/countAllStock': guarded(({ state, query }) => {
    const store = storeOf(state, query)
    return ok({ count: visibleRows(state, store, query).length })
  }),

  'GET stock/fetchAllStock': guarded(({ state, query }) => {
    const store = storeOf(state, query)
    const rows = visibleRows(state, store, query)
    const offset = wholeNumber(query.offset, 0)
    const rowCount = Math.min(wholeNumber(query.rowCount, 100) || 100, 1000)
    return ok({ count: rows.length, data: rows.slice(offset, offset + rowCount).map((r) => ({ ...r })) })
  }),

  'GET stock/countUpdatedStock': guarded(({ state, query }) => {
    const store = storeOf(state, query)
    const till = tillOf(state, store, query)
    return ok({ itemCount: pendingUpdates(state, store, till).length })
  }),

  // Delivered updates count as taken by that till: the next call brings the ones after them.
  // An update that the download flags would leave out comes as inactive, so that the till
  // drops its copy, exactly as a full reload would.
  'GET stock/fetchUpdatedStock': guarded((call) => {
    const { state, query } = call
    const store = storeOf(state, query)
    const till = tillOf(state, store, query)
    const f = flags(store, query)
    const offset = wholeNumber(query.offset, 0)
    const rowCount = Math.min(wholeNumber(query.rowCount, 200) || 200, 1000)
    const pending = pendingUpdates(state, store, till)
    const batch = pending.slice(offset, offset + rowCount)
    if (batch.length > 0) {
      const from = state.tillCursor(till) + offset
      // The request log shows which updates went out with which answer.
      call.delivered = [from, from + batch.length]
      state.setTillCursor(till, from + batch.length)
      state.changed()
    }
    const today = new Date()
    const data = batch.map(({ row }) => (rowPassesFlags(row, f, today) ? { ...row } : { ...row, isActive: '0' }))
    return ok({ data, itemCount: pending.length })
  }),
}

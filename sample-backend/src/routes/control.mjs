// The control API that tests use (never offered to pages: it sends no CORS headers).
import { seedWorld } from '../seed.mjs'

const sameId = (a, b) => a != null && b != null && String(a) === String(b)

const COLLECTIONS = ['stores', 'tills', 'users', 'categories', 'customers', 'posBanks', 'transferBanks',
  'setupCodes', 'orders', 'shifts', 'extraPictures']

function findIn(list, id) {
  return list.find((x) => sameId(x.id ?? x.code ?? x.invID ?? x.uniqueID, id))
}

function summary(data, includeCatalogue) {
  const copy = { ...data }
  if (!includeCatalogue) {
    copy.catalogues = Object.fromEntries(Object.entries(data.catalogues).map(([k, rows]) => [k, { count: rows.length }]))
  }
  return copy
}

// Applies stock changes to a store's catalogue and appends them to its update log.
function applyStockUpdates(state, storeID, updates) {
  const rows = state.catalogue(storeID)
  const log = state.stockUpdates(storeID)
  for (const u of updates) {
    const oldStockID = parseInt(u.oldStockID ?? 0, 10) || 0
    const existing = rows.find((r) => String(r.SID) === String(u.SID))
    const base = oldStockID > 0 ? rows.find((r) => String(r.SID) === String(oldStockID)) : existing
    const row = { ...(base ?? {}), ...u, SID: String(u.SID ?? state.nextSID(storeID)), oldStockID: String(oldStockID) }
    row.stockVersion = String((parseInt(base?.stockVersion ?? '0', 10) || 0) + 1)
    if (oldStockID > 0) {
      const at = rows.findIndex((r) => String(r.SID) === String(oldStockID))
      if (at >= 0) rows.splice(at, 1)
    }
    const { oldStockID: _omit, ...stored } = row
    const at = rows.findIndex((r) => String(r.SID) === row.SID)
    if (at >= 0) rows[at] = stored
    else rows.push(stored)
    log.push({ seq: ++state.data.updateSeq, row })
  }
  state.catalogueChanged()
  state.changed()
  return log.length
}

// A deterministic mix of changes: price changes, restocks under a new SID, removals, new products.
function generatedUpdates(state, storeID, { count = 10, seed = 1 } = {}) {
  const active = state.catalogue(storeID).filter((r) => r.isActive === '1')
  const out = []
  let next = state.nextSID(storeID)
  for (let i = 0; i < count; i++) {
    const row = active[(i * 7 + seed) % Math.max(1, active.length)]
    const kind = (i + seed) % 10
    if (!row || kind === 9) {
      out.push({ SID: String(next++), productCode: `29${String(next).padStart(11, '0')}`, brand: `new arrival ${i + 1}`,
        description: '{"other":"New"}', categoryID: row?.categoryID ?? '0', discounts: '[]', expiryDate: '', generics: '[]',
        manufacturer: 'Tillora Foods', productType: 'Goods', itemShowTill: '1', costPrice: '100.00', sellingPrice: '150.00',
        stockIn: 'Piece', stockQty: '10', isActive: '1' })
    } else if (kind < 6) {
      out.push({ SID: row.SID, sellingPrice: (Number(row.sellingPrice) + 10 * (i + 1)).toFixed(2) })
    } else if (kind < 8) {
      out.push({ SID: String(next++), oldStockID: row.SID, stockQty: String(parseInt(row.stockQty, 10) + 50) })
    } else {
      out.push({ SID: row.SID, isActive: '0' })
    }
  }
  return out
}

export function controlRoutes(server) {
  const { state, log, faults } = server
  const storeIdOf = (body) => body.storeID ?? state.data.stores[0]?.id
  return {
    'GET requests': ({ query }) => ({ entries: log.query({ ...query, preflight: query.preflight === '1' }), inFlight: [...log.inFlight] }),
    'POST requests/clear': () => {
      log.clear()
      return { cleared: true }
    },
    'POST reset': ({ body }) => {
      state.replace(seedWorld(body.seed ?? server.options.seed))
      log.clear()
      faults.clear()
      return { reset: true, seed: body.seed ?? server.options.seed }
    },
    'GET faults': () => ({ rules: faults.list() }),
    'POST faults': ({ body }) => {
      const rules = Array.isArray(body.rules) ? body.rules : [body]
      return { rules: rules.map((s) => faults.add(s).id) }
    },
    // Answers held by "holdAnswer": what they were asked, and letting them go.
    'GET faults/held': () => ({ held: faults.held.map((h) => ({ method: h.entry.method, endpoint: h.entry.endpoint, body: h.entry.body })) }),
    'POST faults/release': () => ({ released: faults.release() }),
    'POST faults/clear': () => {
      faults.clear()
      return { cleared: true }
    },
    'GET state': ({ query }) => summary(state.data, query.include === 'catalogue'),
    'POST state': ({ body }) => {
      state.replace(body.data ?? body)
      return { replaced: true }
    },
    'POST records': ({ body }) => {
      if (!COLLECTIONS.includes(body.collection)) throw new Error(`collection must be one of ${COLLECTIONS.join(', ')}`)
      const list = state.data[body.collection]
      if (body.add) {
        const added = structuredClone(body.add)
        list.push(added)
        state.replace(state.data) // hashes a plain password of a new user
        return { added: true }
      }
      const item = findIn(list, body.id)
      if (!item) throw new Error(`no ${body.collection} record ${body.id}`)
      if (body.remove) list.splice(list.indexOf(item), 1)
      else deepAssign(item, body.set ?? {})
      state.replace(state.data)
      return { updated: true }
    },
    'POST catalogue': ({ body }) => {
      const storeID = storeIdOf(body)
      // Every row's stock moved by the same amount: a whole catalogue that changed, for a
      // till's full reload, without sending the rows.
      if (body.stockDelta !== undefined) {
        const delta = parseInt(body.stockDelta, 10) || 0
        const rows = state.catalogue(storeID)
        for (const row of rows) row.stockQty = String((parseInt(row.stockQty, 10) || 0) + delta)
        state.catalogueChanged()
        state.changed()
        return { storeID, count: rows.length }
      }
      if (Array.isArray(body.rows)) {
        state.data.catalogues[String(storeID)] = structuredClone(body.rows)
        state.catalogueChanged()
        state.changed()
        return { storeID, count: body.rows.length }
      }
      const first = body.firstSID ?? (String(storeID) === '1' ? 1001 : Number(storeID) * 100000 + 1)
      const count = state.generateCatalogue(storeID, { size: Number(body.size ?? 100), seed: Number(body.seed ?? 1), firstSID: first, mix: body.mix ?? {} })
      return { storeID, count }
    },
    'POST stock-updates': ({ body }) => {
      const storeID = storeIdOf(body)
      const updates = Array.isArray(body.updates) ? body.updates : generatedUpdates(state, storeID, body.generate ?? {})
      const total = applyStockUpdates(state, storeID, updates)
      return { storeID, added: updates.length, total }
    },
    'POST shifts/close': ({ body }) => {
      const shifts = state.data.shifts.filter((s) => String(s.uniqueID) === String(body.uniqueID) && (body.storeID == null || sameId(s.storeID, body.storeID)))
      for (const s of shifts) {
        s.isActive = 1
        s.closedRemotely = true
      }
      state.changed()
      return { closed: shifts.length }
    },
    'POST update': ({ body }) => {
      state.data.update = {
        status: Number(body.status ?? (body.manifest ? 200 : 204)),
        manifest: body.manifest ?? null,
        text: body.text,
        files: body.files ?? state.data.update.files ?? {},
        fromControl: true,
      }
      state.changed()
      return { update: { status: state.data.update.status, files: Object.keys(state.data.update.files) } }
    },
  }
}

function deepAssign(target, patch) {
  for (const [k, v] of Object.entries(patch)) {
    if (v && typeof v === 'object' && !Array.isArray(v) && target[k] && typeof target[k] === 'object' && !Array.isArray(target[k])) {
      deepAssign(target[k], v)
    } else {
      target[k] = v
    }
  }
}

// Records the till uploads: sales, credit sales, orders and deposits (one endpoint),
// emptied carts and shifts. Every upload is keyed by its uniqueID within its store and
// till (ids made from the clock repeat across tills): a repeated invoice or emptied cart
// gets the first answer again and never makes a second record; a shift is one record
// that the open and the closing upload both update.
import { ok, fail, declined, required } from '../envelope.mjs'
import { acceptOrder, isOrder, payOrder } from './orders.mjs'
import { acceptDeposit, isDeposit } from './deposits.mjs'

const sameId = (a, b) => a != null && b != null && String(a) === String(b)

function parseJson(text, fallback) {
  if (text && typeof text === 'object') return text
  try {
    return JSON.parse(text)
  } catch {
    return fallback
  }
}

const num = (v) => {
  const n = Number(v)
  return Number.isFinite(n) ? n : 0
}

// An amount in minor units (two decimals), 0 when unreadable.
const cents = (v) => Math.round(num(v) * 100)

// Keeps a balance in the form it had (the back end stores some as text).
const sameForm = (previous, value) => (typeof previous === 'string' ? String(value) : value)

function kindOf(record) {
  if (isOrder(record)) return 'order'
  if (isDeposit(record)) return 'deposit'
  return 'sale'
}

// Quantities to three decimals, so that float steps never leave 18.999999 in a stock figure.
const minus = (a, b) => Math.round((num(a) - num(b)) * 1000) / 1000

// A stored sale lowers the stock of what it sold; the tills get the new figures with their
// next incremental update, as they get any other stock change.
function cutStock(state, record) {
  const rows = state.catalogue(record.storeID)
  const log = state.stockUpdates(record.storeID)
  let changed = false
  for (const line of Array.isArray(record.cart) ? record.cart : []) {
    const row = rows.find((r) => sameId(r.SID, line?.SID))
    if (!row || num(line?.qty) === 0) continue
    row.stockQty = String(minus(row.stockQty, line.qty))
    log.push({ seq: ++state.data.updateSeq, row: { ...row, oldStockID: '0' } })
    changed = true
  }
  if (changed) state.catalogueChanged()
}

function acceptSale(state, record) {
  const payment = parseJson(record.paymentData, {}) ?? {}
  const credit = num(payment?.Credit?.amount)
  const data = { invID: Number(record.invID) || 0 }
  if (credit > 0) {
    const customer = state.data.customers.find((c) => sameId(c.id, payment.Credit.cID) && sameId(c.storeID, record.storeID))
    if (!customer) return { refused: 'Customer not found' }
    // The limit is the lowest balance allowed; compared in minor units so that no float
    // step refuses a sale that reaches the limit exactly (or lets one past it).
    const after = cents(customer.balance) - cents(credit)
    if (after < cents(customer.creditLimit)) return { refused: 'Customer credit limit reached' }
    customer.balance = sameForm(customer.balance, after / 100)
    data.balance = after / 100
  }
  payOrder(state, record)
  cutStock(state, record)
  state.data.sales.push({ ...structuredClone(record), receivedAt: new Date().toISOString() })
  return { data }
}

function checkStore(state, record) {
  required(record, 'uniqueID', 'storeID')
  return state.store(record.storeID) ? null : fail(404, 'Store not found')
}

export const routes = {
  'POST invoices/syncOfflineInvoices': (ctx) => {
    const { state, body } = ctx
    const err = checkStore(state, body)
    if (err) return err
    const key = [body.storeID, body.tillSessionID ?? '', body.uniqueID].join('|')
    const first = state.data.uploads.invoices[key]
    if (first) {
      ctx.repeat = true
      return structuredClone(first.answer)
    }
    const kind = kindOf(body)
    const result = kind === 'order' ? acceptOrder(state, body) : kind === 'deposit' ? acceptDeposit(state, body) : acceptSale(state, body)
    if (result.refused) return declined(result.refused)
    const answer = ok({ message: `${kind === 'order' ? 'Order' : kind === 'deposit' ? 'Deposit' : 'Invoice'} synced successfully`, uniqueID: body.uniqueID, data: result.data })
    state.data.uploads.invoices[key] = { kind, answer, at: new Date().toISOString() }
    state.changed()
    return structuredClone(answer)
  },

  'POST till/syncOfflineDeletedCart': (ctx) => {
    const { state, body } = ctx
    const err = checkStore(state, body)
    if (err) return err
    if (body.cartIDs != null && !Array.isArray(body.cartIDs)) return fail(400, 'cartIDs must be a list')
    const key = [body.storeID, body.tillID ?? '', body.uniqueID].join('|')
    const first = state.data.uploads.deletedCarts[key]
    if (first) {
      ctx.repeat = true
      return structuredClone(first.answer)
    }
    state.data.deletedCarts.push({ ...structuredClone(body), receivedAt: new Date().toISOString() })
    const answer = ok({ message: 'Deleted cart synced successfully', uniqueID: body.uniqueID })
    state.data.uploads.deletedCarts[key] = { answer, at: new Date().toISOString() }
    state.changed()
    return structuredClone(answer)
  },

  // A closed shift stays closed: a late copy of the open record does not reopen it, and
  // a shift closed in the back office answers isActive 1 to the till's next upload.
  'POST till/syncOfflineBalance': (ctx) => {
    const { state, body } = ctx
    const err = checkStore(state, body)
    if (err) return err
    const key = [body.storeID, body.userAgent ?? '', body.uniqueID].join('|')
    let shift = state.data.shifts.find((s) => s.key === key)
    const closing = Number(body.isActive) === 1
    if (!shift) {
      shift = { key, uniqueID: body.uniqueID, storeID: body.storeID, userID: body.userID, userAgent: body.userAgent ?? '',
        isActive: closing ? 1 : 0, record: structuredClone(body), uploads: 0, firstAt: new Date().toISOString() }
      state.data.shifts.push(shift)
    } else {
      ctx.repeat = true
      if (shift.isActive !== 1) shift.record = structuredClone(body)
      if (closing) shift.isActive = 1
    }
    shift.uploads++
    shift.lastAt = new Date().toISOString()
    state.changed()
    return ok({ message: shift.isActive === 1 ? 'Shift closed' : 'Shift saved', data: { uniqueID: body.uniqueID, isActive: shift.isActive } })
  },
}

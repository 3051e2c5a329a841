// Records the till uploads: sales, credit sales, orders and deposits (one endpoint),
// emptied carts and shifts. Every upload is keyed by its uniqueID within its store and
// till (ids made from the clock repeat across tills): a repeated invoice or emptied cart
// gets the first answer again and never makes a second record; a shift is one record
// that the open and the closing upload both update.
import { ok, fail, declined, required } from '../envelope.mjs'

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

// Keeps a balance in the form it had (the back end stores some as text).
const sameForm = (previous, value) => (typeof previous === 'string' ? String(value) : value)

function kindOf(record) {
  if (record.invStatus === 'pending') return 'order'
  if (record.invStatus == null && Number(record.invID) === 2) return 'deposit'
  return 'sale'
}

function linesOf(cart) {
  return (Array.isArray(cart) ? cart : []).map((l) => ({
    SID: l.SID, Qty: l.qty ?? 1, Cost: l.costPrice ?? 0, Sub: l.Sub ?? 0,
    Discounted: l.discounted ?? l.sellingPrice ?? 0, Price: l.sellingPrice ?? 0,
  }))
}

function acceptSale(state, record) {
  const payment = parseJson(record.paymentData, {}) ?? {}
  const credit = num(payment?.Credit?.amount)
  const data = { invID: Number(record.invID) || 0 }
  if (credit > 0) {
    const customer = state.data.customers.find((c) => sameId(c.id, payment.Credit.cID) && sameId(c.storeID, record.storeID))
    if (!customer) return { refused: 'Customer not found' }
    const after = num(customer.balance) - credit
    if (after < num(customer.creditLimit)) return { refused: 'Customer credit limit reached' }
    customer.balance = sameForm(customer.balance, after)
    data.balance = after
  }
  if (Number(record.invID) > 0) {
    const order = state.data.orders.find((o) => sameId(o.invID, record.invID) && sameId(o.storeID, record.storeID))
    if (order && order.status === 'pending') {
      order.status = 'paid'
      order.paidWith = record.uniqueID
    }
  }
  state.data.sales.push({ ...structuredClone(record), receivedAt: new Date().toISOString() })
  return { data }
}

function acceptOrder(state, record) {
  const lines = linesOf(record.cart)
  const fields = {
    storeID: record.storeID, userID: record.userID, user: record.userD ?? '', invoiceCode: String(record.uniqueID),
    status: 'pending', invoiceData: JSON.stringify(lines), itemsCount: lines.length,
    totalDue: String(num(record.totalDue)), regTimestamp: record.invTimeStamp ?? '',
  }
  const existing = Number(record.invID) > 0
    ? state.data.orders.find((o) => sameId(o.invID, record.invID) && sameId(o.storeID, record.storeID))
    : null
  if (existing) {
    Object.assign(existing, fields)
    return { data: { invID: existing.invID, invoiceCode: existing.invoiceCode } }
  }
  const order = { invID: state.data.nextInvID++, ...fields }
  state.data.orders.push(order)
  return { data: { invID: order.invID, invoiceCode: order.invoiceCode } }
}

function acceptDeposit(state, record) {
  const customer = state.data.customers.find((c) => sameId(c.id, record.cusID) && sameId(c.storeID, record.storeID))
  if (!customer) return { refused: 'Customer not found' }
  const after = num(customer.balance) + num(record.totalDue)
  customer.balance = sameForm(customer.balance, after)
  state.data.deposits.push({ ...structuredClone(record), receivedAt: new Date().toISOString() })
  return { data: { balance: after } }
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

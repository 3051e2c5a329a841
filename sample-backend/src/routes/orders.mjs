// Orders of a dedicated-cashier store: a sales representative's order (an invoice
// upload with invStatus "pending") becomes an unpaid invoice that the cashiers list and
// look up by code; an order sent again with the invID of a pending one replaces it; a
// sale that carries a pending order's invID pays it, and it leaves the list.
const sameId = (a, b) => a != null && b != null && String(a) === String(b)

const num = (v) => {
  const n = Number(v)
  return Number.isFinite(n) ? n : 0
}

export function isOrder(record) {
  return record?.invStatus === 'pending'
}

/** The lines of an unpaid invoice, made from the order's cart lines. */
export function orderLines(cart) {
  return (Array.isArray(cart) ? cart : []).map((l) => ({
    SID: l.SID, Qty: l.qty ?? 1, Cost: l.costPrice ?? 0, Sub: l.Sub ?? 0,
    Discounted: l.discounted ?? l.sellingPrice ?? 0, Price: l.sellingPrice ?? 0,
  }))
}

function orderOf(state, storeID, invID) {
  if (!(Number(invID) > 0)) return null
  return state.data.orders.find((o) => sameId(o.invID, invID) && sameId(o.storeID, storeID)) ?? null
}

/** Places an order; its code is its uniqueID, so a cashier finds it by the slip's QR code. */
export function acceptOrder(state, record) {
  const lines = orderLines(record.cart)
  const fields = {
    storeID: record.storeID, userID: record.userID, user: record.userD ?? '', invoiceCode: String(record.uniqueID),
    status: 'pending', invoiceData: JSON.stringify(lines), itemsCount: lines.length,
    totalDue: String(num(record.totalDue)), regTimestamp: record.invTimeStamp ?? '',
  }
  // Only a pending order is replaced; a paid one is never reopened by a late resend.
  const existing = orderOf(state, record.storeID, record.invID)
  if (existing?.status === 'pending') {
    Object.assign(existing, fields)
    return { data: { invID: existing.invID, invoiceCode: existing.invoiceCode } }
  }
  const order = { invID: state.data.nextInvID++, ...fields }
  state.data.orders.push(order)
  return { data: { invID: order.invID, invoiceCode: order.invoiceCode } }
}

/** A sale with a pending order's invID pays that order. */
export function payOrder(state, record) {
  const order = orderOf(state, record.storeID, record.invID)
  if (order?.status === 'pending') {
    order.status = 'paid'
    order.paidWith = record.uniqueID
  }
}

// Customer deposits: money paid into a customer's account at the till. The back end
// computes the new balance from the customer's stored balance (what the page believes
// the balance is plays no part) and answers it in data.balance.
const sameId = (a, b) => a != null && b != null && String(a) === String(b)

const num = (v) => {
  const n = Number(v)
  return Number.isFinite(n) ? n : 0
}

// Keeps a balance in the form it had (the back end stores some as text).
const sameForm = (previous, value) => (typeof previous === 'string' ? String(value) : value)

/** A deposit by its shape: invID 2, no invStatus, a customer, an empty cart. */
export function isDeposit(record) {
  return (
    record?.invStatus == null &&
    Number(record?.invID) === 2 &&
    record.cusID != null &&
    String(record.cusID).trim() !== '' &&
    (record.cart == null || (Array.isArray(record.cart) && record.cart.length === 0))
  )
}

export function acceptDeposit(state, record) {
  const customer = state.data.customers.find((c) => sameId(c.id, record.cusID) && sameId(c.storeID, record.storeID))
  if (!customer) return { refused: 'Customer not found' }
  const amount = num(record.totalDue)
  if (!(amount > 0)) return { refused: 'Deposit amount must be above 0' }
  const after = num(customer.balance) + amount
  customer.balance = sameForm(customer.balance, after)
  state.data.deposits.push({ ...structuredClone(record), receivedAt: new Date().toISOString() })
  return { data: { balance: after } }
}

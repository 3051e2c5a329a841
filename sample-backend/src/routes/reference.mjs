// Reference data the till caches: categories, customers, bank accounts, waiting orders.
import { ok, fail, required } from '../envelope.mjs'

const sameId = (a, b) => a != null && b != null && String(a) === String(b)
const ofStore = (list, storeID) => list.filter((x) => sameId(x.storeID, storeID))

function checkStore(state, query) {
  required(query, 'storeID')
  return state.store(query.storeID) ? null : fail(404, 'Store not found')
}

export function publicOrder(order) {
  const { status, storeID, userID, ...rest } = order
  return { ...rest, storeID, userID, status }
}

export const routes = {
  'GET productCategory/load': ({ state, query }) => {
    const err = checkStore(state, query)
    if (err) return err
    return ok({ data: ofStore(state.data.categories, query.storeID).map((c) => ({ ...c })) })
  },

  'GET customers/search': ({ state, query }) => {
    const err = checkStore(state, query)
    if (err) return err
    const needle = String(query.needle ?? '').trim().toLowerCase()
    const list = ofStore(state.data.customers, query.storeID)
      .filter((c) => !query.status || c.status === query.status)
      .filter((c) => !needle || `${c.name} ${c.phone}`.toLowerCase().includes(needle))
    return ok({ customers: JSON.stringify(list) })
  },

  'GET banks/load-Store-TransferPOSAccounts': ({ state, query }) => {
    const err = checkStore(state, query)
    if (err) return err
    const pos = ofStore(state.data.posBanks, query.storeID).map(({ id, name }) => ({ id, name }))
    const transfer = ofStore(state.data.transferBanks, query.storeID)
      .map(({ id, name, number, bank, isActive }) => ({ id, name, number, bank, isActive }))
    return ok({ data: { POSBanks: JSON.stringify(pos), TransferBanks: JSON.stringify(transfer) } })
  },

  'GET invoices/unpaidInvoices': ({ state, query }) => {
    const err = checkStore(state, query)
    if (err) return err
    const list = ofStore(state.data.orders, query.storeID).filter((o) => o.status === 'pending')
    return ok({ data: list.map(publicOrder) })
  },

  'GET invoices/unpaidInvoice': ({ state, query }) => {
    const err = checkStore(state, query)
    if (err) return err
    required(query, 'invoiceCode')
    const code = String(query.invoiceCode).trim()
    const order = ofStore(state.data.orders, query.storeID)
      .find((o) => o.status === 'pending' && String(o.invoiceCode) === code)
    return order ? ok({ data: publicOrder(order) }) : ok({ data: null, message: 'Invoice not found' })
  },
}

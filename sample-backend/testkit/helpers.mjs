// Starts a back end on an ephemeral loopback port and talks to it as the till does.
import { startServer } from '../server.mjs'

export async function start(seed = 'test', extra = {}) {
  const backend = await startServer({ port: 0, seed, ...extra })
  const call = async (method, path, data, headers = {}) => {
    let url = `${backend.url}/${path.replace(/^\//, '')}`
    const init = { method, headers: { ...headers } }
    if (method === 'GET' && data) url += `?${new URLSearchParams(data)}`
    else if (data !== undefined) {
      init.body = JSON.stringify(data)
      init.headers['Content-Type'] = 'application/json'
    }
    const res = await fetch(url, init)
    const text = await res.text()
    let json = null
    try {
      json = JSON.parse(text)
    } catch {}
    return { status: res.status, json, text, headers: res.headers }
  }
  return {
    ...backend,
    call,
    api: (method, path, data) => call(method, `apix/${path}`, data),
    control: async (method, path, data) => (await call(method, `__test/${path}`, data)).json,
  }
}

export function sale(overrides = {}) {
  return {
    storeID: 1, userID: 11, userD: 'Grace Eze', invID: 0, invStatus: 'processed', uniqueID: '2512151030151',
    tillSessionID: '2512150800001', cart: [{ SID: 1001, qty: 1, discounted: 1980, Sub: 1980, sellingPrice: 1980, costPrice: 1330 }],
    totalDue: 1980, VAT: 0, serviceCharge: 0, discount: 0, change: 20, totalRcv: 2000,
    paymentData: JSON.stringify({ Cash: { amount: 2000, change: 20 }, POS: { amount: 0, bankID: '', refID: '' },
      BankTransfer: { amount: 0, bankID: '', refID: '' }, Credit: { amount: 0, cID: '0', cDesc: '' } }),
    invTimeStamp: '2025-12-15 10:30:15',
    ...overrides,
  }
}

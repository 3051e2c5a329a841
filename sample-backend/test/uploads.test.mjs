import { test, describe, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { start, sale } from '../testkit/helpers.mjs'

describe('uploads', () => {
  let b
  before(async () => { b = await start() })
  after(() => b.close())

  test('a repeated invoice upload gets the first answer and makes one record', async () => {
    const first = await b.api('POST', 'invoices/syncOfflineInvoices', sale({ uniqueID: 'A1' }))
    const again = await b.api('POST', 'invoices/syncOfflineInvoices', sale({ uniqueID: 'A1', totalDue: 99 }))
    assert.equal(first.json.body.status, 'success')
    assert.equal(first.json.body.uniqueID, 'A1')
    assert.equal(first.json.message, 'Successful')
    assert.deepEqual(again.json, first.json)
    const state = await b.control('GET', 'state')
    assert.equal(state.sales.filter((s) => s.uniqueID === 'A1').length, 1)
    assert.equal(state.sales.find((s) => s.uniqueID === 'A1').totalDue, 1980)
    const log = await b.control('GET', 'requests?endpoint=invoices/syncOfflineInvoices')
    assert.deepEqual(log.entries.map((e) => !!e.repeat), [false, true])
  })

  test('one uniqueID from two tills (two shifts) makes two records', async () => {
    await b.api('POST', 'invoices/syncOfflineInvoices', sale({ uniqueID: 'B1', tillSessionID: 'S1' }))
    await b.api('POST', 'invoices/syncOfflineInvoices', sale({ uniqueID: 'B1', tillSessionID: 'S2' }))
    const state = await b.control('GET', 'state')
    assert.equal(state.sales.filter((s) => s.uniqueID === 'B1').length, 2)
  })

  test('a repeated emptied cart is recorded once', async () => {
    const rec = { uniqueID: 'C1', tillID: 101, storeID: 1, userID: 11, delTimeStamp: '2025-12-15 10:00:00', cartIDs: [1001, 1002] }
    const a = await b.api('POST', 'till/syncOfflineDeletedCart', rec)
    const c = await b.api('POST', 'till/syncOfflineDeletedCart', rec)
    assert.equal(a.json.body.uniqueID, 'C1')
    assert.deepEqual(c.json, a.json)
    assert.equal((await b.control('GET', 'state')).deletedCarts.filter((d) => d.uniqueID === 'C1').length, 1)
  })

  test('a shift stays one record: open, close, then a late open copy does not reopen it', async () => {
    const shift = { uniqueID: 'SH1', userAgent: 'TM-001', storeID: 1, userID: 11, openBy: 11, closeBy: 0,
      tendered: { Open: 5000, Cash: 0, POS: 0, Transfer: 0, PettyExp: 0, ExpDesc: 0 },
      openTimeStamp: '2025-12-15 08:00:00', closeTimeStamp: '0000-00-00 00:00:00', isActive: 0 }
    const open = await b.api('POST', 'till/syncOfflineBalance', shift)
    assert.deepEqual(open.json.body.data, { uniqueID: 'SH1', isActive: 0 })
    const closed = await b.api('POST', 'till/syncOfflineBalance', { ...shift, closeBy: 11, isActive: 1 })
    assert.equal(closed.json.body.data.isActive, 1)
    const late = await b.api('POST', 'till/syncOfflineBalance', shift)
    assert.equal(late.json.body.data.isActive, 1)
    const state = await b.control('GET', 'state')
    assert.equal(state.shifts.filter((s) => s.uniqueID === 'SH1').length, 1)
    assert.equal(state.shifts.find((s) => s.uniqueID === 'SH1').record.closeBy, 11)
  })

  test('a shift closed in the back office answers isActive 1 to the open record', async () => {
    const shift = { uniqueID: 'SH2', userAgent: 'TM-001', storeID: 1, userID: 11, isActive: 0 }
    await b.api('POST', 'till/syncOfflineBalance', shift)
    assert.equal((await b.control('POST', 'shifts/close', { uniqueID: 'SH2' })).closed, 1)
    const next = await b.api('POST', 'till/syncOfflineBalance', shift)
    assert.equal(next.json.body.data.isActive, 1)
  })

  test('orders become unpaid invoices that a sale with their invID pays', async () => {
    const order = sale({ storeID: 2, userID: 22, userD: 'John Okafor', invStatus: 'pending', paymentData: null, uniqueID: 'O1',
      cart: [{ SID: 50001, qty: 3, discounted: 100, Sub: 300, sellingPrice: 100, costPrice: 60, brand: 'x' }], totalDue: 300 })
    const placed = await b.api('POST', 'invoices/syncOfflineInvoices', order)
    assert.equal(placed.json.message, 'Successful')
    const invID = placed.json.body.data.invID
    const found = await b.api('GET', 'invoices/unpaidInvoice', { storeID: 2, request: 'external', invoiceCode: 'O1', userID: 21 })
    assert.equal(found.json.body.data.invID, invID)
    assert.deepEqual(JSON.parse(found.json.body.data.invoiceData), [{ SID: 50001, Qty: 3, Cost: 60, Sub: 300, Discounted: 100, Price: 100 }])
    // Sent again under its invID, the order replaces itself and takes the new code.
    await b.api('POST', 'invoices/syncOfflineInvoices', { ...order, uniqueID: 'O2', invID })
    const list = await b.api('GET', 'invoices/unpaidInvoices', { storeID: 2, request: 'external', userID: 21 })
    assert.equal(list.json.body.data.filter((o) => o.invID === invID).length, 1)
    assert.equal(list.json.body.data.find((o) => o.invID === invID).invoiceCode, 'O2')
    await b.api('POST', 'invoices/syncOfflineInvoices', sale({ storeID: 2, userID: 21, invID, uniqueID: 'P1' }))
    const after = await b.api('GET', 'invoices/unpaidInvoices', { storeID: 2, request: 'external', userID: 21 })
    assert.equal(after.json.body.data.some((o) => o.invID === invID), false)
  })

  test('credit sales lower the balance within the limit; deposits raise it', async () => {
    const credit = (id, amount) => sale({ uniqueID: id, totalDue: amount, paymentData: JSON.stringify({
      Cash: { amount: 0, change: 0 }, POS: { amount: 0, bankID: '', refID: '' }, BankTransfer: { amount: 0, bankID: '', refID: '' },
      Credit: { amount, cID: 2, cDesc: 'tab' } }) })
    // Customer 2: balance -49,500, limit -50,000.
    const refused = await b.api('POST', 'invoices/syncOfflineInvoices', credit('K1', 1000))
    assert.notEqual(refused.json.message, 'Successful')
    assert.equal(refused.json.body.status, 'error')
    const accepted = await b.api('POST', 'invoices/syncOfflineInvoices', credit('K2', 500))
    assert.equal(accepted.json.message, 'Successful')
    const deposit = { storeID: 1, userID: 11, cusID: 2, userD: 'Grace Eze', invID: 2, name: 'Bola Ahmed', uniqueID: 'D1',
      tillSessionID: 'S9', cart: [], totalDue: 20000, discount: 0, change: 0, totalRcv: 20000, balance: -30000, paymentData: '{}' }
    const dep = await b.api('POST', 'invoices/syncOfflineInvoices', deposit)
    assert.equal(dep.json.body.data.balance, -30000)
    const customers = await b.api('GET', 'customers/search', { storeID: 1, status: 'active', needle: '' })
    assert.equal(JSON.parse(customers.json.body.customers).find((c) => c.id === 2).balance, '-30000')
  })

  test('an upload without uniqueID or with an unknown store is refused with a text body', async () => {
    const r = await b.api('POST', 'invoices/syncOfflineInvoices', sale({ uniqueID: '' }))
    assert.equal(r.status, 400)
    assert.equal(r.json.body, 'uniqueID is required')
    const s = await b.api('POST', 'invoices/syncOfflineInvoices', sale({ storeID: 77 }))
    assert.equal(s.status, 404)
  })
})

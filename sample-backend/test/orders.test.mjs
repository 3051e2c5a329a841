import { test, describe, before, after, beforeEach } from 'node:test'
import assert from 'node:assert/strict'
import { start, sale } from '../testkit/helpers.mjs'

const SYNC = 'invoices/syncOfflineInvoices'

// A representative's order in the wholesale store (dedicated cashier).
const order = (over = {}) => sale({
  storeID: 2, userID: 22, userD: 'John Okafor', invStatus: 'pending', paymentData: null, uniqueID: 'O1',
  cart: [{ SID: 50001, qty: 3, discounted: 100, Sub: 300, sellingPrice: 100, costPrice: 60, brand: 'x' }],
  totalDue: 300, change: 0, totalRcv: 0, ...over,
})

const breakdown = (cash, transfer) => JSON.stringify({
  Cash: { amount: cash, change: 0 }, POS: { amount: 0, bankID: '', refID: '' },
  BankTransfer: { amount: transfer, bankID: transfer ? 3 : '', refID: '' }, Credit: { amount: 0, cID: 5, cDesc: 'Repayment' },
})

// Customer 5 of the wholesale store: balance -250,000.
const deposit = (over = {}) => ({
  storeID: 2, userID: 21, cusID: 5, userD: 'Kemi Ade', invID: 2, name: 'Lekki Foods Ltd', uniqueID: 'D1',
  tillSessionID: 'S1', cart: [], totalDue: 3000, discount: 0, change: 0, totalRcv: 3000, balance: 999999,
  paymentData: breakdown(2000, 1000), invTimeStamp: '2025-12-15 10:00:00', ...over,
})

describe('orders and unpaid invoices', () => {
  let b
  before(async () => { b = await start() })
  after(() => b.close())
  beforeEach(() => b.control('POST', 'reset'))

  const unpaid = async () => (await b.api('GET', 'invoices/unpaidInvoices', { storeID: 2, request: 'external', userID: 21 })).json.body.data
  const byCode = async (code) => (await b.api('GET', 'invoices/unpaidInvoice', { storeID: 2, request: 'external', invoiceCode: code, userID: 21 })).json.body.data

  test('an order is listed and found by its uniqueID with the lines made from its cart', async () => {
    const placed = await b.api('POST', SYNC, order())
    assert.equal(placed.json.message, 'Successful')
    const listed = (await unpaid()).find((o) => o.invoiceCode === 'O1')
    assert.equal(listed.invID, placed.json.body.data.invID)
    assert.equal(listed.user, 'John Okafor')
    assert.equal(listed.itemsCount, 1)
    assert.equal(listed.totalDue, '300')
    assert.equal(typeof listed.invoiceData, 'string')
    assert.deepEqual(JSON.parse((await byCode('O1')).invoiceData), [{ SID: 50001, Qty: 3, Cost: 60, Sub: 300, Discounted: 100, Price: 100 }])
    assert.equal(await byCode('nope'), null)
  })

  test('an order resent under its invID replaces it; a sale with that invID pays it once', async () => {
    const invID = (await b.api('POST', SYNC, order())).json.body.data.invID
    const again = await b.api('POST', SYNC, order({ uniqueID: 'O2', invID, totalDue: 500,
      cart: [{ SID: 50002, qty: 5, Sub: 500, sellingPrice: 100 }] }))
    assert.equal(again.json.body.data.invID, invID)
    const mine = (await unpaid()).filter((o) => o.invID === invID)
    assert.equal(mine.length, 1)
    assert.equal(mine[0].invoiceCode, 'O2')
    assert.equal(mine[0].totalDue, '500')
    assert.equal(await byCode('O1'), null)

    await b.api('POST', SYNC, sale({ storeID: 2, userID: 21, invID, uniqueID: 'P1' }))
    assert.equal((await unpaid()).some((o) => o.invID === invID), false)
    assert.equal(await byCode('O2'), null)
    // A late resend of the paid order does not reopen it: it becomes a new order.
    const late = await b.api('POST', SYNC, order({ uniqueID: 'O3', invID }))
    assert.notEqual(late.json.body.data.invID, invID)
    const state = await b.control('GET', 'state')
    assert.equal(state.orders.find((o) => o.invID === invID).status, 'paid')
  })

  test('a sale with invID 0 pays no order; an empty order is still recorded', async () => {
    const before = (await unpaid()).length
    await b.api('POST', SYNC, sale({ storeID: 2, userID: 21, invID: 0, uniqueID: 'P2' }))
    assert.equal((await unpaid()).length, before)
    const empty = await b.api('POST', SYNC, order({ uniqueID: 'O4', cart: [], totalDue: 0 }))
    assert.equal(empty.json.message, 'Successful')
    assert.equal((await byCode('O4')).itemsCount, 0)
  })
})

describe('deposits', () => {
  let b
  before(async () => { b = await start() })
  after(() => b.close())
  beforeEach(() => b.control('POST', 'reset'))

  const balanceOf = async (id) => {
    const r = await b.api('GET', 'customers/search', { storeID: 2, status: 'active', needle: '' })
    return JSON.parse(r.json.body.customers).find((c) => c.id === id).balance
  }

  test('the new balance comes from the stored balance, not the page\'s', async () => {
    const r = await b.api('POST', SYNC, deposit())
    assert.equal(r.json.message, 'Successful')
    assert.equal(r.json.body.data.balance, -247000)
    assert.equal(await balanceOf(5), '-247000')
    const state = await b.control('GET', 'state')
    assert.equal(state.deposits.length, 1)
    assert.equal(state.sales.length, 0)
  })

  test('a repeated deposit is booked once', async () => {
    const first = await b.api('POST', SYNC, deposit())
    const again = await b.api('POST', SYNC, deposit())
    assert.deepEqual(again.json, first.json)
    assert.equal(await balanceOf(5), '-247000')
  })

  test('refusals: unknown customer, nothing to deposit', async () => {
    for (const over of [{ cusID: 99 }, { cusID: 1 }, { totalDue: 0, totalRcv: 0, uniqueID: 'D0' }]) {
      const r = await b.api('POST', SYNC, deposit(over))
      assert.equal(r.json.body.status, 'error', JSON.stringify(over))
      assert.notEqual(r.json.message, 'Successful')
    }
    assert.equal(await balanceOf(5), '-250000')
  })

  test('a record of another shape is not a deposit (a sale paying order 2)', async () => {
    const r = await b.api('POST', SYNC, sale({ storeID: 2, userID: 21, invID: 2, uniqueID: 'S2' }))
    assert.equal(r.json.message, 'Successful')
    assert.equal(r.json.body.data.balance, undefined)
    assert.equal((await b.control('GET', 'state')).deposits.length, 0)
  })

  test('switches: an answer without the balance, and HTTP 500', async () => {
    await b.control('POST', 'faults', { path: SYNC, kind: 'missingBalance', match: { invID: 2 } })
    const noBalance = await b.api('POST', SYNC, deposit())
    assert.equal(noBalance.json.message, 'Successful')
    assert.equal('balance' in noBalance.json.body.data, false)
    await b.control('POST', 'faults', { path: SYNC, kind: 'error', status: 500, text: 'Deposit service down' })
    const down = await b.api('POST', SYNC, deposit({ uniqueID: 'D2' }))
    assert.equal(down.status, 500)
    assert.equal(down.json.body, 'Deposit service down')
    // Only the first deposit was booked.
    assert.equal(await balanceOf(5), '-247000')
  })
})

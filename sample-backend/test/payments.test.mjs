// Credit sales as the till posts them at once, and the shift state the till relies on.
import { test, describe, before, after, beforeEach } from 'node:test'
import assert from 'node:assert/strict'
import { start, sale } from '../testkit/helpers.mjs'

const creditSale = (uniqueID, amount, cID = 1, over = {}) =>
  sale({
    uniqueID, totalDue: amount, totalRcv: amount, change: 0,
    paymentData: JSON.stringify({
      Cash: { amount: 0, change: 0 }, POS: { amount: 0, bankID: '', refID: '' },
      BankTransfer: { amount: 0, bankID: '', refID: '' }, Credit: { amount, cID, cDesc: 'tab' },
    }),
    ...over,
  })

describe('credit sales and shifts', () => {
  let b
  before(async () => { b = await start() })
  after(() => b.close())
  beforeEach(async () => { await b.control('POST', 'reset', { seed: 'test' }) })

  const customer = async (id) => (await b.control('GET', 'state')).customers.find((c) => c.id === id)
  const salesOf = async (uniqueID) => (await b.control('GET', 'state')).sales.filter((s) => s.uniqueID === uniqueID)

  test('a credit sale sent again after a lost answer lowers the balance once and gets the first answer', async () => {
    const first = await b.api('POST', 'invoices/syncOfflineInvoices', creditSale('CR1', 1000))
    assert.equal(first.json.message, 'Successful')
    const again = await b.api('POST', 'invoices/syncOfflineInvoices', creditSale('CR1', 1000))
    assert.deepEqual(again.json, first.json)
    assert.equal((await customer(1)).balance, '-1000')
    assert.equal((await salesOf('CR1')).length, 1)
  })

  test('the limit is checked by the back end itself, exactly, and a refusal books nothing', async () => {
    // Customer 2: balance -49,500, limit -50,000.
    const over = await b.api('POST', 'invoices/syncOfflineInvoices', creditSale('CR2', 500.01, 2))
    assert.equal(over.json.body.status, 'error')
    assert.notEqual(over.json.message, 'Successful')
    assert.equal((await customer(2)).balance, '-49500')
    assert.equal((await salesOf('CR2')).length, 0)
    // A refusal is not remembered: the same record is judged again once the account allows it.
    // -1000.1 - 0.2 in floats is -1000.3000000000001, below a limit of -1000.3.
    await b.control('POST', 'records', { collection: 'customers', id: 2, set: { balance: '-1000.1', creditLimit: '-1000.3' } })
    const exact = await b.api('POST', 'invoices/syncOfflineInvoices', creditSale('CR3', 0.2, 2))
    assert.equal(exact.json.message, 'Successful')
    assert.equal((await customer(2)).balance, '-1000.3')
    assert.equal(exact.json.body.data.balance, -1000.3)
  })

  test('a credit sale for an unknown customer or another store\'s customer is refused', async () => {
    for (const [id, cID] of [['CR4', 99], ['CR5', 5], ['CR6', '0']]) {
      const r = await b.api('POST', 'invoices/syncOfflineInvoices', creditSale(id, 100, cID))
      assert.equal(r.json.body.status, 'error', id)
      assert.equal((await salesOf(id)).length, 0, id)
    }
  })

  test('a shift keeps its state: open uploads answer 0, the close answers 1 from then on', async () => {
    const open = { uniqueID: 'SHP1', userAgent: 'TM-001', storeID: 1, userID: 11, openBy: 11, closeBy: 0,
      tendered: { Open: 1500, Cash: 0, POS: 0, Transfer: 0, PettyExp: 0, ExpDesc: 0 },
      openTimeStamp: '2025-12-15 08:00:00', closeTimeStamp: '0000-00-00 00:00:00', isActive: 0 }
    for (let i = 0; i < 2; i++) {
      const r = await b.api('POST', 'till/syncOfflineBalance', open)
      assert.deepEqual(r.json.body.data, { uniqueID: 'SHP1', isActive: 0 })
    }
    const closed = { ...open, closeBy: 11, tendered: { ...open.tendered, Cash: 3000 }, isActive: 1 }
    assert.equal((await b.api('POST', 'till/syncOfflineBalance', closed)).json.body.data.isActive, 1)
    assert.equal((await b.api('POST', 'till/syncOfflineBalance', closed)).json.body.data.isActive, 1)
    const shifts = (await b.control('GET', 'state')).shifts.filter((s) => s.uniqueID === 'SHP1')
    assert.equal(shifts.length, 1)
    assert.equal(shifts[0].record.tendered.Cash, 3000)
  })
})

import { test, describe, before, after, beforeEach } from 'node:test'
import assert from 'node:assert/strict'
import { start, sale } from '../testkit/helpers.mjs'
import { generateCatalogue } from '../src/catalogue.mjs'

async function fetchAll(b, storeID, flags = {}, rowCount = 100) {
  const rows = []
  for (let offset = 0; ; offset += rowCount) {
    const r = await b.api('GET', 'stock/fetchAllStock', { needle: '', storeID, request: 'external', offset, rowCount, ...flags })
    if (r.json.body.data.length === 0) break
    rows.push(...r.json.body.data)
  }
  return rows
}

describe('catalogue generator', () => {
  test('is deterministic and mixes in every awkward kind of row', () => {
    const a = generateCatalogue({ size: 2000, seed: 42 })
    assert.deepEqual(a, generateCatalogue({ size: 2000, seed: 42 }))
    assert.notDeepEqual(a, generateCatalogue({ size: 2000, seed: 43 }))
    assert.equal(a.length, 2000)
    const unparsable = (r) => { try { JSON.parse(r.description); return r.description === 'null' || !('generics' in r) } catch { return true } }
    assert.ok(a.some((r) => r.isActive === '0'), 'inactive rows')
    assert.ok(new Set(a.map((r) => r.SID)).size < a.length, 'repeated SIDs')
    assert.ok(a.some(unparsable), 'malformed rows')
    assert.ok(a.some((r) => r.expiryDate && r.expiryDate < '2024'), 'expired rows')
    assert.ok(a.some((r) => Number(r.stockQty) < 0), 'negative stock')
    for (const r of a) for (const v of Object.values(r)) assert.equal(typeof v, 'string')
  })

  test('a mix of zeros gives only clean, active, unique rows', () => {
    const a = generateCatalogue({ size: 300, seed: 1, mix: { inactive: 0, duplicate: 0, malformed: 0, expired: 0, negative: 0 } })
    assert.equal(new Set(a.map((r) => r.SID)).size, 300)
    assert.ok(a.every((r) => r.isActive === '1' && Number(r.stockQty) >= 0))
  })
})

describe('stock endpoints', () => {
  let b
  before(async () => { b = await start() })
  after(() => b.close())
  beforeEach(() => b.control('POST', 'reset'))

  test('pages follow offset and rowCount, without gaps or overlaps, and add up to the count', async () => {
    await b.control('POST', 'catalogue', { storeID: 1, size: 1234, seed: 9 })
    const flags = { noNegativeQty: 'false', noExpired: 'false' }
    const count = (await b.api('GET', 'stock/countAllStock', { storeID: 1, request: 'external', ...flags })).json.body.count
    assert.equal(count, 1234)
    const rows = await fetchAll(b, 1, flags)
    assert.equal(rows.length, 1234)
    const state = await b.control('GET', 'state?include=catalogue')
    assert.deepEqual(rows, state.catalogues['1'])
    const page = await b.api('GET', 'stock/fetchAllStock', { storeID: 1, offset: 1200, rowCount: 100, ...flags })
    assert.equal(page.json.body.data.length, 34)
  })

  test('stockDelta moves every row\'s stock and leaves the rest of the catalogue as it was', async () => {
    await b.control('POST', 'catalogue', { storeID: 1, size: 50, seed: 4 })
    const before = (await b.control('GET', 'state?include=catalogue')).catalogues['1']
    await b.control('POST', 'catalogue', { storeID: 1, stockDelta: 3 })
    const after = (await b.control('GET', 'state?include=catalogue')).catalogues['1']
    assert.deepEqual(after, before.map((r) => ({ ...r, stockQty: String(Number(r.stockQty) + 3) })))
  })

  test('noNegativeQty and noExpired leave those rows out; the count follows the store settings', async () => {
    await b.control('POST', 'catalogue', { storeID: 1, size: 500, seed: 3 })
    const all = await fetchAll(b, 1, { noNegativeQty: 'false', noExpired: 'false' })
    const strict = await fetchAll(b, 1, { noNegativeQty: 'true', noExpired: 'true' })
    assert.ok(all.some((r) => Number(r.stockQty) < 0) && all.some((r) => r.expiryDate && r.expiryDate < '2024'))
    assert.ok(strict.every((r) => Number(r.stockQty) >= 0 && !(r.expiryDate && r.expiryDate < '2024')))
    // Store 1 sells neither below stock nor expired: its count without flags is the strict one.
    const count = (await b.api('GET', 'stock/countAllStock', { storeID: 1, request: 'external' })).json.body.count
    assert.equal(count, strict.length)
  })

  test('incremental updates go to each till once, with oldStockID for a replaced entry', async () => {
    await b.control('POST', 'catalogue', { storeID: 1, size: 20, seed: 1, mix: { inactive: 0, duplicate: 0, malformed: 0, expired: 0, negative: 0 } })
    await b.api('POST', 'external/assign-till', { tillID: 101, userID: 1 })
    await b.control('POST', 'stock-updates', { storeID: 1, updates: [
      { SID: '1001', sellingPrice: '999.00' },
      { SID: '5000', oldStockID: '1002', stockQty: '77' },
      { SID: '1003', isActive: '0' },
    ] })
    const q = { storeID: 1, request: 'external', appID: 'TM-001', noNegativeQty: 'true', noExpired: 'true' }
    assert.equal((await b.api('GET', 'stock/countUpdatedStock', { ...q, counted: 20 })).json.body.itemCount, 3)
    const got = (await b.api('GET', 'stock/fetchUpdatedStock', { ...q, offset: 0, rowCount: 200 })).json.body.data
    assert.deepEqual(got.map((r) => [r.SID, r.oldStockID, r.isActive]), [['1001', '0', '1'], ['5000', '1002', '1'], ['1003', '0', '0']])
    assert.equal(got[0].sellingPrice, '999.00')
    assert.equal(got[1].brand !== undefined, true, 'a replacement carries the whole product')
    assert.equal((await b.api('GET', 'stock/countUpdatedStock', { ...q, counted: 20 })).json.body.itemCount, 0)
    assert.deepEqual((await b.api('GET', 'stock/fetchUpdatedStock', { ...q, offset: 0, rowCount: 200 })).json.body.data, [])
    // Another till of the store still has them waiting; the catalogue itself has changed.
    assert.equal((await b.api('GET', 'stock/countUpdatedStock', { ...q, appID: 'TM-002' })).json.body.itemCount, 3)
    const rows = await fetchAll(b, 1, { noNegativeQty: 'false', noExpired: 'false' })
    assert.equal(rows.some((r) => r.SID === '1002'), false)
    assert.equal(rows.find((r) => r.SID === '5000').stockQty, '77')
  })

  test('a stored sale lowers the stock it sold once, and the tills get the figure as an update', async () => {
    await b.control('POST', 'catalogue', { storeID: 1, size: 20, seed: 1, mix: { inactive: 0, duplicate: 0, malformed: 0, expired: 0, negative: 0 } })
    await b.api('POST', 'external/assign-till', { tillID: 101, userID: 1 })
    const q = { storeID: 1, request: 'external', appID: 'TM-001', offset: 0, rowCount: 200, noNegativeQty: 'false', noExpired: 'false' }
    const stockOf = async (sid) => (await fetchAll(b, 1, { noNegativeQty: 'false', noExpired: 'false' })).find((r) => r.SID === sid).stockQty
    const before = Number(await stockOf('1001'))
    const cart = [{ SID: 1001, qty: 2.5 }, { SID: '1002', qty: 1 }, { SID: 99999, qty: 1 }]
    const upload = sale({ uniqueID: 'STOCK1', cart })
    await b.api('POST', 'invoices/syncOfflineInvoices', upload)
    await b.api('POST', 'invoices/syncOfflineInvoices', upload) // a repeat cuts nothing
    assert.equal(await stockOf('1001'), String(before - 2.5))
    const got = (await b.api('GET', 'stock/fetchUpdatedStock', q)).json.body.data
    assert.deepEqual(got.map((r) => [r.SID, r.oldStockID]), [['1001', '0'], ['1002', '0']])
    assert.equal(got[0].stockQty, String(before - 2.5))
  })

  test('at most rowCount updates per fetch; an update the flags exclude comes inactive', async () => {
    await b.api('POST', 'external/assign-till', { tillID: 101, userID: 1 })
    await b.control('POST', 'stock-updates', { storeID: 1, generate: { count: 250, seed: 4 } })
    const q = { storeID: 1, request: 'external', appID: 'TM-001', offset: 0, rowCount: 200, noNegativeQty: 'true', noExpired: 'true' }
    assert.equal((await b.api('GET', 'stock/fetchUpdatedStock', q)).json.body.data.length, 200)
    assert.equal((await b.api('GET', 'stock/fetchUpdatedStock', q)).json.body.data.length, 50)
    const fetches = (await b.control('GET', 'requests')).entries.filter((e) => e.endpoint === 'stock/fetchUpdatedStock')
    assert.deepEqual(fetches.slice(-2).map((e) => e.delivered), [[0, 200], [200, 250]], 'the log says which updates each answer sent')
    await b.control('POST', 'stock-updates', { storeID: 1, updates: [{ SID: '1001', stockQty: '-4' }] })
    const [row] = (await b.api('GET', 'stock/fetchUpdatedStock', q)).json.body.data
    assert.equal(row.isActive, '0')
    const [loose] = (await b.api('GET', 'stock/fetchUpdatedStock', { ...q, appID: 'TM-002', offset: 250, noNegativeQty: 'false' })).json.body.data
    assert.deepEqual([loose.SID, loose.stockQty, loose.isActive], ['1001', '-4', '1'])
  })

  test('an unknown store or till code is a 404 with a text body', async () => {
    const r = await b.api('GET', 'stock/countAllStock', { storeID: 99, request: 'external' })
    assert.equal(r.status, 404)
    assert.equal(typeof r.json.body, 'string')
    assert.equal((await b.api('GET', 'stock/countUpdatedStock', { storeID: 1, appID: 'NOPE' })).status, 404)
  })
})

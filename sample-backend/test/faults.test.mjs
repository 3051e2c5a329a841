import { test, describe, before, after, beforeEach } from 'node:test'
import assert from 'node:assert/strict'
import { start, sale } from '../testkit/helpers.mjs'

const UPLOAD = 'invoices/syncOfflineInvoices'

describe('fault injection', () => {
  let b
  before(async () => { b = await start() })
  after(() => b.close())
  beforeEach(() => b.control('POST', 'reset'))

  test('refuse twice, then accept: two refusals record nothing, the third records once', async () => {
    await b.control('POST', 'faults', { path: UPLOAD, kind: 'refuse', times: 2 })
    const answers = []
    for (let i = 0; i < 3; i++) answers.push((await b.api('POST', UPLOAD, sale({ uniqueID: 'R1' }))).json)
    assert.deepEqual(answers.map((a) => a.body.status), ['error', 'error', 'success'])
    assert.deepEqual(answers.map((a) => a.message), ['Refused', 'Refused', 'Successful'])
    assert.equal((await b.control('GET', 'state')).sales.length, 1)
    const log = await b.control('GET', `requests?endpoint=${UPLOAD}`)
    assert.deepEqual(log.entries.map((e) => e.fault ?? null), ['refuse', 'refuse', null])
  })

  test('a wrong echo keeps the record; the next upload is a repeat with the true echo', async () => {
    await b.control('POST', 'faults', { path: `/apix/${UPLOAD}`, kind: 'wrongEcho' })
    const wrong = await b.api('POST', UPLOAD, sale({ uniqueID: 'W1' }))
    assert.equal(wrong.json.body.status, 'success')
    assert.equal(wrong.json.body.uniqueID, 'W19')
    const right = await b.api('POST', UPLOAD, sale({ uniqueID: 'W1' }))
    assert.equal(right.json.body.uniqueID, 'W1')
    assert.equal((await b.control('GET', 'state')).sales.length, 1)
  })

  test('a missing echo and a chosen echo, also on shift answers', async () => {
    await b.control('POST', 'faults', { rules: [
      { path: UPLOAD, kind: 'missingEcho' },
      { path: 'till/syncOfflineBalance', kind: 'wrongEcho', echo: 'OTHER' },
    ] })
    const inv = await b.api('POST', UPLOAD, sale({ uniqueID: 'M1' }))
    assert.equal(inv.json.body.status, 'success')
    assert.equal('uniqueID' in inv.json.body, false)
    const shift = await b.api('POST', 'till/syncOfflineBalance', { uniqueID: 'SH', storeID: 1, userAgent: 'TM-001', isActive: 0 })
    assert.equal(shift.json.body.data.uniqueID, 'OTHER')
  })

  test('HTTP 500 with an envelope text body, or with the plain text alone', async () => {
    await b.control('POST', 'faults', { rules: [
      { path: UPLOAD, kind: 'error', status: 500, text: 'Database is down' },
      { path: UPLOAD, kind: 'error', status: 503, text: 'Maintenance', raw: true },
    ] })
    const a = await b.api('POST', UPLOAD, sale())
    assert.equal(a.status, 500)
    assert.deepEqual(a.json, { code: 500, message: 'Internal Server Error', body: 'Database is down' })
    const c = await b.api('POST', UPLOAD, sale())
    assert.equal(c.status, 503)
    assert.equal(c.text, 'Maintenance')
    assert.equal((await b.api('POST', UPLOAD, sale())).status, 200)
  })

  test('a dropped connection fails the request at the transport', async () => {
    await b.control('POST', 'faults', { path: 'stock/countAllStock', kind: 'drop' })
    await assert.rejects(b.api('GET', 'stock/countAllStock', { storeID: 1, request: 'external' }))
    const log = await b.control('GET', 'requests?endpoint=stock/countAllStock')
    assert.equal(log.entries[0].fault, 'drop')
    assert.equal((await b.api('GET', 'stock/countAllStock', { storeID: 1 })).status, 200)
  })

  test('a dropped answer keeps the record; the repeat gets the first answer and records nothing more', async () => {
    await b.control('POST', 'faults', { path: UPLOAD, kind: 'dropAnswer' })
    await assert.rejects(b.api('POST', UPLOAD, sale({ uniqueID: 'D1' })))
    assert.equal((await b.control('GET', 'state')).sales.length, 1)
    const again = await b.api('POST', UPLOAD, sale({ uniqueID: 'D1' }))
    assert.equal(again.json.body.status, 'success')
    assert.equal(again.json.body.uniqueID, 'D1')
    assert.equal((await b.control('GET', 'state')).sales.length, 1)
    const log = await b.control('GET', `requests?endpoint=${UPLOAD}`)
    assert.deepEqual(log.entries.map((e) => [e.fault ?? null, e.status, e.repeat ?? false]), [['dropAnswer', null, false], [null, 200, true]])
  })

  test('a cut answer keeps the record and breaks off after the head: the status arrives, the body never whole', async () => {
    await b.control('POST', 'faults', { path: UPLOAD, kind: 'cutAnswer' })
    const res = await fetch(`${b.url}/apix/${UPLOAD}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(sale({ uniqueID: 'C1' })),
    })
    assert.equal(res.status, 200)
    await assert.rejects(res.text())
    assert.equal((await b.control('GET', 'state')).sales.length, 1)
    const again = await b.api('POST', UPLOAD, sale({ uniqueID: 'C1' }))
    assert.equal(again.json.body.uniqueID, 'C1')
    assert.equal((await b.control('GET', 'state')).sales.length, 1)
    const log = await b.control('GET', `requests?endpoint=${UPLOAD}`)
    assert.deepEqual(log.entries.map((e) => [e.fault ?? null, e.status, e.repeat ?? false]), [['cutAnswer', null, false], [null, 200, true]])
  })

  test('a held answer: recorded at once, answered on release; a client that gives up is no longer held', async () => {
    await b.control('POST', 'faults', { path: UPLOAD, kind: 'holdAnswer', times: 2 })
    const heldNow = async () => (await b.control('GET', 'faults/held')).held
    const until = async (check) => { while (!(await check())) await new Promise((ok) => setImmediate(ok)) }

    const pending = b.api('POST', UPLOAD, sale({ uniqueID: 'H1' }))
    await until(async () => (await heldNow()).length === 1)
    assert.equal((await heldNow())[0].body.uniqueID, 'H1')
    assert.equal((await b.control('GET', 'state')).sales.length, 1, 'stored before the answer is let go')
    assert.equal((await b.control('POST', 'faults/release')).released, 1)
    assert.equal((await pending).json.body.uniqueID, 'H1')

    const gaveUp = new AbortController()
    const abandoned = fetch(`${b.url}/apix/${UPLOAD}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(sale({ uniqueID: 'H2' })), signal: gaveUp.signal,
    })
    await until(async () => (await heldNow()).length === 1)
    gaveUp.abort()
    await assert.rejects(abandoned)
    await until(async () => (await heldNow()).length === 0)
    const log = await b.control('GET', `requests?endpoint=${UPLOAD}`)
    assert.deepEqual(log.entries.map((e) => [e.body.uniqueID, e.fault, e.status]), [['H1', 'holdAnswer', 200], ['H2', 'holdAnswer', null]])
  })

  test('a delay holds the answer back, then answers normally', async () => {
    await b.control('POST', 'faults', { path: 'productCategory/load', kind: 'delay', ms: 300 })
    const t0 = Date.now()
    const pending = b.api('GET', 'productCategory/load', { storeID: 1, request: 'external', appID: 'TM-001' })
    await new Promise((ok) => setTimeout(ok, 100))
    const held = (await b.control('GET', 'requests')).inFlight
    assert.deepEqual(held, [{ method: 'GET', endpoint: 'productCategory/load' }], 'the held request shows as under way')
    const r = await pending
    assert.ok(Date.now() - t0 >= 290, 'answer came before the delay')
    assert.equal(r.json.body.status, 'success')
    assert.deepEqual((await b.control('GET', 'requests')).inFlight, [])
  })

  test('skip, match and always pick which requests a rule catches', async () => {
    await b.control('POST', 'faults', { rules: [
      { path: 'stock/fetchAllStock', kind: 'error', match: { offset: '100' }, always: true },
      { path: 'external/load-users', kind: 'refuse', skip: 1 },
    ] })
    const page = (offset) => b.api('GET', 'stock/fetchAllStock', { storeID: 1, request: 'external', offset, rowCount: 100, needle: '' })
    assert.equal((await page(0)).status, 200)
    assert.equal((await page(100)).status, 500)
    assert.equal((await page(100)).status, 500)
    assert.equal((await page(200)).status, 200)
    const users = () => b.api('GET', 'external/load-users', { storeID: 1, request: 'external' })
    assert.equal((await users()).json.body.status, 'success')
    assert.equal((await users()).json.body.status, 'error')
    assert.equal((await users()).json.body.status, 'success')
    await b.control('POST', 'faults/clear')
    assert.equal((await page(100)).status, 200)
  })

  test('a fault on the root makes the online probe fail', async () => {
    await b.control('POST', 'faults', { path: '/', kind: 'drop' })
    await assert.rejects(b.call('GET', '/'))
    assert.equal((await b.call('GET', '/')).status, 200)
  })

  test('an unknown kind is refused by the control API', async () => {
    const r = await b.call('POST', '__test/faults', { path: UPLOAD, kind: 'explode' })
    assert.equal(r.status, 400)
  })
})

import { test, describe, before, after, beforeEach } from 'node:test'
import assert from 'node:assert/strict'
import bcrypt from 'bcryptjs'
import { start } from '../testkit/helpers.mjs'
import { decodeToken } from '../server.mjs'

describe('logins and users', () => {
  let b
  before(async () => { b = await start() })
  after(() => b.close())
  beforeEach(() => b.control('POST', 'reset'))

  test('an administrator of two stores gets the picker, then a token for the chosen store', async () => {
    const first = await b.api('POST', 'external/login', { username: 'admin', password: 'admin123', requestType: 'preToken' })
    assert.equal(first.json.code, 200)
    assert.deepEqual(first.json.body.stores.map((s) => [s.id, s.name, s.branch_name]), [[1, 'Tillora Market', 'Ikeja'], [2, 'Tillora Wholesale', 'Lekki']])
    assert.equal(first.json.body.token, undefined)
    const second = await b.api('POST', 'external/login', { username: 'admin', password: 'admin123', requestType: 'preToken', selectedStore: 2 })
    const claims = decodeToken(second.json.body.token)
    assert.equal(claims.storeD.id, 2)
    assert.equal(claims.storeD.settings.SalesQty, 'Y')
    assert.deepEqual(claims.tillsD.map((t) => [t.id, t.code, t.assigned]), [[201, 'TW-001', 0], [202, 'TW-002', 1]])
    assert.deepEqual(claims.usersD.map((u) => u.username), ['admin', 'cashier2', 'salesrep2'])
    const cashier = claims.usersD.find((u) => u.username === 'cashier2')
    assert.equal(cashier.password.length, 60)
    assert.ok(bcrypt.compareSync('1234', cashier.password))
    assert.deepEqual(cashier.roles, ['cashier'])
  })

  test('a one-store administrator gets the token at once; wrong passwords and cashiers are refused', async () => {
    const r = await b.api('POST', 'external/login', { username: 'manager', password: 'manager123', requestType: 'preToken' })
    assert.equal(decodeToken(r.json.body.token).storeD.name, 'Tillora Market')
    const wrong = await b.api('POST', 'external/login', { username: 'manager', password: 'nope' })
    assert.equal(wrong.status, 401)
    assert.equal(wrong.json.body, 'Invalid username or password')
    const cashier = await b.api('POST', 'external/login', { username: 'cashier', password: '1234' })
    assert.equal(cashier.status, 403)
    const elsewhere = await b.api('POST', 'external/login', { username: 'manager', password: 'manager123', selectedStore: 2 })
    assert.equal(elsewhere.status, 403)
  })

  test('a set-up code logs in its issuer for its store; a wrong code is refused', async () => {
    const r = await b.api('POST', 'external/login_with_code', { code: 'DEMO-SETUP-1', requestType: 'preToken' })
    const claims = decodeToken(r.json.body.token)
    assert.equal(claims.userD.username, 'manager')
    assert.equal(claims.storeD.id, 1)
    assert.equal(claims.tillsD.length, 3)
    assert.equal((await b.api('POST', 'external/login_with_code', { code: 'NOPE' })).status, 401)
  })

  test('load-users lists the store users; a password reset changes the hash they carry', async () => {
    const users = (await b.api('GET', 'external/load-users', { storeID: 1, request: 'external' })).json.body.data
    assert.deepEqual(users.map((u) => u.username), ['admin', 'manager', 'cashier', 'salesrep'])
    const reset = await b.api('POST', 'staff/password-reset', { currentPassword: '1234', password: '9999', staffID: 11, storeID: 1 })
    assert.equal(reset.json.message, 'Successful')
    const after = (await b.api('GET', 'external/load-users', { storeID: 1 })).json.body.data.find((u) => u.id === 11)
    assert.ok(bcrypt.compareSync('9999', after.password))
    assert.equal((await b.api('POST', 'staff/password-reset', { currentPassword: '1234', password: '9999', staffID: 21, storeID: 1 })).status, 404)
  })
})

describe('tills', () => {
  let b
  before(async () => { b = await start() })
  after(() => b.close())
  beforeEach(() => b.control('POST', 'reset'))

  test('load, assign (once), unassign', async () => {
    const loaded = await b.api('POST', 'external/load-till', { tillID: 101, userID: 2 })
    const claims = decodeToken(loaded.json.body.token)
    assert.deepEqual([claims.tillD.id, claims.tillD.code, claims.storeD.id, claims.tillD.LogoVer], [101, 'TM-001', 1, 'store-1-v1.png'])
    const assigned = await b.api('POST', 'external/assign-till', { tillID: 101, userID: 2 })
    assert.equal(assigned.json.body.tillD.assigned, 1)
    assert.equal((await b.api('POST', 'external/assign-till', { tillID: 101, userID: 2 })).status, 409)
    const un = await b.api('POST', 'external/unassign-till', { tillID: 101 })
    assert.equal(un.json.message, 'Successful')
    assert.equal(decodeToken((await b.api('POST', 'external/load-till', { tillID: 101, userID: 11 })).json.body.token).tillD.assigned, 0)
    assert.equal((await b.api('POST', 'external/load-till', { tillID: 201, userID: 11 })).status, 403)
    assert.equal((await b.api('POST', 'external/load-till', { tillID: 999, userID: 11 })).status, 404)
  })

  test('print settings are kept with the till as JSON text', async () => {
    const settings = { selectedPrinter: 'default', copies: 3, margins: { top: 1, bottom: 0, left: 0, right: 0 }, pageSize: 'A4' }
    const r = await b.api('POST', 'external/update-till-printSettings', { tillID: 101, userID: 2, storeID: 1, printSettings: settings })
    assert.equal(r.json.message, 'Successful')
    const till = decodeToken((await b.api('POST', 'external/load-till', { tillID: 101, userID: 2 })).json.body.token).tillD
    assert.deepEqual(JSON.parse(till.printSettings), settings)
    assert.equal((await b.api('POST', 'external/update-till-printSettings', { tillID: 101, storeID: 2, printSettings: settings })).status, 404)
    assert.equal((await b.api('POST', 'external/update-till-printSettings', { tillID: 101, storeID: 1, printSettings: 'x' })).status, 400)
  })

  test('reference data of a store: categories, customers, banks', async () => {
    const cats = (await b.api('GET', 'productCategory/load', { storeID: 1, request: 'external', appID: 'TM-001' })).json.body.data
    assert.ok(cats.some((c) => c.status !== 'active'), 'inactive categories come too; the till filters')
    const customers = JSON.parse((await b.api('GET', 'customers/search', { storeID: 1, status: 'active', needle: '' })).json.body.customers)
    assert.deepEqual(customers.map((c) => c.name), ['Chidi Nwosu', 'Bola Ahmed', 'Ngozi Okeke'])
    assert.ok(customers.every((c) => 'balance' in c && 'creditLimit' in c))
    const banks = (await b.api('GET', 'banks/load-Store-TransferPOSAccounts', { storeID: 1, userID: 11 })).json.body.data
    assert.deepEqual(JSON.parse(banks.POSBanks), [{ id: 1, name: 'Moniepoint POS' }, { id: 2, name: 'Opay POS' }])
    assert.deepEqual(JSON.parse(banks.TransferBanks).map((t) => t.isActive), ['1', '0'])
  })
})

import { test, describe, before, after, beforeEach } from 'node:test'
import assert from 'node:assert/strict'
import bcrypt from 'bcryptjs'
import { start } from '../testkit/helpers.mjs'

describe('password changes', () => {
  let b
  before(async () => { b = await start() })
  after(() => b.close())
  beforeEach(() => b.control('POST', 'reset'))

  const hashOf = async (id) => (await b.api('GET', 'external/load-users', { storeID: 1 })).json.body.data.find((u) => u.id === id).password
  const reset = (body) => b.api('POST', 'staff/password-reset', { staffID: 11, storeID: 1, password: '654321', ...body })

  test('the current password is checked by the back end: missing or wrong changes nothing', async () => {
    const before = await hashOf(11)
    const missing = await reset({})
    assert.equal(missing.status, 400)
    assert.equal(missing.json.body, 'currentPassword is required')
    const wrong = await reset({ currentPassword: '9999' })
    assert.equal(wrong.status, 200)
    assert.equal(wrong.json.message, 'Current password is incorrect')
    assert.equal(wrong.json.body.status, 'error')
    // Another user's current password does not open this user's account.
    assert.equal((await reset({ currentPassword: '5678' })).json.message, 'Current password is incorrect')
    assert.equal(await hashOf(11), before)
  })

  test('the right current password changes the hash; the old one no longer works; the log hides both', async () => {
    const ok = await reset({ currentPassword: '1234' })
    assert.equal(ok.json.message, 'Successful')
    assert.ok(bcrypt.compareSync('654321', await hashOf(11)))
    assert.equal((await reset({ currentPassword: '1234', password: '111111' })).json.message, 'Current password is incorrect')
    const logged = (await b.control('GET', 'requests?endpoint=staff/password-reset')).entries
    assert.ok(logged.length >= 2)
    for (const entry of logged) {
      assert.equal(entry.body.password, '***')
      assert.equal(entry.body.currentPassword, '***')
    }
  })

  test('a staff member of another store is not found, whatever password is sent', async () => {
    const r = await reset({ staffID: 21, currentPassword: '1234' })
    assert.equal(r.status, 404)
  })
})

import { test, describe, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, existsSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { start, sale } from '../testkit/helpers.mjs'

describe('server', () => {
  let b
  before(async () => { b = await start('demo') })
  after(() => b.close())

  test('the root answers, so the online probe sees the host', async () => {
    const r = await b.call('GET', '/')
    assert.equal(r.status, 200)
  })

  test('CORS for the app origin and loopback test origins only, with preflights', async () => {
    for (const origin of ['tillora://localhost', 'http://127.0.0.1:41234', 'http://localhost:5173']) {
      const pre = await b.call('OPTIONS', 'apix/external/login', undefined, {
        Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type' })
      assert.equal(pre.status, 204, origin)
      assert.equal(pre.headers.get('access-control-allow-origin'), origin)
      assert.match(pre.headers.get('access-control-allow-headers'), /content-type/i)
    }
    const foreign = await b.call('OPTIONS', 'apix/external/login', undefined, { Origin: 'https://evil.example', 'Access-Control-Request-Method': 'POST' })
    assert.equal(foreign.status, 403)
    const get = await b.call('GET', 'apix/external/load-users?storeID=1', undefined, { Origin: 'https://evil.example' })
    assert.equal(get.headers.get('access-control-allow-origin'), null)
    const ctl = await b.call('GET', '__test/requests', undefined, { Origin: 'http://127.0.0.1:41234' })
    assert.equal(ctl.headers.get('access-control-allow-origin'), null, 'the control API is not for pages')
  })

  test('pictures: real PNGs for known logos and user pictures, 404 for others', async () => {
    for (const path of ['tillora/storesDP/store-1-v1.png', 'tillora/usersDP/cashier-v1.png']) {
      const res = await fetch(`${b.url}/${path}`)
      const bytes = Buffer.from(await res.arrayBuffer())
      assert.equal(res.status, 200)
      assert.equal(res.headers.get('content-type'), 'image/png')
      assert.deepEqual([...bytes.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47])
    }
    assert.equal((await b.call('GET', 'tillora/storesDP/nothing.png')).status, 404)
    assert.equal((await b.call('GET', 'tillora/storesDP/..%2Fseed.mjs')).status, 404)
  })

  test('the update manifest: none (204) until the control API sets one, then the JSON and its package', async () => {
    assert.equal((await b.call('GET', 'tillora/clients/windows/update.json')).status, 204)
    const manifest = { version: '2.1.0', notes: 'Faster search', pub_date: '2025-12-01T10:00:00Z',
      platforms: { 'windows-x86_64': { url: `${b.url}/tillora/clients/windows/pkg.zip`, signature: 'c2ln' } } }
    await b.control('POST', 'update', { manifest, files: { 'pkg.zip': Buffer.from('PK-bytes').toString('base64') } })
    const r = await b.call('GET', 'tillora/clients/windows/update.json')
    assert.deepEqual(r.json, manifest)
    assert.equal((await b.call('GET', 'tillora/clients/windows/pkg.zip')).text, 'PK-bytes')
    await b.control('POST', 'update', { status: 404 })
    assert.equal((await b.call('GET', 'tillora/clients/windows/update.json')).status, 404)
  })

  test('the request log records calls, reads from a sequence number, and clears', async () => {
    await b.control('POST', 'requests/clear')
    await b.api('GET', 'external/load-users', { storeID: 1, request: 'external' })
    await b.api('POST', 'invoices/syncOfflineInvoices', sale({ uniqueID: 'L1' }))
    const { entries } = await b.control('GET', 'requests')
    assert.deepEqual(entries.map((e) => [e.method, e.endpoint]), [['GET', 'external/load-users'], ['POST', 'invoices/syncOfflineInvoices']])
    assert.deepEqual(entries[0].query, { storeID: '1', request: 'external' })
    assert.equal(entries[1].body.uniqueID, 'L1')
    assert.equal((await b.control('GET', `requests?since=${entries[0].seq}`)).entries.length, 1)
    await b.api('POST', 'external/login', { username: 'admin', password: 'admin123' })
    const [login] = (await b.control('GET', 'requests?endpoint=external/login')).entries
    assert.deepEqual(login.body, { username: 'admin', password: '***' }, 'passwords are not kept in the log')
    await b.control('POST', 'requests/clear')
    assert.equal((await b.control('GET', 'requests')).entries.length, 0)
  })

  test('unknown endpoints and wrong methods answer with the envelope', async () => {
    const r = await b.api('GET', 'nothing/here')
    assert.equal(r.status, 404)
    assert.equal(r.json.code, 404)
    assert.equal((await b.api('GET', 'external/login')).status, 405)
    const bad = await b.call('POST', 'apix/external/login', undefined, { 'Content-Type': 'application/json' })
    assert.equal(bad.status, 400)
  })
})

describe('state file and options', () => {
  test('state survives a restart when kept in a file', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'tillora-backend-'))
    const file = join(dir, 'state.json')
    try {
      const a = await start('test', { stateFile: file })
      await a.api('POST', 'external/assign-till', { tillID: 101, userID: 2 })
      await a.close()
      assert.ok(existsSync(file))
      assert.equal(JSON.parse(readFileSync(file, 'utf8')).tills.find((t) => t.id === 101).assigned, 1)
      const c = await start('test', { stateFile: file })
      assert.equal((await c.api('POST', 'external/assign-till', { tillID: 101, userID: 2 })).status, 409)
      await c.close()
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  })

  test('without the control API the test paths do not exist', async () => {
    const c = await start('empty', { control: false })
    try {
      assert.equal((await c.call('GET', '__test/requests')).status, 404)
    } finally {
      await c.close()
    }
  })
})

import { test, describe, before, after, beforeEach } from 'node:test'
import assert from 'node:assert/strict'
import { request } from 'node:http'
import { start } from '../testkit/helpers.mjs'

const LIMIT = 16 * 1024 * 1024

/**
 * A POST with a raw body, optionally sent in chunks without a length. Each goes on a new
 * connection: a kept-alive one can reach the server's idle time-out (2 s) while a busy
 * machine sends the next 16 MiB, and the server then rightly closes it under the request.
 */
async function post(b, path, body, { chunked = false, type = 'application/json' } = {}) {
  return new Promise((resolve, reject) => {
    const url = new URL(`${b.url}/${path}`)
    const req = request(url, { method: 'POST', agent: false, headers: { 'Content-Type': type } }, (res) => {
      const parts = []
      res.on('data', (c) => parts.push(c))
      res.on('end', () => {
        const text = Buffer.concat(parts).toString('utf8')
        let json = null
        try { json = JSON.parse(text) } catch {}
        resolve({ status: res.statusCode, json, text })
      })
    })
    req.on('error', reject)
    const buf = Buffer.isBuffer(body) ? body : Buffer.from(body)
    if (chunked) {
      for (let at = 0; at < buf.length; at += 1 << 20) req.write(buf.subarray(at, at + (1 << 20)))
    } else {
      req.setHeader('Content-Length', buf.length)
      req.write(buf)
    }
    req.end()
  })
}

const nestedArray = (depth) => '['.repeat(depth) + ']'.repeat(depth)
const nestedObject = (depth) => '{"a":'.repeat(depth) + '1' + '}'.repeat(depth)

describe('request bodies the back end refuses', () => {
  let b
  before(async () => { b = await start() })
  after(() => b.close())
  beforeEach(() => b.control('POST', 'requests/clear'))

  const lastEntry = async () => (await b.control('GET', 'requests')).entries.at(-1)

  test('an oversized body is answered 413, with or without a length, and logged', async () => {
    for (const chunked of [false, true]) {
      const big = Buffer.alloc(LIMIT + 1, 0x20)
      const r = await post(b, 'apix/external/login', big, { chunked })
      assert.equal(r.status, 413, `chunked ${chunked}`)
      assert.deepEqual([r.json.code, r.json.body], [413, 'Request body too large'])
      const entry = await lastEntry()
      assert.equal(entry.endpoint, 'external/login')
      assert.equal(entry.status, 413)
      assert.equal(entry.refused, 'Request body too large')
      assert.deepEqual(entry.body, {})
    }
    // The server goes on answering.
    assert.equal((await b.api('POST', 'external/login', { username: 'manager', password: 'manager123', requestType: 'preToken' })).status, 200)
  })

  test('a body at the limit is read', async () => {
    const json = JSON.stringify({ username: 'manager', password: 'manager123', requestType: 'preToken' })
    const padded = Buffer.alloc(LIMIT, 0x20)
    padded.write(json)
    const r = await post(b, 'apix/external/login', padded)
    assert.equal(r.status, 200)
  })

  test('malformed and over-deep bodies are answered 400 and logged; a deep but sane one is read', async () => {
    const cases = [
      ['malformed', '{"username": ', 'The request body is not valid JSON'],
      ['form text that looks like JSON', '[[x', 'The request body is not valid JSON'],
      ['100,000 nested arrays', nestedArray(100_000), 'The request body is nested too deeply'],
      ['100,000 nested objects', nestedObject(100_000), 'The request body is nested too deeply'],
      ['65 nested arrays', nestedArray(65), 'The request body is nested too deeply'],
    ]
    for (const [name, body, text] of cases) {
      const r = await post(b, 'apix/external/login', body)
      assert.equal(r.status, 400, name)
      assert.deepEqual([r.json.code, r.json.body], [400, text], name)
      const entry = await lastEntry()
      assert.equal(entry.status, 400, name)
      assert.equal(entry.refused, text, name)
    }
    // Brackets inside strings do not count, and 64 levels are fine.
    const sane = JSON.stringify({ username: 'manager', password: 'manager123', requestType: 'preToken', note: '['.repeat(1000), deep: JSON.parse(nestedArray(60)) })
    assert.equal((await post(b, 'apix/external/login', sane)).status, 200)
    assert.equal((await post(b, 'apix/external/login', nestedArray(64))).status, 400 /* not an object: the login's own refusal */)
    assert.equal((await lastEntry()).refused, undefined)
  })

  test('the control API refuses the same bodies with 400 and keeps working', async () => {
    const r = await post(b, '__test/faults', nestedObject(100_000))
    assert.equal(r.status, 400)
    assert.match(r.json.error, /nested too deeply/)
    assert.equal((await post(b, '__test/faults', Buffer.alloc(LIMIT + 1, 0x20))).status, 413)
    assert.ok(Array.isArray((await b.control('GET', 'requests')).entries))
  })
})

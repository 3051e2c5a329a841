// The HTTP side: CORS, the /apix/ envelope, the storage paths, the request log, the
// faults, and the control API under /__test/.
import { createServer } from 'node:http'
import { BackendState } from './state.mjs'
import { createTokenSigner } from './tokens.mjs'
import { FaultTable, normaliseEndpoint } from './faults.mjs'
import { RequestLog } from './requestLog.mjs'
import { HttpError, fail } from './envelope.mjs'
import { routes as authRoutes } from './routes/auth.mjs'
import { routes as tillRoutes } from './routes/tills.mjs'
import { routes as stockRoutes } from './routes/stock.mjs'
import { routes as referenceRoutes } from './routes/reference.mjs'
import { routes as uploadRoutes } from './routes/uploads.mjs'
import { storageAnswer } from './routes/files.mjs'
import { controlRoutes } from './routes/control.mjs'

export const API_ROUTES = { ...authRoutes, ...tillRoutes, ...stockRoutes, ...referenceRoutes, ...uploadRoutes }

// Members a route handler may set on its call for the request log's entry.
const LOG_MARKS = ['repeat', 'delivered']

// The till's own origin and any loopback origin a test serves the page from.
const ALLOWED_ORIGINS = [
  /^tillora:\/\/localhost$/,
  /^https?:\/\/127\.0\.0\.1(:\d+)?$/,
  /^https?:\/\/localhost(:\d+)?$/,
  /^https?:\/\/\[::1\](:\d+)?$/,
]

export function originAllowed(origin) {
  return typeof origin === 'string' && ALLOWED_ORIGINS.some((re) => re.test(origin))
}

const MAX_BODY = 16 * 1024 * 1024
// Real requests nest a few levels (an invoice's cart lines and their tiers); a body nested
// deeper is refused before anything walks it recursively (the request log does).
const MAX_DEPTH = 64
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

/**
 * The whole body, or an HttpError 413 once it passes the limit. The rest of an oversized
 * body is read and dropped, so that the client gets the answer instead of a reset
 * connection.
 */
function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = []
    let size = 0
    req.on('data', (c) => {
      size += c.length
      if (size <= MAX_BODY) chunks.push(c)
      else chunks.length = 0
    })
    req.on('end', () => (size > MAX_BODY ? reject(new HttpError(413, 'Request body too large')) : resolve(Buffer.concat(chunks))))
    req.on('error', reject)
  })
}

/** Whether JSON text nests arrays and objects deeper than the limit (brackets in strings do not count). */
function nestedTooDeeply(text) {
  let depth = 0
  let inString = false
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (inString) {
      if (c === 0x5c) i++ // backslash: skip the escaped character
      else if (c === 0x22) inString = false
    } else if (c === 0x22) inString = true
    else if (c === 0x5b || c === 0x7b) {
      if (++depth > MAX_DEPTH) return true
    } else if (c === 0x5d || c === 0x7d) depth--
  }
  return false
}

function parseBody(buf, type) {
  if (buf.length === 0) return {}
  const text = buf.toString('utf8')
  if (/json/i.test(type ?? '') || /^\s*[[{]/.test(text)) {
    if (nestedTooDeeply(text)) throw new HttpError(400, 'The request body is nested too deeply')
    try {
      return JSON.parse(text)
    } catch {
      throw new HttpError(400, 'The request body is not valid JSON')
    }
  }
  return Object.fromEntries(new URLSearchParams(text))
}

export function createBackend(options = {}) {
  const opts = { seed: 'demo', bucket: 'tillora', control: true, ...options }
  const state = opts.state instanceof BackendState ? opts.state : opts.stateData ? new BackendState(opts.stateData) : BackendState.fromSeed(opts.seed)
  const server = { state, log: new RequestLog(), faults: new FaultTable(), signer: createTokenSigner(), options: opts }
  const control = controlRoutes(server)

  function parts(status, { json, raw, type, headers = {} }) {
    const body = json !== undefined ? Buffer.from(JSON.stringify(json)) : raw ?? Buffer.alloc(0)
    const h = { ...headers, 'Cache-Control': 'no-store' }
    if (json !== undefined) h['Content-Type'] = 'application/json; charset=utf-8'
    else if (type) h['Content-Type'] = type
    if (status !== 204 && status !== 304) h['Content-Length'] = body.length
    return { body, headers: h }
  }

  function send(res, status, answer) {
    const { body, headers } = parts(status, answer)
    res.writeHead(status, headers)
    res.end(status === 204 || res.req.method === 'HEAD' ? undefined : body)
  }

  /** The answer's head and half its body, then the connection closed once they are out. */
  function cutOff(res, status, answer) {
    const { body, headers } = parts(status, answer)
    res.writeHead(status, headers)
    res.write(body.subarray(0, Math.floor(body.length / 2)), () => res.socket?.destroy())
  }

  function corsHeaders(req) {
    const origin = req.headers.origin
    if (!originAllowed(origin)) return {}
    return {
      'Access-Control-Allow-Origin': origin,
      Vary: 'Origin',
      'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
      'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? 'Content-Type',
      'Access-Control-Max-Age': '600',
    }
  }

  async function handleControl(req, res, url) {
    const name = `${req.method} ${url.pathname.replace(/^\/__test\/?/, '')}`
    const route = control[name]
    if (!route) return send(res, 404, { json: { error: `no control call ${name}` } })
    try {
      const body = req.method === 'POST' ? parseBody(await readBody(req), req.headers['content-type']) : {}
      const result = await route({ query: Object.fromEntries(url.searchParams), body })
      send(res, 200, { json: result })
    } catch (e) {
      send(res, e instanceof HttpError && e.status === 413 ? 413 : 400, { json: { error: e.message } })
    }
  }

  async function route(req, url, endpoint, query, body, ctx) {
    const segments = url.pathname.split('/').filter(Boolean).map(decodeURIComponent)
    if (segments.length === 0) {
      return { status: 200, raw: Buffer.from('Tillora sample back end\n'), type: 'text/plain; charset=utf-8' }
    }
    if (segments[0] === 'apix') {
      const handler = API_ROUTES[`${req.method} ${segments.slice(1).join('/')}`]
      if (!handler) {
        const known = Object.keys(API_ROUTES).some((k) => k.endsWith(` ${segments.slice(1).join('/')}`))
        return known ? fail(405, `Method ${req.method} not allowed here`) : fail(404, `Unknown endpoint: ${segments.slice(1).join('/')}`)
      }
      const call = { state, query, body, signer: server.signer, options: opts, endpoint }
      const answer = await handler(call)
      // What the handler noted for the request log: a repeat, the updates it sent.
      for (const mark of LOG_MARKS) if (call[mark]) ctx[mark] = call[mark]
      return answer
    }
    if (req.method === 'GET' || req.method === 'HEAD') {
      const storage = segments[0] === opts.bucket ? segments.slice(1) : segments
      const answer = storageAnswer(state, opts, storage)
      if (answer) return answer
    }
    return { status: 404, raw: Buffer.from('Not found\n'), type: 'text/plain; charset=utf-8' }
  }

  async function handle(req, res) {
    const url = new URL(req.url, 'http://backend.invalid')
    if (url.pathname === '/__test' || url.pathname.startsWith('/__test/')) {
      if (!opts.control) return send(res, 404, { raw: Buffer.from('Not found\n') })
      return handleControl(req, res, url)
    }
    const cors = corsHeaders(req)
    const endpoint = normaliseEndpoint(url.pathname)
    const query = Object.fromEntries(url.searchParams)
    const entry = { method: req.method, path: url.pathname, endpoint, query, origin: req.headers.origin ?? null }

    if (req.method === 'OPTIONS') {
      log.add({ ...entry, status: cors['Access-Control-Allow-Origin'] ? 204 : 403 })
      return send(res, cors['Access-Control-Allow-Origin'] ? 204 : 403, { headers: cors })
    }
    const flight = log.begin(entry)
    try {
      await answerRequest(req, res, url, cors, entry)
    } finally {
      log.end(flight)
    }
  }

  async function answerRequest(req, res, url, cors, entry) {
    const { endpoint, query } = entry
    let body = {}
    let answer
    const ctx = {}
    try {
      body = req.method === 'POST' ? parseBody(await readBody(req), req.headers['content-type']) : {}
    } catch (e) {
      // Refused before any route or fault sees it; the log keeps why.
      answer = fail(e.status ?? 400, e.message)
      entry.refused = e.message
    }
    entry.body = body
    const rule = answer ? null : server.faults.take({ endpoint, method: req.method, query, body })
    if (rule) {
      entry.fault = rule.kind
      if (rule.delayMs > 0) await sleep(rule.delayMs)
      if (rule.kind === 'delay') await sleep(rule.ms)
      if (rule.kind === 'drop') {
        log.add({ ...entry, status: null })
        req.socket.destroy()
        return
      }
      if (rule.kind === 'error') {
        answer = rule.raw
          ? { status: rule.status, raw: Buffer.from(String(rule.text)), type: 'text/plain; charset=utf-8' }
          : fail(rule.status, rule.text)
      }
      if (rule.kind === 'refuse') {
        answer = { status: 200, json: { code: 200, message: 'Refused', body: { status: 'error', message: rule.text === 'Internal Server Error' ? 'Refused for the test' : rule.text } } }
      }
    }
    if (!answer) {
      try {
        answer = await route(req, url, endpoint, query, body, ctx)
      } catch (e) {
        answer = e instanceof HttpError ? fail(e.status, e.message) : fail(500, `Internal error: ${e.message}`)
        if (!(e instanceof HttpError)) console.error(`sample back end: ${req.method} ${url.pathname}:`, e)
      }
      if (rule && (rule.kind === 'wrongEcho' || rule.kind === 'missingEcho') && answer.json?.body && typeof answer.json.body === 'object') {
        const b = answer.json.body
        const holder = b.data && typeof b.data === 'object' && 'uniqueID' in b.data ? b.data : b
        if (rule.kind === 'missingEcho') delete holder.uniqueID
        else holder.uniqueID = rule.echo ?? `${holder.uniqueID ?? body.uniqueID ?? ''}9`
      }
      if (rule?.kind === 'missingBalance' && answer.json?.body?.data && typeof answer.json.body.data === 'object') {
        delete answer.json.body.data.balance
      }
    }
    Object.assign(entry, ctx)
    if (rule?.kind === 'dropAnswer') {
      log.add({ ...entry, status: null })
      req.socket.destroy()
      return
    }
    if (rule?.kind === 'holdAnswer') {
      entry.held = true
      const gone = new Promise((resolve) => res.on('close', resolve))
      await server.faults.hold(entry, gone)
      if (res.destroyed || res.writableEnded) {
        log.add({ ...entry, status: null })
        return
      }
    }
    if (rule?.kind === 'cutAnswer') {
      log.add({ ...entry, status: null })
      cutOff(res, answer.status, { ...answer, headers: cors })
      return
    }
    log.add({ ...entry, status: answer.status })
    if (opts.verbose) console.log(`${req.method} ${url.pathname} -> ${answer.status}${rule ? ` (fault ${rule.kind})` : ''}`)
    send(res, answer.status, { ...answer, headers: cors })
  }

  const log = server.log
  const http = createServer((req, res) => {
    handle(req, res).catch((e) => {
      console.error('sample back end: request failed:', e)
      if (!res.headersSent) send(res, 500, { raw: Buffer.from('Internal error\n') })
      else res.destroy()
    })
  })
  // Idle keep-alive sockets must not hold close() up.
  http.keepAliveTimeout = 2000
  server.http = http
  return server
}

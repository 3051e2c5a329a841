// The two engines the catalogue benchmark runs in: Debian's Chromium through playwright, and
// the till's own web view (WebKitGTK) in the benchmark build of the host under Xvfb. Each
// opens the benchmark page on a fresh profile and gives `call(fn, ...args)`, which runs
// window.bench[fn] in the page, and `memoryMB()`, the page process's resident memory.
import { spawn } from 'node:child_process'
import { createServer } from 'node:http'
import { mkdtempSync, readdirSync, readFileSync, rmSync, existsSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { startServer } from '../../sample-backend/server.mjs'
import { buildPage, CHROMIUM, control, removeDir, serve } from './harness.mjs'

export { CHROMIUM }

const HERE = fileURLToPath(new URL('.', import.meta.url))
const ROOT = resolve(HERE, '../..')
export const BENCH_HOST = process.env.TILLORA_BENCH_HOST ?? join(ROOT, 'host/build/bench/tillora_bench')

// ---- processes ----------------------------------------------------------------------

function processTable() {
  const table = []
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8')
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      const cmd = readFileSync(`/proc/${name}/cmdline`, 'utf8').replace(/\0/g, ' ')
      table.push({ pid: Number(name), ppid, cmd })
    } catch {
      // gone meanwhile
    }
  }
  return table
}

function descendants(root, table = processTable()) {
  const out = []
  const todo = [root]
  while (todo.length) {
    const p = todo.pop()
    for (const q of table) {
      if (q.ppid !== p) continue
      out.push(q)
      todo.push(q.pid)
    }
  }
  return out
}

function rssMB(pid) {
  try {
    const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))
    return m ? Number(m[1]) / 1024 : 0
  } catch {
    return 0
  }
}

/** Samples `pids()` every 100 ms; `peak()` gives the largest sum since the last `reset()`. */
function memorySampler(pids) {
  let peak = 0
  let now = 0
  const timer = setInterval(() => {
    now = pids().reduce((sum, pid) => sum + rssMB(pid), 0)
    peak = Math.max(peak, now)
  }, 100)
  return {
    now: () => now,
    peak: () => peak,
    reset: () => (peak = now),
    stop: () => clearInterval(timer),
  }
}

// ---- Chromium -----------------------------------------------------------------------

export async function openChromium(pageUrl, options = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'tillora-catalogue-profile-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    ...(options.viewport ? { viewport: options.viewport } : {}),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--enable-precise-memory-info', '--js-flags=--expose-gc'],
  })
  const page = await context.newPage()
  page.setDefaultTimeout(0)
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  await page.goto(pageUrl)
  await page.waitForFunction(() => window.bench !== undefined)
  const browser = processTable().find((p) => p.cmd.includes(`--user-data-dir=${profile}`) && !p.cmd.includes('--type='))
  const renderers = () =>
    browser ? descendants(browser.pid).filter((p) => p.cmd.includes('--type=renderer')).map((p) => p.pid) : []
  const memory = memorySampler(renderers)
  return {
    name: 'Chromium',
    errors,
    call: (fn, ...a) => page.evaluate(([f, a2]) => window.bench[f](...a2), [fn, a]),
    memory,
    async close() {
      memory.stop()
      await context.close()
      rmSync(profile, { recursive: true, force: true })
    },
  }
}

// ---- WebKitGTK in the host ------------------------------------------------------------

// The page's side of the conversation: it asks for the next command and posts each result.
function driverServer() {
  let next = 0
  const waiting = [] // commands the page has not taken yet
  const takers = [] // the page's open requests for a command
  const pending = new Map()
  let ready
  const readyPromise = new Promise((ok) => (ready = ok))
  const cors = { 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store' }
  const give = () => {
    while (waiting.length && takers.length) {
      const res = takers.shift()
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json' })
      res.end(JSON.stringify(waiting.shift()))
    }
  }
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname
    if (req.method === 'GET' && path === '/next') {
      takers.push(res)
      return give()
    }
    let body = ''
    req.on('data', (c) => (body += c))
    req.on('end', () => {
      res.writeHead(204, cors)
      res.end()
      const data = body ? JSON.parse(body) : {}
      if (path === '/ready') ready()
      else if (path === '/result') {
        const p = pending.get(data.id)
        pending.delete(data.id)
        if (!p) return
        if (data.ok) p.ok(data.value)
        else p.fail(new Error(`in the page: ${data.error}`))
      } else if (path === '/log') server.emit('page-log', data)
    })
  })
  server.ready = readyPromise
  server.call = (fn, args) =>
    new Promise((ok, fail) => {
      const id = ++next
      pending.set(id, { ok, fail })
      waiting.push({ id, fn, args })
      give()
    })
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () => {
      server.url = `http://127.0.0.1:${server.address().port}`
      ok(server)
    }),
  )
}

/** The first line a child writes on its stream `stream`, or an error when it exits first. */
function firstLine(child, stream, what) {
  return new Promise((ok, fail) => {
    let text = ''
    child.stdio[stream].on('data', (c) => {
      text += c
      if (text.includes('\n')) ok(text.slice(0, text.indexOf('\n')).trim())
    })
    child.once('exit', (code) => fail(new Error(`${what} ended (${code}) before it started`)))
  })
}

/**
 * Xvfb on a display it picks itself (-displayfd: two runs at once never take the same one),
 * and a private session bus beside it, for the life of the benchmark; stop() ends both, so
 * no bus (nor an accessibility bus started on it) outlives the run.
 */
export async function startXvfb() {
  if (process.env.TILLORA_BENCH_DISPLAY) return { display: process.env.TILLORA_BENCH_DISPLAY, env: {}, stop() {} }
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] })
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] })
  const stop = () => {
    xvfb.kill()
    bus.kill()
  }
  try {
    const [number, address] = await Promise.all([firstLine(xvfb, 3, 'Xvfb'), firstLine(bus, 1, 'dbus-daemon')])
    return { display: `:${number}`, env: { DBUS_SESSION_BUS_ADDRESS: address }, stop }
  } catch (error) {
    stop()
    throw error
  }
}

/**
 * Starts the benchmark host on `assetsDir` with a fresh profile. `page` is the entry page;
 * the driver's address is added to its query.
 */
export async function startBenchHost({ assetsDir, screen, backendUrl, page = 'index.html', compositing, home, env = {} }) {
  if (!existsSync(BENCH_HOST)) throw new Error(`no benchmark host at ${BENCH_HOST} (make bench builds it)`)
  const driver = await driverServer()
  const ownHome = !home
  home ??= mkdtempSync(join(tmpdir(), 'tillora-catalogue-home-'))
  const sep = page.includes('?') ? '&' : '?'
  const args = ['--assets', assetsDir, '--page', `${page}${sep}driver=${encodeURIComponent(driver.url)}`, '--connect', driver.url]
  if (backendUrl) args.push('--backend', backendUrl)
  if (compositing) args.push('--compositing', compositing)
  const started = Date.now()
  const child = spawn(BENCH_HOST, args, {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      DISPLAY: screen.display,
      ...screen.env,
      // No accessibility bridge: no at-spi bus comes up beside the web view.
      NO_AT_BRIDGE: '1',
      XDG_DATA_HOME: join(home, 'data'),
      XDG_STATE_HOME: join(home, 'state'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
      ...env,
    },
  })
  let out = ''
  let err = ''
  child.stdout.on('data', (c) => (out += c))
  child.stderr.on('data', (c) => (err += c))
  const exited = new Promise((ok) => child.once('exit', ok))
  const webProcesses = () =>
    descendants(child.pid)
      .filter((p) => /WebKitWebProcess/.test(p.cmd))
      .map((p) => p.pid)
  return {
    child,
    driver,
    started,
    output: () => out,
    errors: () => err,
    webProcesses,
    async close() {
      child.kill('SIGTERM')
      await Promise.race([exited, new Promise((ok) => setTimeout(ok, 3000))])
      child.kill('SIGKILL')
      driver.closeAllConnections?.()
      await new Promise((ok) => driver.close(ok))
      if (ownHome) rmSync(home, { recursive: true, force: true })
    },
  }
}

// TILLORA_BENCH_COMPOSITING=gl measures the web view drawing with OpenGL instead of the
// till's CPU drawing.
export async function openWebKit(assetsDir, screen, backendUrl, compositing = process.env.TILLORA_BENCH_COMPOSITING) {
  const host = await startBenchHost({ assetsDir, screen, backendUrl, compositing })
  await Promise.race([
    host.driver.ready,
    new Promise((_, fail) => setTimeout(() => fail(new Error(`the page did not start: ${host.errors()}`)), 60_000)),
  ])
  const memory = memorySampler(host.webProcesses)
  return {
    name: 'WebKitGTK',
    errors: [],
    call: (fn, ...a) => host.driver.call(fn, a),
    memory,
    async close() {
      memory.stop()
      await host.close()
    },
  }
}

// ---- a bench page over generated catalogues in both engines --------------------------

/**
 * Builds and serves the bench page of `dir` (relative to web/bench), starts the sample back
 * end and, for WebKitGTK, Xvfb; then for each size and each engine: a generated catalogue of
 * that size, the page on a fresh profile, its `setup` (which caches the catalogue), and
 * `measure(engine, row)`. `report(size, rows)` gets the rows by engine name. An engine that
 * fails is reported and the run goes on; a failure of the whole run exits 1.
 */
export function measureInEngines({ dir, plugins = [], what, sizes, engines, options = {} }, measure, report) {
  const main = async () => {
    const outDir = await buildPage(dir, { plugins })
    const site = await serve(outDir)
    const backend = await startServer({ port: 0, seed: 'test' })
    const x = engines.includes('webkit') ? await startXvfb() : null
    try {
      for (const size of sizes) {
        const rows = {}
        for (const name of engines) {
          const t0 = Date.now()
          let engine = null
          try {
            await control(backend, 'reset', { seed: 'test' })
            await control(backend, 'catalogue', { storeID: 1, size, seed: 7 })
            engine = name === 'webkit' ? await openWebKit(outDir, x, backend.url) : await openChromium(site.url, options)
            const row = {}
            row.products = await engine.call('setup', backend.url)
            console.log(`(${name} at ${size}: ${row.products} products cached in ${((Date.now() - t0) / 1000).toFixed(0)} s)`)
            await measure(engine, row)
            if (engine.errors.length) row.errors = engine.errors
            rows[engine.name] = row
          } catch (error) {
            console.log(`${name} at ${size}: ${error.message}`)
          } finally {
            await engine?.close()
          }
          console.log(`(${name} at ${size} measured in ${((Date.now() - t0) / 1000).toFixed(0)} s)`)
        }
        report(size, rows)
      }
    } finally {
      x?.stop()
      await backend.close()
      await site.close()
      removeDir(outDir)
    }
  }
  main().catch((e) => {
    console.error(`${what} failed:`, e)
    process.exit(1)
  })
}

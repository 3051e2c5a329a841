// What the benchmark drivers share: building a bench page with Vite, serving it on
// loopback, a fresh Chromium profile with the page's window.bench, the sample back
// end's control API, and the figures' small statistics and table.
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { extname, join, normalize, resolve, sep } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import { chromium } from 'playwright-core'
import { startServer } from '../../sample-backend/server.mjs'

const HERE = fileURLToPath(new URL('.', import.meta.url))
export const WEB = resolve(HERE, '..')
export const CHROMIUM = process.env.TILLORA_CHROMIUM ?? '/usr/bin/chromium'

/** The value after `name` in the argument list, or undefined. */
export function arg(args, name) {
  const i = args.indexOf(name)
  return i >= 0 ? args[i + 1] : undefined
}

export const median = (xs) => {
  if (!xs || !xs.length) return NaN
  const s = [...xs].sort((a, b) => a - b)
  const m = s.length >> 1
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2
}
export const max = (xs) => (xs && xs.length ? Math.max(...xs) : NaN)
export const ms = (x) => (Number.isFinite(x) ? (x >= 100 ? x.toFixed(0) : x >= 10 ? x.toFixed(1) : x.toFixed(2)) : '-')

/** Prints rows as columns of the given widths; the first row is the heading. */
export function table(widths, rows) {
  const fmt = (cols) => cols.map((c, i) => String(c).padEnd(widths[i] ?? 12)).join(' ')
  for (const r of rows) console.log(fmt(r))
}

export function removeDir(dir) {
  rmSync(dir, { recursive: true, force: true })
}

/** Builds the bench page in `dir` (relative to web/bench) into a temporary folder. */
export async function buildPage(dir = 'page', options = {}) {
  const outDir = mkdtempSync(join(tmpdir(), 'tillora-bench-'))
  await build({
    configFile: false,
    logLevel: 'warn',
    root: resolve(HERE, dir),
    base: './',
    plugins: options.plugins ?? [],
    resolve: { alias: { '@': resolve(WEB, 'src') } },
    build: { outDir, emptyOutDir: true, minify: process.env.TILLORA_BENCH_MINIFY !== '0', modulePreload: false },
  })
  return outDir
}

export function serve(root) {
  const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }
  const server = createServer((req, res) => {
    try {
      let file = normalize(join(root, decodeURIComponent(new URL(req.url, 'http://x').pathname)))
      if (file !== root && !file.startsWith(root + sep)) throw new Error('outside')
      if (statSync(file).isDirectory()) file = join(file, 'index.html')
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' })
      res.end(readFileSync(file))
    } catch {
      res.writeHead(404)
      res.end()
    }
  })
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () =>
      ok({ url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((c) => server.close(c)) }),
    ),
  )
}

export async function control(backend, path, body) {
  const res = await fetch(`${backend.url}/__test/${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
  if (!res.ok) throw new Error(`control ${path}: ${res.status}`)
  return res.json()
}

/**
 * The bench page in a fresh Chromium profile (real IndexedDB, empty at start), once its
 * window.bench is there. `call(name, ...args)` runs window.bench[name] in the page.
 */
export async function openProfile(appUrl, options = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'tillora-bench-profile-'))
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
  await page.goto(appUrl)
  await page.waitForFunction(() => window.bench !== undefined)
  const call = (fn, ...a) => page.evaluate(([f, a2]) => window.bench[f](...a2), [fn, a])
  return {
    page,
    context,
    errors,
    call,
    async close() {
      await context.close()
      removeDir(profile)
    },
  }
}

/**
 * The bench page of `dir` in a fresh profile over a generated catalogue of `size` products,
 * cached by the page's setup; `body(browser, row)` measures into `row`, which is returned with
 * the catalogue's size and any page errors.
 */
export async function measureOverCatalogue(backend, appUrl, size, options, body) {
  await control(backend, 'reset', { seed: 'test' })
  await control(backend, 'catalogue', { storeID: 1, size, seed: 7 })
  const browser = await openProfile(appUrl, options)
  const row = {}
  try {
    const t0 = Date.now()
    row.products = await browser.call('setup', backend.url)
    console.log(`(${row.products} products cached in ${((Date.now() - t0) / 1000).toFixed(0)} s)`)
    await body(browser, row)
  } finally {
    if (browser.errors.length) row.errors = browser.errors
    await browser.close()
  }
  return row
}

/**
 * Builds and serves the bench page of `dir`, starts the sample back end, runs
 * `body(backend, url)` and cleans up; a failure is printed as `what` failed and exits 1.
 */
export function runPageBench(dir, plugins, what, body) {
  const main = async () => {
    const outDir = await buildPage(dir, { plugins })
    const site = await serve(outDir)
    const backend = await startServer({ port: 0, seed: 'test' })
    try {
      await body(backend, site.url)
    } finally {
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

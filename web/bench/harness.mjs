// What the benchmark drivers share: building a bench page with Vite, serving it on
// loopback, the sample back end's control API, and the figures' small statistics and
// table (the engines and the runs over catalogues are in engines.mjs).
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { extname, join, normalize, resolve, sep } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'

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

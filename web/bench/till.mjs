#!/usr/bin/env node
// The sales-screen benchmark: the real screen in Debian's Chromium with real IndexedDB,
// against the sample back end, at a generated catalogue of 50k products (by default).
// Measured in the same run, the screen as it is ("ours") and the way its description
// reads literally ("literal"): scan to line, the category view after each scan, long
// tasks during the scans, a text search that finds nothing, and a quantity change in a
// cart of 100 lines. Prints medians and maxima; it never fails on a figure.
//   node web/bench/till.mjs [--size 50000] [--scans 200] [--ways ours,literal]
import vue from '@vitejs/plugin-vue'
import { startServer } from '../../sample-backend/server.mjs'
import { arg as argOf, buildPage, control, max, median, ms, openProfile, removeDir, serve, table, CHROMIUM } from './harness.mjs'

const args = process.argv.slice(2)
const arg = (name) => argOf(args, name)
const SIZE = Number(arg('--size') ?? 50000)
const SCANS = Number(arg('--scans') ?? 200)
const WAYS = (arg('--ways') ?? 'ours,literal').split(',')
const SEARCHES = Number(arg('--searches') ?? 20)
const CHANGES = Number(arg('--changes') ?? 40)

async function measure(backend, appUrl) {
  await control(backend, 'reset', { seed: 'test' })
  await control(backend, 'catalogue', { storeID: 1, size: SIZE, seed: 7 })
  const browser = await openProfile(appUrl, { viewport: { width: 1200, height: 800 } })
  const row = {}
  try {
    const t0 = Date.now()
    row.products = await browser.call('setup', backend.url)
    console.log(`(${row.products} products cached in ${((Date.now() - t0) / 1000).toFixed(0)} s)`)
    const codes = await browser.call('codes', SCANS)
    for (const way of WAYS) {
      const s = await browser.call('scans', way, codes)
      row[`scan.${way}`] = s
      const q = await browser.call('quantityChanges', way, 100, CHANGES)
      row[`qty.${way}`] = q
      row[`search.${way}`] = await browser.call('noHitSearches', way, SEARCHES)
    }
  } finally {
    if (browser.errors.length) row.errors = browser.errors
    await browser.close()
  }
  return row
}

function report(r) {
  const both = (label, f, goal) => [label, ...WAYS.map((w) => f(w)), goal]
  const mm = (xs) => (xs ? `${ms(median(xs))} / ${ms(max(xs))}` : '-')
  const rows = [
    ['measure', ...WAYS, 'goal'],
    both('scan to line in the cart, median / max ms', (w) => mm(r[`scan.${w}`]?.toLine), '< 16 / < 50'),
    both('  scans that added no line', (w) => String(r[`scan.${w}`]?.missed ?? '-'), '0'),
    both('  long tasks (> 50 ms) during the scans: count, longest ms', (w) => {
      const l = r[`scan.${w}`]?.longTasks
      return l ? `${l.length}, ${l.length ? ms(max(l)) : '-'}` : '-'
    }, 'none'),
    both('category view after a scan, median / max ms', (w) => mm(r[`scan.${w}`]?.categoryView.filter(Number.isFinite)), '< 5'),
    both('no-hit text search after the debounce, median / max ms', (w) => mm(r[`search.${w}`]), '< 50'),
    both('quantity change in a cart of 100 lines, median / max ms', (w) => mm(r[`qty.${w}`]?.times), '< 16'),
  ]
  console.log(`\n${r.products?.toLocaleString('en')} products, ${SCANS} scans (${r[`scan.${WAYS[0]}`]?.toLine.length ?? 0} measured)`)
  table([62, 24, 24, 12], rows)
  if (r.errors) console.log('page errors:', r.errors.slice(0, 5).join('; '))
}

async function main() {
  console.log(`Chromium: ${CHROMIUM}; catalogue of ${SIZE}; ways: ${WAYS.join(', ')}`)
  const outDir = await buildPage('tillPage', { plugins: [vue()] })
  const site = await serve(outDir)
  const backend = await startServer({ port: 0, seed: 'test' })
  try {
    report(await measure(backend, site.url))
  } finally {
    await backend.close()
    await site.close()
    removeDir(outDir)
  }
}

main().catch((e) => {
  console.error('sales screen benchmark failed:', e)
  process.exit(1)
})

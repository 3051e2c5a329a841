#!/usr/bin/env node
// The sales-screen benchmark: the real screen in Debian's Chromium with real IndexedDB,
// against the sample back end, at a generated catalogue of 50k products (by default).
// Measured in the same run, the screen as it is ("ours") and the way its description
// reads literally ("literal"): scan to line, the category view after each scan, long
// tasks during the scans, a text search that finds nothing, and a quantity change in a
// cart of 100 lines. Prints medians and maxima; it never fails on a figure.
//   node web/bench/till.mjs [--size 50000] [--scans 200] [--ways ours,literal]
import vue from '@vitejs/plugin-vue'
import { arg as argOf, max, measureOverCatalogue, median, ms, runPageBench, table, CHROMIUM } from './harness.mjs'

const args = process.argv.slice(2)
const arg = (name) => argOf(args, name)
const SIZE = Number(arg('--size') ?? 50000)
const SCANS = Number(arg('--scans') ?? 200)
const WAYS = (arg('--ways') ?? 'ours,literal').split(',')
const SEARCHES = Number(arg('--searches') ?? 20)
const CHANGES = Number(arg('--changes') ?? 40)

function measure(backend, appUrl) {
  return measureOverCatalogue(backend, appUrl, SIZE, { viewport: { width: 1200, height: 800 } }, async (browser, row) => {
    const codes = await browser.call('codes', SCANS)
    for (const way of WAYS) {
      row[`scan.${way}`] = await browser.call('scans', way, codes)
      row[`qty.${way}`] = await browser.call('quantityChanges', way, 100, CHANGES)
      row[`search.${way}`] = await browser.call('noHitSearches', way, SEARCHES)
    }
  })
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

console.log(`Chromium: ${CHROMIUM}; catalogue of ${SIZE}; ways: ${WAYS.join(', ')}`)
runPageBench('tillPage', [vue()], 'sales screen benchmark', async (backend, url) => report(await measure(backend, url)))

#!/usr/bin/env node
// The sales-screen benchmark: the real screen with real IndexedDB against the sample back
// end, in Debian's Chromium and in the till's own web view (WebKitGTK, the benchmark build
// of the host under Xvfb), side by side, for generated catalogues of 20k and 50k products.
// Measured in the same run, the screen as it is ("ours") and the way its description
// reads literally ("literal"): scan to line, the category view after each scan, long
// tasks during the scans, a text search that finds nothing, and a quantity change in a
// cart of 100 lines. Prints medians and maxima; it never fails on a figure.
//   node web/bench/till.mjs [--sizes 20000,50000] [--engines chromium,webkit]
//                           [--scans 200] [--ways ours,literal]
import vue from '@vitejs/plugin-vue'
import { arg as argOf, max, median, ms, table, CHROMIUM } from './harness.mjs'
import { measureInEngines } from './engines.mjs'

const args = process.argv.slice(2)
const arg = (name) => argOf(args, name)
const SIZES = (arg('--sizes') ?? arg('--size') ?? '20000,50000').split(',').map(Number)
const ENGINES = (arg('--engines') ?? 'chromium,webkit').split(',')
const SCANS = Number(arg('--scans') ?? 200)
const WAYS = (arg('--ways') ?? 'ours,literal').split(',')
const SEARCHES = Number(arg('--searches') ?? 20)
const CHANGES = Number(arg('--changes') ?? 40)
// The literal way's scans take seconds each at 50k: fewer of them.
const LITERAL_SCANS = Number(arg('--literal-scans') ?? 40)

async function measure(engine, row) {
  const codes = await engine.call('codes', SCANS)
  for (const way of WAYS) {
    row[`scan.${way}`] = await engine.call('scans', way, way === 'literal' ? codes.slice(0, LITERAL_SCANS) : codes)
    row[`qty.${way}`] = await engine.call('quantityChanges', way, 100, CHANGES)
    row[`search.${way}`] = await engine.call('noHitSearches', way, way === 'literal' ? Math.min(SEARCHES, 5) : SEARCHES)
  }
}

function report(size, rows) {
  const engines = Object.keys(rows)
  const cols = engines.flatMap((e) => WAYS.map((w) => [e, w]))
  const mm = (xs) => (xs && xs.length ? `${ms(median(xs))} / ${ms(max(xs))}` : '-')
  const line = (label, f, goal) => [label, ...cols.map(([e, w]) => f(rows[e], w)), goal]
  const out = [
    ['measure', ...cols.map(([e, w]) => `${e} ${w}`), 'goal (WebKitGTK, 50k)'],
    line('scan to line in the cart, median / max ms', (r, w) => mm(r[`scan.${w}`]?.toLine), '< 16 / < 50'),
    line('  scans measured, scans that added no line', (r, w) => `${r[`scan.${w}`]?.toLine.length ?? '-'}, ${r[`scan.${w}`]?.missed ?? '-'}`, '0 missed'),
    line('  long tasks (> 50 ms) during the scans: count, longest ms', (r, w) => {
      const l = r[`scan.${w}`]?.longTasks
      return l ? `${l.length}, ${l.length ? ms(max(l)) : '-'}` : '-'
    }, 'none'),
    line('category view after a scan, median / max ms', (r, w) => mm(r[`scan.${w}`]?.categoryView.filter(Number.isFinite)), '< 5'),
    line('no-hit text search after the debounce, median / max ms', (r, w) => mm(r[`search.${w}`]), '< 50'),
    line('quantity change in a cart of 100 lines, median / max ms', (r, w) => mm(r[`qty.${w}`]?.times), '< 16'),
  ]
  const products = engines.map((e) => `${e} ${rows[e].products?.toLocaleString('en')}`).join(', ')
  console.log(`\n${size.toLocaleString('en')} generated products (cached: ${products}); ${SCANS} scans ours, ${LITERAL_SCANS} literal`)
  table([58, ...cols.map(() => 20), 14], out)
  for (const e of engines)
    for (const w of WAYS) {
      const st = rows[e][`scan.${w}`]?.steps
      if (st) console.log(`${e} ${w}: last key to line (median ms): to key-up ${ms(median(st.toKeyup))}, to lookup ${ms(median(st.toLookup))}, lookup ${ms(median(st.lookup))}, to line ${ms(median(st.toMutation))}`)
    }
  for (const e of engines) if (rows[e].errors) console.log(`${e} page errors:`, rows[e].errors.slice(0, 5).join('; '))
}

console.log(`engines: ${ENGINES.join(', ')} (Chromium: ${CHROMIUM}); sizes: ${SIZES.join(', ')}; ways: ${WAYS.join(', ')}`)
measureInEngines(
  { dir: 'tillPage', plugins: [vue()], what: 'sales screen benchmark', sizes: SIZES, engines: ENGINES, options: { viewport: { width: 1200, height: 800 } } },
  measure,
  report,
)

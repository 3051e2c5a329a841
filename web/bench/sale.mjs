#!/usr/bin/env node
// The sale benchmark: real IndexedDB against the sample back end, in Debian's Chromium and
// in the till's own web view (WebKitGTK, the benchmark build of the host under Xvfb), side
// by side, for generated catalogues of 20k and 50k products: a confirmed payment (what
// Enter in the payment dialog runs) until the cart is emptied and the queue entry is
// durably written, over 50 sales the store's way and 3 the literal way (tens of seconds
// each), with the long tasks of the main thread meanwhile; and the customer search over
// 5,000 customers. Prints medians and maxima; it never fails on a figure.
//   node web/bench/sale.mjs [--sizes 20000,50000] [--engines chromium,webkit]
//                           [--sales 50] [--literal-sales 3] [--customers 5000]
import vue from '@vitejs/plugin-vue'
import { arg as argOf, max, median, ms, table, CHROMIUM } from './harness.mjs'
import { measureInEngines } from './engines.mjs'

const args = process.argv.slice(2)
const arg = (name) => argOf(args, name)
const SIZES = (arg('--sizes') ?? arg('--size') ?? '20000,50000').split(',').map(Number)
const ENGINES = (arg('--engines') ?? 'chromium,webkit').split(',')
const SALES = Number(arg('--sales') ?? 50)
const LITERAL_SALES = Number(arg('--literal-sales') ?? 3)
const CUSTOMERS = Number(arg('--customers') ?? 5000)

async function measure(engine, row) {
  row.ours = await engine.call('sales', 'ours', SALES)
  row.background = await engine.call('backgroundAfterSale')
  if (LITERAL_SALES > 0) row.literal = await engine.call('sales', 'literal', LITERAL_SALES)
  row.customers = await engine.call('customerSearch', CUSTOMERS, 200)
}

function report(size, rows) {
  const engines = Object.keys(rows)
  const mm = (xs) => (xs && xs.length ? `${ms(median(xs))} / ${ms(max(xs))}` : '-')
  const longs = (l) => (l ? `${l.length}, ${l.length ? ms(max(l)) : '-'}` : '-')
  const cols = engines.flatMap((e) => [[e, 'ours'], [e, 'literal']])
  const line = (label, f, goal) => [label, ...cols.map(([e, w]) => f(rows[e], w) ?? ''), goal]
  const oursOnly = (f) => (r, w) => (w === 'ours' ? f(r) : '')
  const out = [
    ['measure', ...cols.map(([e, w]) => `${e} ${w}`), 'goal'],
    line('confirmation to cart emptied + queue entry on disk, median / max ms', (r, w) => mm(r[w]?.times), '< 100 / < 200'),
    line('  until the confirmation has ended (totals booked too), median / max ms', (r, w) => mm(r[w]?.whole), 'reported'),
    line('  sales measured, not completed (cart, queue or dialog)', (r, w) => `${r[w]?.times.length ?? '-'}, ${r[w]?.notDone ?? '-'}`, '0 not completed'),
    line('  long tasks (> 50 ms) until the cart is emptied: count, longest ms', (r, w) => longs(r[w]?.longToEmptied), 'none'),
    line('  long tasks (> 50 ms) until the confirmation has ended: count, longest ms', (r, w) => longs(r[w]?.long), 'none'),
    line('background write-back after a sale, ms', oursOnly((r) => ms(r.background?.ms)), 'off the sale'),
    line('  long tasks during the write-back: count, longest ms', oursOnly((r) => longs(r.background?.long)), 'none'),
    line(`customer search over ${CUSTOMERS.toLocaleString('en')}, median (batches of 10) / max ms`, oursOnly((r) => `${ms(median(r.customers?.times))} / ${ms(r.customers?.max)}`), '< 20'),
    line('  first search (builds the index), ms', oursOnly((r) => ms(r.customers?.first)), ''),
  ]
  const products = engines.map((e) => `${e} ${rows[e].products?.toLocaleString('en')}`).join(', ')
  console.log(`\n${size.toLocaleString('en')} generated products (in stock above 5: ${products}); ${SALES} sales ours, ${LITERAL_SALES} literal`)
  table([74, ...cols.map(() => 20), 14], out)
  for (const e of engines) if (rows[e].errors) console.log(`${e} page errors:`, rows[e].errors.slice(0, 5).join('; '))
}

console.log(`engines: ${ENGINES.join(', ')} (Chromium: ${CHROMIUM}); sizes: ${SIZES.join(', ')}`)
measureInEngines({ dir: 'salePage', plugins: [vue()], what: 'sale benchmark', sizes: SIZES, engines: ENGINES }, measure, report)

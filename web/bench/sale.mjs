#!/usr/bin/env node
// The sale benchmark: in Debian's Chromium with real IndexedDB, against the sample back
// end, at a generated catalogue of 50k products (by default): a confirmed payment (what
// Enter in the payment dialog runs) until the cart is emptied and the queue entry is
// durably written, over 50 sales the store's way and 3 the literal way (tens of seconds each), with the long
// tasks of the main thread meanwhile; and the customer search over 5,000 customers.
// Prints medians and maxima; it never fails on a figure.
//   node web/bench/sale.mjs [--size 50000] [--sales 50] [--literal-sales 3] [--customers 5000]
import vue from '@vitejs/plugin-vue'
import { arg as argOf, max, measureOverCatalogue, median, ms, runPageBench, table, CHROMIUM } from './harness.mjs'

const args = process.argv.slice(2)
const arg = (name) => argOf(args, name)
const SIZE = Number(arg('--size') ?? 50000)
const SALES = Number(arg('--sales') ?? 50)
const LITERAL_SALES = Number(arg('--literal-sales') ?? 3)
const CUSTOMERS = Number(arg('--customers') ?? 5000)

function measure(backend, appUrl) {
  return measureOverCatalogue(backend, appUrl, SIZE, {}, async (browser, row) => {
    row.ours = await browser.call('sales', 'ours', SALES)
    row.background = await browser.call('backgroundAfterSale')
    if (LITERAL_SALES > 0) row.literal = await browser.call('sales', 'literal', LITERAL_SALES)
    row.customers = await browser.call('customerSearch', CUSTOMERS, 200)
  })
}

function report(r) {
  const mm = (xs) => (xs && xs.length ? `${ms(median(xs))} / ${ms(max(xs))}` : '-')
  const longs = (l) => (l ? `${l.length}, ${l.length ? ms(max(l)) : '-'}` : '-')
  const rows = [
    ['measure', 'ours', 'literal', 'goal'],
    [`confirmation to cart emptied + queue entry on disk, median / max ms`, mm(r.ours?.times), mm(r.literal?.times), '< 100 / < 200'],
    ['  until the confirmation has ended (totals booked too), median / max ms', mm(r.ours?.whole), mm(r.literal?.whole), 'reported'],
    ['  sales measured', String(r.ours?.times.length ?? '-'), String(r.literal?.times.length ?? '-'), `${SALES}`],
    ['  sales not completed (cart, queue or dialog)', String(r.ours?.notDone ?? '-'), String(r.literal?.notDone ?? '-'), '0'],
    ['  long tasks (> 50 ms) until the cart is emptied: count, longest ms', longs(r.ours?.longToEmptied), longs(r.literal?.longToEmptied), 'none'],
    ['  long tasks (> 50 ms) until the confirmation has ended: count, longest ms', longs(r.ours?.long), longs(r.literal?.long), 'none'],
    ['background write-back after a sale, ms', ms(r.background?.ms), '(inside the sale)', 'off the sale'],
    ['  long tasks during the write-back: count, longest ms', longs(r.background?.long), '', 'reported'],
    [`customer search over ${CUSTOMERS.toLocaleString('en')}, median / max ms`, mm(r.customers?.times), '', '< 20'],
    ['  first search (builds the index), ms', ms(r.customers?.first), '', ''],
  ]
  console.log(`\n${r.products?.toLocaleString('en')} products`)
  table([68, 20, 20, 14], rows)
  if (r.errors) console.log('page errors:', r.errors.slice(0, 5).join('; '))
}

console.log(`Chromium: ${CHROMIUM}; catalogue of ${SIZE}; ${SALES} sales ours, ${LITERAL_SALES} literal`)
runPageBench('salePage', [vue()], 'sale benchmark', async (backend, url) => report(await measure(backend, url)))

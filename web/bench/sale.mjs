#!/usr/bin/env node
// The sale benchmark: in Debian's Chromium with real IndexedDB, against the sample back
// end, at a generated catalogue of 50k products (by default): a confirmed payment (what
// Enter in the payment dialog runs) until the cart is emptied and the queue entry is
// durably written, over 50 sales the store's way and 3 the literal way (tens of seconds each), with the long
// tasks of the main thread meanwhile; and the customer search over 5,000 customers.
// Prints medians and maxima; it never fails on a figure.
//   node web/bench/sale.mjs [--size 50000] [--sales 50] [--literal-sales 3] [--customers 5000]
import vue from '@vitejs/plugin-vue'
import { startServer } from '../../sample-backend/server.mjs'
import { arg as argOf, buildPage, control, max, median, ms, openProfile, removeDir, serve, table, CHROMIUM } from './harness.mjs'

const args = process.argv.slice(2)
const arg = (name) => argOf(args, name)
const SIZE = Number(arg('--size') ?? 50000)
const SALES = Number(arg('--sales') ?? 50)
const LITERAL_SALES = Number(arg('--literal-sales') ?? 3)
const CUSTOMERS = Number(arg('--customers') ?? 5000)

async function measure(backend, appUrl) {
  await control(backend, 'reset', { seed: 'test' })
  await control(backend, 'catalogue', { storeID: 1, size: SIZE, seed: 7 })
  const browser = await openProfile(appUrl)
  const row = {}
  try {
    const t0 = Date.now()
    row.products = await browser.call('setup', backend.url)
    console.log(`(${row.products} products cached in ${((Date.now() - t0) / 1000).toFixed(0)} s)`)
    row.ours = await browser.call('sales', 'ours', SALES)
    row.background = await browser.call('backgroundAfterSale')
    if (LITERAL_SALES > 0) row.literal = await browser.call('sales', 'literal', LITERAL_SALES)
    row.customers = await browser.call('customerSearch', CUSTOMERS, 200)
  } finally {
    if (browser.errors.length) row.errors = browser.errors
    await browser.close()
  }
  return row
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

async function main() {
  console.log(`Chromium: ${CHROMIUM}; catalogue of ${SIZE}; ${SALES} sales ours, ${LITERAL_SALES} literal`)
  const outDir = await buildPage('salePage', { plugins: [vue()] })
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
  console.error('sale benchmark failed:', e)
  process.exit(1)
})

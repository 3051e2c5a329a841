#!/usr/bin/env node
// The catalogue benchmark: in Debian's Chromium with real IndexedDB, against the sample
// back end, for generated catalogues of 5k, 20k and 50k products, the plain way (the
// whole list read and written per operation, the search table cleared and refilled, text
// searches scanning the table) and the store's way, in the same run. Prints medians.
//   node web/bench/catalogue.mjs [--sizes 5000,20000,50000] [--quick]
// It measures; it never fails on a figure.
import { startServer } from '../../sample-backend/server.mjs'
import { arg as argOf, buildPage, control, max, median, ms, openProfile, removeDir, serve, CHROMIUM } from './harness.mjs'

const args = process.argv.slice(2)
const arg = (name) => argOf(args, name)
const quick = args.includes('--quick')
const SIZES = (arg('--sizes') ?? '5000,20000,50000').split(',').map(Number)
// --ways ours measures the store's way alone (the plain way takes minutes at 50k).
const WAYS = (arg('--ways') ?? 'plain,ours').split(',')

async function measureSize(size, backend, appUrl) {
  await control(backend, 'reset', { seed: 'test' })
  await control(backend, 'catalogue', { storeID: 1, size, seed: 7 })
  const browser = await openProfile(appUrl)
  const { page, errors, call } = browser
  await page.evaluate((url) => window.bench.setup(url), backend.url)
  const reps = (n) => (quick ? Math.min(n, 2) : n)
  const row = {}
  try {
    for (const name of WAYS) {
      const r = await call('reload', name)
      row[`reload.${name}`] = r
    }
    for (const name of WAYS) {
      const l = await call('lookups', name, 200)
      row[`barcode.${name}`] = median(l.barcode)
      row[`search.${name}`] = median(l.search)
      row[`category.${name}`] = median(l.category)
      row[`misses.${name}`] = l.misses
    }
    for (const name of WAYS) {
      const saves = []
      const visible = []
      for (let i = 0; i < reps(3); i++) {
        const s = await call('save', name, i)
        saves.push(s.ms)
        visible.push(s.visibleMs)
      }
      row[`save.${name}`] = median(saves)
      row[`saveVisible.${name}`] = median(visible)
    }
    for (const name of WAYS) {
      const sales = []
      const writeBack = []
      for (let i = 0; i < reps(name === 'plain' ? 3 : 15); i++) {
        const s = await call('sale', name)
        sales.push(s.ms)
        writeBack.push(s.writeBackMs)
      }
      row[`sale.${name}`] = median(sales)
      if (name === 'ours') row.saleWriteBack = median(writeBack)
    }
    for (const name of WAYS) {
      const d = await call('lookupsDuringSave', name)
      row[`duringSave.${name}`] = { median: median(d.times), max: max(d.times), misses: d.misses, n: d.times.length }
    }
    for (const name of WAYS) {
      const d = await call('lookupsDuringReload', name)
      row[`duringReload.${name}`] = { median: median(d.times), max: max(d.times), misses: d.misses, n: d.times.length }
    }
    for (const name of WAYS) {
      const merges = []
      for (let i = 0; i < reps(3); i++) {
        await control(backend, 'stock-updates', { storeID: 1, generate: { count: 200, seed: i + 1 } })
        merges.push(await call('merge', name))
      }
      row[`merge.${name}`] = median(merges)
    }
  } finally {
    if (errors.length) row.errors = errors
    await browser.close()
  }
  return row
}

function report(size, r) {
  const lines = []
  const both = (label, key, goal) => lines.push([label, ms(r[`${key}.plain`]), ms(r[`${key}.ours`]), goal])
  const reload = (way, key) => r[`reload.${way}`]?.[key]
  lines.push(['full reload (pages of 100), ms', ms(reload('plain', 'ms')), ms(reload('ours', 'ms')), '< 60000 at 50k'])
  lines.push(['  peak JS heap during reload, MB', ms(reload('plain', 'peakHeapMB')), ms(reload('ours', 'peakHeapMB')), 'reported'])
  lines.push(['  products cached', String(reload('plain', 'products') ?? '-'), String(reload('ours', 'products') ?? '-'), ''])
  both('save whole list (every row changed) + rebuild table, ms', 'save', '< 3000')
  both('  of which until lookups see the new list, ms', 'saveVisible', 'never blocks')
  both("sale's stock write incl. queue write, ms", 'sale', '< 50')
  lines.push(['  (whole list written back later, ms)', '', ms(r.saleWriteBack), 'off the sale'])
  both('barcode lookup, ms', 'barcode', '< 5')
  both('text search, no hit, ms', 'search', '< 20')
  both('category view, ms', 'category', '< 5')
  for (const [label, key] of [['barcode during a save + rebuild', 'duringSave'], ['barcode during a full reload', 'duringReload']]) {
    const cell = (x) => (x ? `${ms(x.median)} / ${ms(x.max)}, ${x.misses} of ${x.n}` : '-')
    lines.push([`${label}: median / max ms, misses`, cell(r[`${key}.plain`]), cell(r[`${key}.ours`]), '< 5, no miss'])
  }
  both('incremental merge of 200 updates, ms', 'merge', '< 500')
  const w = [58, 30, 30, 14]
  const fmt = (cols) => cols.map((c, i) => String(c).padEnd(w[i])).join(' ')
  console.log(`\n${size.toLocaleString('en')} generated products (medians)`)
  console.log(fmt(['measure', 'plain way', 'ours', 'goal at 50k']))
  for (const l of lines) console.log(fmt(l))
  if (r.errors) console.log('page errors:', r.errors.join('; '))
}

async function main() {
  console.log(`Chromium: ${CHROMIUM}; sizes: ${SIZES.join(', ')}${quick ? ' (quick)' : ''}`)
  const outDir = await buildPage('page')
  const site = await serve(outDir)
  const backend = await startServer({ port: 0, seed: 'test' })
  try {
    for (const size of SIZES) {
      const t0 = Date.now()
      const r = await measureSize(size, backend, site.url)
      report(size, r)
      console.log(`(measured in ${((Date.now() - t0) / 1000).toFixed(0)} s)`)
    }
  } finally {
    await backend.close()
    await site.close()
    removeDir(outDir)
  }
}

main().catch((e) => {
  console.error('catalogue benchmark failed:', e)
  process.exit(1)
})

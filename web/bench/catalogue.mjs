#!/usr/bin/env node
// The catalogue benchmark: real IndexedDB against the sample back end, for generated
// catalogues of 20k and 50k products, the plain way (the whole list read and written per
// operation, the search table cleared and refilled, text searches scanning the table) and
// the store's way, in Debian's Chromium and in the till's own web view (WebKitGTK, in the
// benchmark build of the host under Xvfb), side by side. Prints medians.
//   node web/bench/catalogue.mjs [--sizes 20000,50000] [--ways plain,ours]
//                                [--engines chromium,webkit] [--quick] [--table-costs]
// --table-costs adds what a whole search table costs each engine, written the ways a
// rebuild could be written (scratch databases, after the other figures).
// It measures; it never fails on a figure.
import { startServer } from '../../sample-backend/server.mjs'
import { arg as argOf, buildPage, control, max, median, ms, removeDir, serve } from './harness.mjs'
import { CHROMIUM, openChromium, openWebKit, startXvfb } from './engines.mjs'

const args = process.argv.slice(2)
const arg = (name) => argOf(args, name)
const quick = args.includes('--quick')
const SIZES = (arg('--sizes') ?? '20000,50000').split(',').map(Number)
const ENGINES = (arg('--engines') ?? 'chromium,webkit').split(',')
// --ways ours measures the store's way alone (the plain way takes minutes at 50k).
const WAYS = (arg('--ways') ?? 'plain,ours').split(',')
const TABLE_COSTS = args.includes('--table-costs')

async function measureSize(size, backend, engine) {
  await control(backend, 'reset', { seed: 'test' })
  await control(backend, 'catalogue', { storeID: 1, size, seed: 7 })
  const { call, memory } = engine
  await call('setup', backend.url)
  const reps = (n) => (quick ? Math.min(n, 2) : n)
  const row = {}
  const stalls = {}
  const stall = (key, ms) => (stalls[key] = Math.max(stalls[key] ?? 0, ms))
  const mem = {}
  try {
    for (const name of WAYS) {
      memory.reset()
      const r = await call('reload', name)
      row[`reload.${name}`] = r
      stall(`reload.${name}`, r.stallMs)
      mem[`reload.${name}`] = memory.peak()
    }
    for (const name of WAYS) {
      const l = await call('lookups', name, 200)
      row[`barcode.${name}`] = median(l.barcode)
      row[`barcodeMax.${name}`] = l.barcodeMax
      row[`search.${name}`] = median(l.search)
      row[`category.${name}`] = median(l.category)
      row[`misses.${name}`] = l.misses
    }
    for (const name of WAYS) {
      const saves = []
      const visible = []
      memory.reset()
      for (let i = 0; i < reps(3); i++) {
        const s = await call('save', name, i)
        saves.push(s.ms)
        visible.push(s.visibleMs)
        stall(`save.${name}`, s.stallMs)
      }
      mem[`save.${name}`] = memory.peak()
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
        stall(`sale.${name}`, s.stallMs)
      }
      if (name === 'ours') {
        const st = await call('saleSteps', 10)
        row.saleSteps = `queue ${ms(median(st.queue))}, count ${ms(median(st.count))}, cut ${ms(median(st.cut))}`
      }
      row[`sale.${name}`] = median(sales)
      row[`saleMax.${name}`] = max(sales)
      row[`saleWriteBack.${name}`] = median(writeBack)
    }
    for (const name of WAYS) {
      const d = await call('lookupsDuringSave', name)
      row[`duringSave.${name}`] = { median: median(d.times), max: max(d.times), misses: d.misses, n: d.times.length }
    }
    for (const name of WAYS) {
      memory.reset()
      const d = await call('lookupsDuringReload', name)
      row[`duringReload.${name}`] = { median: median(d.times), max: max(d.times), misses: d.misses, n: d.times.length }
      mem[`reload.${name}`] = Math.max(mem[`reload.${name}`] ?? 0, memory.peak())
    }
    for (const name of WAYS) {
      const merges = []
      const tables = []
      for (let i = 0; i < reps(3); i++) {
        await control(backend, 'stock-updates', { storeID: 1, generate: { count: 200, seed: i + 1 } })
        const m = await call('merge', name)
        merges.push(m.ms)
        tables.push(m.tableMs)
        stall(`merge.${name}`, m.stallMs)
      }
      row[`merge.${name}`] = median(merges)
      row[`mergeTable.${name}`] = median(tables)
    }
    if (WAYS.includes('ours')) {
      await control(backend, 'stock-updates', { storeID: 1, generate: { count: 200, seed: 77 } })
      row.mergeSteps = (await call('mergeSteps')).join('; ')
    }
    for (const name of WAYS) {
      await control(backend, 'stock-updates', { storeID: 1, generate: { count: 200, seed: 99 } })
      const d = await call('lookupsDuringMerge', name)
      row[`duringMerge.${name}`] = { median: median(d.times), max: max(d.times), misses: d.misses, n: d.times.length }
    }
    if (WAYS.includes('ours')) {
      // Memory over 200 further sales: the page process before and after.
      const before = memory.now()
      memory.reset()
      const s = await call('sales', 'ours', quick ? 40 : 200)
      await new Promise((ok) => setTimeout(ok, 300))
      row.manySales = { median: median(s.times), max: max(s.times), before, after: memory.now(), peak: memory.peak() }
      stall('sale.ours', s.stallMs)
    }
    if (TABLE_COSTS && WAYS.includes('ours')) row.tableCosts = await call('tableCosts')
  } finally {
    if (engine.errors.length) row.errors = engine.errors
  }
  row.stalls = stalls
  row.mem = mem
  return row
}

const cellOf = {
  ms: (x) => ms(x),
  lookups: (x) => (x ? `${ms(x.median)}/${ms(x.max)} ${x.misses}/${x.n}` : '-'),
}

function report(size, rows) {
  // rows: { engine name: row }
  const engines = Object.keys(rows)
  const lines = []
  const add = (label, get, goal) => {
    const cells = []
    for (const e of engines) for (const way of ['plain', 'ours']) cells.push(WAYS.includes(way) ? get(rows[e], way) : '')
    lines.push([label, ...cells, goal])
  }
  const at = (key) => (r, way) => ms(r[`${key}.${way}`])
  add('full reload (pages of 100) + table, ms', (r, w) => ms(r[`reload.${w}`]?.ms), '< 60000')
  add('  products cached', (r, w) => String(r[`reload.${w}`]?.products ?? '-'), '')
  add('  page process peak during reload, MB', (r, w) => ms(r.mem[`reload.${w}`]), '< 500')
  add('  JS heap peak during reload, MB', (r, w) => ms(r[`reload.${w}`]?.peakHeapMB), 'Chromium only')
  add('save whole list (every row changed) + table, ms', at('save'), '< 5000')
  add('  until lookups see the new list, ms', at('saveVisible'), '< 2000')
  add("sale's stock write incl. queue write, median ms", at('sale'), '< 20')
  add("  same, max ms", at('saleMax'), '< 50')
  add('  then left for later (list, table rows), ms', at('saleWriteBack'), 'off the sale')
  add('barcode lookup, median ms (batches of 10)', at('barcode'), '')
  add('barcode lookup, max ms', at('barcodeMax'), '< 5')
  add('text search, no hit, ms', at('search'), '< 20')
  add('category view, ms', at('category'), '< 5')
  add('barcode during save: med/max ms, misses', (r, w) => cellOf.lookups(r[`duringSave.${w}`]), '< 5, none')
  add('barcode during reload: med/max ms, misses', (r, w) => cellOf.lookups(r[`duringReload.${w}`]), '< 5, none')
  add('barcode during merge: med/max ms, misses', (r, w) => cellOf.lookups(r[`duringMerge.${w}`]), '< 5, none')
  add('merge of 200 updates (list stored), ms', at('merge'), '< 500')
  add('  then search table settled, ms', at('mergeTable'), '')
  for (const [label, key] of [
    ['longest main-thread task in a sale, ms', 'sale'],
    ['  in a merge, ms', 'merge'],
    ['  in a save + rebuild, ms', 'save'],
    ['  in a reload, ms', 'reload'],
  ])
    add(label, (r, w) => ms(r.stalls[`${key}.${w}`]), '< 50')
  add('200 further sales: median/max ms', (r, w) => (w === 'ours' && r.manySales ? `${ms(r.manySales.median)}/${ms(r.manySales.max)}` : ''), '')
  add('  page process before/after, MB', (r, w) => (w === 'ours' && r.manySales ? `${ms(r.manySales.before)}/${ms(r.manySales.after)}` : ''), 'flat')
  const w = [48, ...engines.flatMap(() => [18, 18]), 14]
  const fmt = (cols) => cols.map((c, i) => String(c).padEnd(w[i])).join(' ')
  console.log(`\n${size.toLocaleString('en')} generated products (medians; "plain" = the literal way)`)
  console.log(fmt(['measure', ...engines.flatMap((e) => [`${e} plain`, `${e} ours`]), 'goal at 50k']))
  for (const l of lines) console.log(fmt(l))
  for (const e of engines) if (rows[e].saleSteps) console.log(`${e}: a sale's steps (median ms): ${rows[e].saleSteps}`)
  for (const e of engines) if (rows[e].mergeSteps) console.log(`${e}: a merge's steps (ms from its start): ${rows[e].mergeSteps}`)
  for (const e of engines)
    if (rows[e].tableCosts)
      console.log(`${e}: a whole search table (ms): ${Object.entries(rows[e].tableCosts).map(([k, v]) => `${k} ${ms(v)}`).join('; ')}`)
  for (const e of engines) if (rows[e].errors) console.log(`${e} page errors:`, rows[e].errors.join('; '))
}

async function main() {
  console.log(`engines: ${ENGINES.join(', ')} (Chromium: ${CHROMIUM}); sizes: ${SIZES.join(', ')}${quick ? ' (quick)' : ''}`)
  const outDir = await buildPage()
  const site = await serve(outDir)
  const backend = await startServer({ port: 0, seed: 'test' })
  const x = ENGINES.includes('webkit') ? await startXvfb() : null
  try {
    for (const size of SIZES) {
      const rows = {}
      for (const name of ENGINES) {
        const t0 = Date.now()
        let engine = null
        try {
          engine = name === 'webkit' ? await openWebKit(outDir, x, backend.url) : await openChromium(site.url)
          rows[engine.name] = await measureSize(size, backend, engine)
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
  console.error('catalogue benchmark failed:', e)
  process.exit(1)
})

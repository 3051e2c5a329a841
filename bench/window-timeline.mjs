// The web inspector's timeline over the till's page for a while: the main thread's tasks by
// kind (timer, event, style, layout, paint) and every area painted, which is what the CPU
// painting costs; this WebKit leaves the records' times at 0, so they are counted, not
// timed. Writes a summary to <out> and the records to <out>.json, after <milliseconds> or on
// SIGINT. Given the cart column's size, it counts the paints larger than that column too: a
// scan changes nothing outside it.
//   node --experimental-websocket window-timeline.mjs <inspector port> <out> <milliseconds> [<width>x<height>]
import { writeFileSync } from 'node:fs'
import { inspectTill } from './window-inspector.mjs'

const [port, out, millis, column] = process.argv.slice(2)
const [columnWidth, columnHeight] = (column ?? '').split('x').map(Number)
const records = []
let send = null
let stopping = false
// Stopped early (the benchmark's scans ended first): what was recorded so far is summed up.
function stop() {
  if (stopping || !send) return
  stopping = true
  send('Timeline.stop')
  // Records still on their way arrive before this answer.
  setTimeout(summarise, 1000)
}
process.on('SIGINT', stop)
await inspectTill(
  port,
  (sendToPage) => {
    send = sendToPage
    send('Timeline.enable')
    send('Timeline.setInstruments', { instruments: ['Timeline'] })
    send('Timeline.start', { maxCallStackDepth: 4 })
    setTimeout(stop, Number(millis))
  },
  (inner) => {
    if (inner.method === 'Timeline.eventRecorded') records.push(inner.params.record)
  },
)

const all = (r) => [r, ...(r.children ?? []).flatMap(all)]
const area = (clip = [0, 0, 0, 0, 0, 0]) => (clip[4] - clip[0]) * (clip[5] - clip[1])
const rectangle = (c = []) => `${c[0]},${c[1]} to ${c[4]},${c[5]}`

// The lines "  <count> <key>" of what `keyOf` gives each item, most often first, at most `limit`.
function mostOften(items, keyOf, limit = Infinity) {
  const counts = {}
  for (const item of items) counts[keyOf(item)] = (counts[keyOf(item)] ?? 0) + 1
  return Object.entries(counts)
    .sort((a, b) => b[1] - a[1])
    .slice(0, limit)
    .map(([k, v]) => `  ${String(v).padStart(6)} ${k}`)
}

const paintedArea = (p) => rectangle(p.data?.clip)

// Lines of the summary: the paints larger than the cart column, by rectangle, most often first.
function largerThanTheColumn(paints) {
  if (!(columnWidth > 0 && columnHeight > 0)) return []
  const large = paints.filter((p) => area(p.data?.clip) > columnWidth * columnHeight)
  return [
    '',
    `${large.length} paints larger than the cart column (${columnWidth}x${columnHeight})${large.length ? ':' : ''}`,
    ...mostOften(large, paintedArea, 6),
  ]
}

function summarise() {
  writeFileSync(out + '.json', JSON.stringify(records))
  const flat = records.flatMap(all)
  const paints = flat.filter((r) => r.type === 'Paint')
  const pixels = paints.reduce((sum, p) => sum + area(p.data?.clip), 0)
  // A scan is one change of the cart: the benchmark's recorder answers it in a mutation callback.
  const scans = flat.filter((r) => r.type === 'ObserverCallback').length
  const lines = [
    `${records.length} tasks; ${scans} cart changes; records by kind:`,
    ...mostOften(flat, (r) => r.type),
    '',
    `${paints.length} paints, ${(pixels / 1e6).toFixed(1)} million pixels (${(pixels / 1e6 / Math.max(1, scans)).toFixed(2)} per cart change); the areas painted most often:`,
    ...mostOften(paints, paintedArea, 12),
    ...largerThanTheColumn(paints),
  ]
  writeFileSync(out, lines.join('\n') + '\n')
  process.exit(0)
}

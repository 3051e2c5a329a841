// The web inspector's timeline over the till's page for a while: each main-thread task it
// recorded (timer, event, script, style, layout, paint), the time spent in each kind, and
// the longest tasks with what they were made of, paints with their areas. Writes a summary
// to <out> and the records to <out>.json.
//   node --experimental-websocket window-timeline.mjs <inspector port> <out> <milliseconds>
import { writeFileSync } from 'node:fs'

const [port, out, millis] = process.argv.slice(2)
const list = await (await fetch(`http://127.0.0.1:${port}/`)).text()
const row = list.split('<tr>').find((r) => r.includes('tillora://localhost/'))
const socket = row && /\/socket\/\d+\/\d+\/WebPage/.exec(row)
if (!socket) throw new Error('the till page is not listed')
const ws = new WebSocket(`ws://127.0.0.1:${port}${socket[0]}`)
let target = null
let next = 1
const send = (method, params = {}) =>
  ws.send(JSON.stringify({ id: 1000 + next, method: 'Target.sendMessageToTarget', params: { targetId: target, message: JSON.stringify({ id: next++, method, params }) } }))

const records = []
ws.onmessage = (event) => {
  const message = JSON.parse(event.data)
  if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
    target = message.params.targetInfo.targetId
    send('Timeline.enable')
    // The script profiler's start also starts the clock the records are timed by.
    send('Timeline.setInstruments', { instruments: ['ScriptProfiler', 'Timeline'] })
    send('Timeline.start', { maxCallStackDepth: 4 })
    setTimeout(() => {
      send('Timeline.stop')
      // Records still on their way arrive before this answer.
      setTimeout(summarise, 1000)
    }, Number(millis))
  } else if (message.method === 'Target.dispatchMessageFromTarget') {
    const inner = JSON.parse(message.params.message)
    if (inner.method === 'Timeline.eventRecorded') records.push(inner.params.record)
  }
}

const ms = (r) => (r.endTime !== undefined && r.startTime !== undefined ? (r.endTime - r.startTime) * 1000 : 0)

// Time in each kind of record, less the time of the records inside it.
function ownTimes(record, into) {
  const inner = (record.children ?? []).reduce((sum, c) => sum + ms(c), 0)
  into[record.type] = (into[record.type] ?? 0) + Math.max(0, ms(record) - inner)
  for (const c of record.children ?? []) ownTimes(c, into)
  return into
}

function describe(record, depth = 0) {
  const d = record.data ?? {}
  const what = [d.type, d.url ? String(d.url).replace(/^.*\//, '') + ':' + d.lineNumber : '', d.timerId !== undefined ? 'timer ' + d.timerId : '']
  if (record.type === 'Paint') what.push(`${d.width ?? d.clip?.[4]}x${d.height ?? d.clip?.[5]} at ${d.x ?? ''},${d.y ?? ''}`)
  const lines = [`${'  '.repeat(depth)}${ms(record).toFixed(1)} ms ${record.type} ${what.filter(Boolean).join(' ')}`]
  for (const c of record.children ?? []) if (ms(c) >= 1 || c.type === 'Paint') lines.push(...describe(c, depth + 1))
  return lines
}

function summarise() {
  writeFileSync(out + '.json', JSON.stringify(records))
  const tasks = records.filter((r) => ms(r) > 0)
  const own = {}
  for (const r of tasks) ownTimes(r, own)
  const total = tasks.reduce((sum, r) => sum + ms(r), 0)
  const long = tasks.filter((r) => ms(r) > 50)
  const paints = records.flatMap(function all(r) { return [r, ...(r.children ?? []).flatMap(all)] }).filter((r) => r.type === 'Paint')
  const areas = {}
  for (const p of paints) {
    const c = p.data?.clip ?? []
    const key = `${c[0]},${c[1]} to ${c[4]},${c[5]}`
    areas[key] = (areas[key] ?? 0) + 1
  }
  const pixels = paints.reduce((sum, p) => { const c = p.data?.clip ?? [0, 0, 0, 0, 0, 0]; return sum + (c[4] - c[0]) * (c[5] - c[1]) }, 0)
  const longest = [...tasks].sort((a, b) => ms(b) - ms(a)).slice(0, 12)
  const lines = [
    `${records.length} records, ${tasks.length} timed, ${total.toFixed(0)} ms in all over ${millis} ms; ${long.length} over 50 ms`,
    'own time by kind (ms):',
    ...Object.entries(own)
      .sort((a, b) => b[1] - a[1])
      .map(([k, v]) => `  ${v.toFixed(1).padStart(9)} ${k}`),
    '',
    `${paints.length} paints, ${(pixels / 1e6).toFixed(1)} million pixels; the areas painted most often:`,
    ...Object.entries(areas).sort((a, b) => b[1] - a[1]).slice(0, 12).map(([k, v]) => `  ${String(v).padStart(5)} ${k}`),
    '',
    'the longest tasks:',
    ...longest.flatMap((r) => [...describe(r), '']),
  ]
  writeFileSync(out, lines.join('\n') + '\n')
  process.exit(0)
}

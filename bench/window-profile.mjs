// The web inspector's script profiler over the till's page for a while: the functions its
// samples were in, by own time and by time including their callees. Writes a summary to
// <out>, after <milliseconds> or on SIGINT.
//   node --experimental-websocket window-profile.mjs <inspector port> <out> <milliseconds>
import { writeFileSync } from 'node:fs'
import { inspectTill } from './window-inspector.mjs'

const [port, out, millis] = process.argv.slice(2)
await inspectTill(
  port,
  (send) => {
    send('ScriptProfiler.startTracking', { includeSamples: true })
    // Stopped early (the benchmark's profiled stretch ended first): the samples so far are summed up.
    let stopped = false
    const stop = () => {
      if (!stopped) send('ScriptProfiler.stopTracking')
      stopped = true
    }
    process.on('SIGINT', stop)
    setTimeout(stop, Number(millis))
  },
  (inner) => {
    if (inner.method === 'ScriptProfiler.trackingComplete') summarise(inner.params.samples?.stackTraces ?? [])
  },
)

function summarise(traces) {
  const name = (f) => `${f.name || '(anonymous)'} ${String(f.url ?? '').replace(/^.*\//, '')}:${f.line}:${f.column}`
  const own = {}
  const inclusive = {}
  for (const trace of traces) {
    const frames = trace.stackFrames ?? []
    if (frames[0]) own[name(frames[0])] = (own[name(frames[0])] ?? 0) + 1
    for (const f of new Set(frames.map(name))) inclusive[f] = (inclusive[f] ?? 0) + 1
  }
  const top = (counts) => Object.entries(counts).sort((a, b) => b[1] - a[1]).slice(0, 30).map(([n, c]) => `${c} ${n}`)
  writeFileSync(out, [`${traces.length} samples`, 'own:', ...top(own), '', 'including callees:', ...top(inclusive), ''].join('\n'))
  process.exit(0)
}

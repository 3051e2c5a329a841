// What the benchmark pages share: the command loop through which the till's web view
// (WebKitGTK, in the benchmark build of the host) is driven, and a watch of the page's
// main thread that both engines measure the same way.
//
// In Chromium the driver calls window.bench through the browser's remote control. The
// till's web view has none, so the page asks the driver over HTTP for the next command
// and posts each result back (the driver's address is in the page's query).

type Bench = Record<string, (...args: never[]) => unknown>

/** Publishes `bench` as window.bench and, when the page was given a driver, serves it. */
export function publishBench(bench: Bench): void {
  ;(window as unknown as { bench: Bench }).bench = bench
  const driver = new URLSearchParams(location.search).get('driver')
  if (driver) void serveDriver(driver, bench)
}

async function serveDriver(driver: string, bench: Bench): Promise<void> {
  // Plain-text bodies: simple requests, so the driver needs no preflight.
  const post = (path: string, body: unknown) => fetch(driver + path, { method: 'POST', body: JSON.stringify(body) })
  await post('/ready', {})
  for (;;) {
    const command = (await (await fetch(driver + '/next')).json()) as { id: number; fn: string; args: unknown[] }
    let reply: unknown
    try {
      const fn = bench[command.fn] as unknown as (...a: unknown[]) => Promise<unknown>
      if (typeof fn !== 'function') throw new Error(`no bench command ${command.fn}`)
      reply = { id: command.id, ok: true, value: await fn(...command.args) }
    } catch (error) {
      reply = { id: command.id, ok: false, error: `${String(error)} ${(error as Error)?.stack ?? ''}` }
    }
    await post('/result', reply)
  }
}

/** A stretch of the main thread between two beats of the watch that was longer than asked. */
export interface LongTask {
  /** When the beat before it fired (the task began after that). */
  start: number
  ms: number
}

/**
 * Watches the main thread until `stop()`: a timer every 5 ms notes how late it fires, and
 * each lateness above `longMs` counts as a long task of that length (WebKit reports no
 * long tasks of its own, so Chromium is measured the same way). `stop()` gives the long
 * tasks and the worst lateness seen.
 */
export function watchMainThread(longMs = 50): { stop(): { longTasks: LongTask[]; worstMs: number } } {
  const period = 5
  let last = performance.now()
  let worst = 0
  const longTasks: LongTask[] = []
  const note = (now: number) => {
    const late = now - last - period
    if (late > worst) worst = late
    if (late > longMs) longTasks.push({ start: last, ms: late })
    last = now
  }
  const beat = setInterval(() => note(performance.now()), period)
  return {
    stop() {
      note(performance.now())
      clearInterval(beat)
      return { longTasks, worstMs: Math.max(0, worst) }
    },
  }
}

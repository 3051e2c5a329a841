#!/usr/bin/env node
// The sample back end: the chain's /apix/ service, its picture storage and its update
// host, on loopback. Run it from the command line, or start it inside a test:
//   const backend = await startServer({ port: 0, seed: 'test' })
//   ... backend.url ... await backend.close()
import { pathToFileURL } from 'node:url'
import { resolve } from 'node:path'
import { createBackend } from './src/app.mjs'
import { BackendState } from './src/state.mjs'

export { BackendState } from './src/state.mjs'
export { DEMO_CREDENTIALS } from './src/seed.mjs'
export { decodeToken } from './src/tokens.mjs'

/**
 * Starts a back end and resolves once it listens.
 * @param {{port?:number, host?:string, seed?:'demo'|'test'|'empty', stateFile?:string,
 *          state?:BackendState, control?:boolean, bucket?:string, updateDir?:string, verbose?:boolean}} options
 */
export async function startServer(options = {}) {
  const opts = { port: 8787, host: '127.0.0.1', seed: 'demo', control: true, ...options }
  let state = opts.state
  if (!state && opts.stateFile) state = BackendState.fromFile(resolve(opts.stateFile), opts.seed)
  const backend = createBackend({ ...opts, state })
  let timer = null
  const flush = () => {
    if (timer) clearTimeout(timer)
    timer = null
    if (opts.stateFile) backend.state.saveTo(resolve(opts.stateFile))
  }
  if (opts.stateFile) {
    backend.state.onChange = () => {
      if (!timer) timer = setTimeout(flush, 250)
    }
    flush()
  }

  await new Promise((ok, fail) => {
    backend.http.once('error', fail)
    backend.http.listen(opts.port, opts.host, () => {
      backend.http.off('error', fail)
      ok()
    })
  })
  const { port } = backend.http.address()
  const host = opts.host.includes(':') ? `[${opts.host}]` : opts.host
  let closing = null
  return {
    url: `http://${host}:${port}`,
    port,
    state: backend.state,
    log: backend.log,
    faults: backend.faults,
    close() {
      closing ??= new Promise((ok) => {
        backend.http.close(() => ok())
        backend.http.closeAllConnections()
      }).then(flush)
      return closing
    },
  }
}

function parseArgs(argv) {
  const out = {}
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i]
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`)
      return argv[++i]
    }
    if (a === '--port') out.port = Number(value())
    else if (a === '--host') out.host = value()
    else if (a === '--seed') out.seed = value()
    else if (a === '--state') out.stateFile = value()
    else if (a === '--bucket') out.bucket = value()
    else if (a === '--update-dir') out.updateDir = resolve(value())
    else if (a === '--no-control') out.control = false
    else if (a === '--verbose') out.verbose = true
    else if (a === '--help' || a === '-h') out.help = true
    else throw new Error(`unknown option ${a}`)
  }
  if (out.port !== undefined && !(Number.isInteger(out.port) && out.port >= 0 && out.port < 65536)) throw new Error('--port must be 0-65535')
  return out
}

const USAGE = `usage: node server.mjs [--port 8787] [--host 127.0.0.1] [--seed demo|test|empty]
                      [--state FILE] [--bucket tillora] [--update-dir DIR] [--no-control] [--verbose]`

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  let args
  try {
    args = parseArgs(process.argv.slice(2))
  } catch (e) {
    console.error(`${e.message}\n${USAGE}`)
    process.exit(2)
  }
  if (args.help) {
    console.log(USAGE)
    process.exit(0)
  }
  startServer(args).then((backend) => {
    console.log(`Tillora sample back end (${args.seed ?? 'demo'}) listening on ${backend.url}`)
    const stop = () => backend.close().then(() => process.exit(0))
    process.on('SIGINT', stop)
    process.on('SIGTERM', stop)
  }, (e) => {
    console.error(`sample back end: cannot start: ${e.message}`)
    process.exit(1)
  })
}

// Starts what the browser tests need and stops it afterwards: the sample back end on the
// origin compiled into the build, and a static server for web/dist on an ephemeral port.
// It builds nothing: scripts/build.sh makes web/dist before the tests run.
import type { TestProject } from 'vitest/node'
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { startServer } from '../../../sample-backend/server.mjs'
import { startStaticServer } from './support/staticServer'
import { CHROMIUM_PATH } from './support/chromium'

declare module 'vitest' {
  export interface ProvidedContext {
    appUrl: string
    backendUrl: string
    storageUrl: string
    resultsDir: string
  }
}

const WEB = resolve(__dirname, '../..')
const REPO = resolve(WEB, '..')

/** The deployment's default for a setting of deployment.env ("${NAME:-default}"). */
function deploymentDefault(name: string): string | undefined {
  const file = resolve(REPO, 'deployment.env')
  if (!existsSync(file)) return undefined
  const m = readFileSync(file, 'utf8').match(new RegExp(`^${name}=\\$\\{${name}:-([^}]*)\\}`, 'm'))
  return m?.[1]
}

function setting(vite: string, deploy: string, fallback: string): string {
  return (process.env[vite] || process.env[deploy] || deploymentDefault(deploy) || fallback).replace(/\/+$/, '')
}

function loopbackPort(origin: string, what: string): { host: string; port: number } {
  const url = new URL(origin)
  if (!['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname)) {
    throw new Error(`The build's ${what} (${origin}) is not on loopback: the browser tests need a build made for the sample back end`)
  }
  return { host: url.hostname === 'localhost' ? '127.0.0.1' : url.hostname.replace(/^\[|\]$/g, ''), port: Number(url.port || 80) }
}

export default async function setup(project: TestProject) {
  const dist = process.env.TILLORA_WEB_DIST ? resolve(process.env.TILLORA_WEB_DIST) : resolve(WEB, 'dist')
  if (!existsSync(resolve(dist, 'index.html'))) {
    throw new Error('web/dist/index.html is missing: build the page first (scripts/build.sh, or cd web && npx vite build)')
  }
  if (!existsSync(CHROMIUM_PATH)) throw new Error(`${CHROMIUM_PATH} is missing: install Debian's chromium package`)

  const backendOrigin = setting('VITE_BACKEND_ORIGIN', 'TILLORA_BACKEND_ORIGIN', 'http://127.0.0.1:8787')
  const storageOrigin = setting('VITE_STORAGE_ORIGIN', 'TILLORA_STORAGE_ORIGIN', backendOrigin)
  const bucket = process.env.VITE_STORAGE_BUCKET || process.env.TILLORA_STORAGE_BUCKET || deploymentDefault('TILLORA_STORAGE_BUCKET') || 'tillora'
  const bundle = readdirSync(resolve(dist, 'assets')).filter((f) => f.endsWith('.js')).map((f) => readFileSync(resolve(dist, 'assets', f), 'utf8')).join('\n')
  if (bundle.includes('/apix/') && !bundle.includes(backendOrigin)) {
    console.warn(`[e2e] web/dist does not mention ${backendOrigin}: was it built for another back end?`)
  }

  const b = loopbackPort(backendOrigin, 'back-end origin')
  let backend
  try {
    backend = await startServer({ port: b.port, host: b.host, seed: 'test', bucket })
  } catch (e) {
    throw new Error(`Cannot start the sample back end on ${backendOrigin} (${(e as Error).message}); is another one (make run?) using the port?`)
  }
  const servers: Array<{ close(): Promise<unknown> }> = [backend]
  let storageUrl = backend.url
  if (new URL(storageOrigin).origin !== new URL(backendOrigin).origin) {
    const s = loopbackPort(storageOrigin, 'storage origin')
    const storage = await startServer({ port: s.port, host: s.host, state: backend.state, bucket })
    servers.push(storage)
    storageUrl = storage.url
  }
  const app = await startStaticServer(dist)
  servers.push(app)

  const resultsDir = resolve(REPO, 'test-results', 'e2e')
  mkdirSync(resultsDir, { recursive: true })
  project.provide('appUrl', app.url)
  project.provide('backendUrl', backend.url)
  project.provide('storageUrl', storageUrl)
  project.provide('resultsDir', resultsDir)

  return async () => {
    for (const s of servers.reverse()) await s.close()
  }
}

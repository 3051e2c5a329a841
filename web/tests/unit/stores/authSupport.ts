// Shared pieces of the auth store's tests: a host stand-in that checks passwords with
// bcryptjs and "downloads" pictures into a file set, a scripted back end for answers the
// sample back end never gives, fresh local stores per test, and dialog readers.
import bcrypt from 'bcryptjs'
import { AxiosError, type AxiosAdapter, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios'
import { createPinia, setActivePinia } from 'pinia'
import Swal from 'sweetalert2'
import { afterAll, beforeAll, vi } from 'vitest'
import { createApp, type App } from 'vue'
import StorePicker from '@/components/StorePicker.vue'
import { api, ApiConfig } from '@/services/api'
import { openTilloraStore, TILLORA_STORE_NAMES } from '@/services/db'
import type { TilloraHost } from '@/services/hostGlobal'
import { startServer, type RunningBackend } from '../../../../sample-backend/server.mjs'
import { useLoopbackHttp } from '../loopbackHttp'
import { until } from '../until'

export interface HostLog {
  name: string
  args: Record<string, unknown>
}

export interface TestHost {
  calls: HostLog[]
  files: Set<string>
  callsOf(name: string): HostLog[]
  /** Makes the next download_and_save_image calls fail. */
  failDownloads: boolean
}

export function installHost(): TestHost {
  const host: TestHost = {
    calls: [],
    files: new Set(),
    failDownloads: false,
    callsOf: (name) => host.calls.filter((c) => c.name === name),
  }
  const commands: Record<string, (a: Record<string, unknown>) => unknown> = {
    bcrypt_compare: (a) => {
      const hash = String(a.hash)
      if (!/^\$2[abxy]\$\d\d\$.{53}$/.test(hash)) throw 'Invalid hash'
      return bcrypt.compareSync(String(a.password), hash)
    },
    download_and_save_image: (a) => {
      if (host.failDownloads) throw 'HTTP 404'
      host.files.add(`cached-images/${a.fileName}`)
      return a.fileName
    },
    check_online_status: () => true,
  }
  const services: Record<string, (a: Record<string, unknown>) => unknown> = {
    'fs.exists': (a) => host.files.has(String(a.path)),
    'fs.createDir': (a) => {
      host.files.add(String(a.path))
      return null
    },
    'path.appDataDir': () => '/home/till/.local/share/com.tillora.app/',
    'process.relaunch': () => null,
  }
  const call = async (table: typeof commands, name: string, args?: Record<string, unknown>) => {
    const a = args ?? {}
    host.calls.push({ name, args: a })
    const fn = table[name]
    if (!fn) throw `command ${name} not found`
    return fn(a)
  }
  const bridge: TilloraHost = {
    invoke: (cmd, args) => call(commands, cmd, args),
    service: (name, args) => call(services, name, args),
    listen: async () => () => {},
    once: async () => () => {},
    emit: async () => {},
    assetUrl: (path) => 'asset://localhost/' + encodeURIComponent(path),
    separator: '/',
  }
  window.__TILLORA_HOST__ = bridge
  return host
}

/** Empties every tilloraDB store and starts a new store registry. */
/** The stores log every step; the tests read dialogs and requests, not the console. */
export function quietConsole(): void {
  for (const level of ['log', 'error', 'info', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {})
}

let picker: App | null = null

/**
 * Empty storage, a new pinia and no dialog open; the store picker that the login screen
 * holds is mounted, so that a login through it can be answered.
 */
export async function freshPage(): Promise<void> {
  await Promise.all(TILLORA_STORE_NAMES.map((name) => openTilloraStore(name).clear()))
  picker?.unmount()
  const pinia = createPinia()
  setActivePinia(pinia)
  Swal.close()
  picker = createApp(StorePicker).use(pinia)
  picker.mount(document.createElement('div'))
}

/** A token in JSON Web Token form with these claims (the page only decodes it). */
export function tokenOf(claims: Record<string, unknown>): string {
  const part = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url')
  return `${part({ alg: 'HS256', typ: 'JWT' })}.${part(claims)}.c2lnbmF0dXJl`
}

export interface ScriptedRequest {
  method: string
  path: string
  body: Record<string, unknown>
  params: Record<string, unknown>
}

type Reply = { status?: number; data: unknown } | 'network-error'
type Route = (req: ScriptedRequest) => Reply

/**
 * Answers the page's requests from a table of "METHOD path" routes; every request is
 * recorded. Unknown paths answer 404.
 */
export function scriptBackend(routes: Record<string, Route>): { requests: ScriptedRequest[]; restore(): void } {
  const requests: ScriptedRequest[] = []
  const previous = api.defaults.adapter
  const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
    const url = new URL(String(config.url))
    const path = url.pathname.replace(/^\/apix\//, '')
    const body = typeof config.data === 'string' && config.data !== '' ? JSON.parse(config.data) : {}
    const req: ScriptedRequest = {
      method: String(config.method).toUpperCase(),
      path,
      body,
      params: { ...(config.params ?? {}) },
    }
    requests.push(req)
    const route = routes[`${req.method} ${path}`]
    const reply: Reply = route ? route(req) : { status: 404, data: { code: 404, message: 'Not Found', body: 'Unknown endpoint' } }
    if (reply === 'network-error') throw new AxiosError('Network Error', 'ERR_NETWORK', config)
    const response: AxiosResponse = {
      data: reply.data,
      status: reply.status ?? 200,
      statusText: String(reply.status ?? 200),
      headers: {},
      config,
    }
    if (response.status < 200 || response.status > 299) {
      throw new AxiosError(`Request failed with status code ${response.status}`, 'ERR_BAD_RESPONSE', config, null, response)
    }
    return response
  }
  api.defaults.adapter = adapter
  return { requests, restore: () => void (api.defaults.adapter = previous) }
}

export function ok(body: Record<string, unknown>, message = 'Successful'): { data: unknown } {
  return { data: { code: 200, message, body: { status: 'success', ...body } } }
}

export function failure(status: number, text: string): { status: number; data: unknown } {
  return { status, data: { code: status, message: 'Error', body: text } }
}

/** Waits until the dialog facility shows a popup matching the test, and gives it. */
export function dialog(test: (title: string, text: string) => boolean = () => true): Promise<{ title: string; text: string }> {
  return until(() => {
    const shown = openDialog()
    if (!shown || !test(shown.title, shown.text)) throw new Error(`no such dialog; open: ${JSON.stringify(shown)}`)
    return shown
  })
}

export function openDialog(): { title: string; text: string } | null {
  if (!Swal.isVisible()) return null
  return {
    title: document.querySelector('.swal2-title')?.textContent ?? '',
    text: document.querySelector('.swal2-html-container')?.textContent ?? '',
  }
}

/**
 * The sample back end on loopback for the tests of the calling file (started before them,
 * stopped after them). The answer stands for the running back end once it has started.
 */
export function sampleBackend(): RunningBackend {
  let running: RunningBackend | null = null
  beforeAll(async () => {
    running = await startServer({ port: 0, seed: 'test' })
  })
  afterAll(async () => {
    await running?.close()
  })
  return new Proxy({} as RunningBackend, { get: (_, member) => Reflect.get(running!, member) })
}

/** Real HTTP on loopback for the calling block's tests: the page's one client, pointed at `backend`. */
export function routeApiTo(backend: RunningBackend): void {
  let interceptor: number
  beforeAll(() => {
    useLoopbackHttp(api)
    interceptor = api.interceptors.request.use((config) => {
      config.url = String(config.url).replace(ApiConfig.API_BASE_URL, `${backend.url}/apix/`)
      return config
    })
  })
  afterAll(() => api.interceptors.request.eject(interceptor))
}

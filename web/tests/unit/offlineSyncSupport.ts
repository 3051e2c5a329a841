// Shared pieces of the offlineSync tests: the sample back end started in-process on a
// free loopback port with the page's HTTP client pointed at it, a host stand-in that
// answers the online probe, fresh local databases and store registry per test, a
// registered till with its store and user, and a console that keeps quiet but records.
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, beforeAll, beforeEach, vi } from 'vitest'
import axios from 'axios'
import { ApiConfig, api } from '@/services/api'
import { openTilloraStore, tillStore, TILLORA_STORE_NAMES } from '@/services/db'
import { closeProductSearchDb, openProductSearchDb } from '@/services/productSearchDb'
import { useAuthStore } from '@/stores/auth'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import { catalogue } from '@/stores/offlineSync/catalogue'
import { resetSearchTableState } from '@/stores/offlineSync/searchIndex'
import type { StoreRecord, TillRecord } from '@/records/till'
import { installHostStub, type HostStub } from './hostStub'
import { useLoopbackHttp } from './loopbackHttp'
// @ts-expect-error the sample back end is plain JavaScript without type declarations
import { start } from '../../../sample-backend/testkit/helpers.mjs'

export interface LoggedRequest {
  seq: number
  method: string
  endpoint: string
  query: Record<string, string>
  body: Record<string, unknown> | null
  status: number
  fault: string | null
}

export interface Backend {
  url: string
  close(): Promise<void>
  control(method: string, path: string, data?: unknown): Promise<any>
  requests(endpoint?: string): Promise<LoggedRequest[]>
}


const controlClient = useLoopbackHttp(axios.create())

/** Starts the sample back end and routes the page's client to it. */
export async function startBackend(seed = 'test'): Promise<Backend> {
  const b = await start(seed)
  const from = new URL(ApiConfig.API_BASE_URL).origin
  useLoopbackHttp(api)
  const id = api.interceptors.request.use((config) => {
    if (config.url?.startsWith(from)) config.url = b.url + config.url.slice(from.length)
    return config
  })
  const backend: Backend = {
    url: b.url,
    async close() {
      api.interceptors.request.eject(id)
      await b.close()
    },
    // Node's own HTTP: the page's fetch obeys CORS, which the control API does not answer.
    control: async (method, path, data) =>
      (await controlClient.request({ method, url: `${b.url}/__test/${path}`, data, validateStatus: () => true })).data,
    async requests(endpoint) {
      const q = endpoint ? `?endpoint=${encodeURIComponent(endpoint)}` : ''
      return (await backend.control('GET', `requests${q}`)).entries
    },
  }
  return backend
}

export interface Page {
  host: HostStub
  logs: string[]
}

/** Empties both local databases, forgets the catalogue's copy and starts new stores. */
export async function freshPage(): Promise<Page> {
  const logs: string[] = []
  const keep =
    (level: string) =>
    (...args: unknown[]) =>
      logs.push(`${level} ${args.map((a) => (typeof a === 'string' ? a : JSON.stringify(a))).join(' ')}`)
  vi.spyOn(console, 'log').mockImplementation(keep('log'))
  vi.spyOn(console, 'warn').mockImplementation(keep('warn'))
  vi.spyOn(console, 'error').mockImplementation(keep('error'))
  vi.spyOn(console, 'info').mockImplementation(keep('info'))
  vi.spyOn(console, 'debug').mockImplementation(keep('debug'))
  catalogue.reset()
  resetSearchTableState()
  const db = openProductSearchDb()
  await db?.products.clear()
  closeProductSearchDb()
  await Promise.all(TILLORA_STORE_NAMES.map((name) => openTilloraStore(name).clear()))
  setActivePinia(createPinia())
  const host = installHostStub()
  host.commands.check_online_status = () => true
  return { host, logs }
}

export const MARKET_TILL: TillRecord = { id: 101, code: 'TM-001', assigned: 1 }

export interface Seated {
  auth: ReturnType<typeof useAuthStore>
  sync: ReturnType<typeof useOfflineSyncStore>
}

/**
 * The device registered as till TM-001 of Tillora Market (store 1), with the cashier
 * (id 11) logged in unless `user` is null. Dialogs are replaced by spies.
 */
export async function seatTill(opts: { store?: Partial<StoreRecord>; user?: Record<string, unknown> | null; till?: boolean } = {}): Promise<Seated> {
  const auth = useAuthStore()
  const sync = useOfflineSyncStore()
  const store = {
    id: 1,
    name: 'Tillora Market',
    dedicatedCashier: 0,
    settings: { SalesQty: 'N', SalesExp: 'N' },
    ...opts.store,
  } as StoreRecord
  auth.activeStoreD = store
  auth.userD = (opts.user === undefined ? { id: 11, username: 'cashier', name: 'Grace Eze', roles: ['cashier'] } : opts.user) as never
  if (opts.till !== false) {
    auth.tillD = MARKET_TILL
    await tillStore.setItem(String(MARKET_TILL.id), { id: MARKET_TILL.id, tillD: MARKET_TILL, storeD: JSON.stringify(store) })
  }
  for (const name of ['swalSuccess', 'swalWarning', 'swalError'] as const) {
    vi.spyOn(sync, name).mockResolvedValue(undefined)
  }
  return { auth, sync }
}

/** A stock row in the back end's form (texts), with the given members changed. */
export function stockRow(sid: number, over: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    SID: String(sid),
    productCode: `CODE${sid}`,
    brand: `brand ${sid}`,
    description: JSON.stringify({ other: `desc ${sid}` }),
    categoryID: '1',
    discounts: '[]',
    expiryDate: '',
    generics: '[]',
    manufacturer: 'Maker',
    productType: 'item',
    itemShowTill: '1',
    costPrice: '10.00',
    sellingPrice: '15.50',
    stockIn: 'Piece',
    stockQty: '20',
    stockVersion: '1',
    isActive: '1',
    ...over,
  }
}

/** One sample back end for the test file and a fresh page (with the back end reset) before each test. */
export function useBackendAndFreshPage(setBackend: (b: Backend) => void, setPage: (p: Page) => void): void {
  let backend: Backend
  beforeAll(async () => {
    backend = await startBackend('test')
    setBackend(backend)
  })
  afterAll(async () => {
    await backend.close()
  })
  beforeEach(async () => {
    setPage(await freshPage())
    await backend.control('POST', 'reset', { seed: 'test' })
  })
}

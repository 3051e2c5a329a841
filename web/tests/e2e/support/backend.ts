// The sample back end's control API, for tests: request log, faults, world edits.
import { inject } from 'vitest'
import type { FaultRule, LoggedRequest } from '../../../../sample-backend/server.mjs'

// The shapes come from the back end's own type declarations.
export type { LoggedRequest, FaultKind, FaultRule } from '../../../../sample-backend/server.mjs'

export class Backend {
  constructor(readonly url: string = inject('backendUrl')) {}

  private async call<T>(method: string, path: string, body?: unknown): Promise<T> {
    const res = await fetch(`${this.url}/__test/${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = await res.json()
    if (!res.ok) throw new Error(`control ${method} ${path}: ${json.error ?? res.status}`)
    return json as T
  }

  /** Re-seeds the world ("test" unless named) and clears the log and the faults. */
  reset(seed?: 'demo' | 'test' | 'empty') { return this.call('POST', 'reset', seed ? { seed } : {}) }
  async requests(filter: { endpoint?: string; method?: string; since?: number; preflight?: boolean } = {}): Promise<LoggedRequest[]> {
    const q = new URLSearchParams()
    if (filter.endpoint) q.set('endpoint', filter.endpoint)
    if (filter.method) q.set('method', filter.method)
    if (filter.since) q.set('since', String(filter.since))
    if (filter.preflight) q.set('preflight', '1')
    return (await this.call<{ entries: LoggedRequest[] }>('GET', `requests?${q}`)).entries
  }
  clearRequests() { return this.call('POST', 'requests/clear') }
  addFault(...rules: FaultRule[]) { return this.call<{ rules: number[] }>('POST', 'faults', { rules }) }
  clearFaults() { return this.call('POST', 'faults/clear') }
  /** The requests whose answers a "holdAnswer" fault holds (each already handled). */
  async held(): Promise<Array<{ method: string; endpoint: string; body: Record<string, unknown> }>> {
    return (await this.call<{ held: Array<{ method: string; endpoint: string; body: Record<string, unknown> }> }>('GET', 'faults/held')).held
  }
  releaseHeld() { return this.call<{ released: number }>('POST', 'faults/release') }
  setCatalogue(plan: { storeID?: number; size?: number; seed?: number; mix?: Record<string, number>; rows?: unknown[] }) {
    return this.call<{ storeID: number; count: number }>('POST', 'catalogue', plan)
  }
  addStockUpdates(plan: { storeID?: number; updates?: unknown[]; generate?: { count: number; seed?: number } }) {
    return this.call('POST', 'stock-updates', plan)
  }
  closeShift(uniqueID: string) { return this.call<{ closed: number }>('POST', 'shifts/close', { uniqueID }) }
  editRecord(collection: string, id: string | number, set: Record<string, unknown>) {
    return this.call('POST', 'records', { collection, id, set })
  }
  /** The test world again, the market's settings set and its catalogue exactly these rows. */
  async seedMarket({ settings, rows }: { settings?: Record<string, string>; rows: unknown[] }): Promise<void> {
    await this.reset('test')
    if (settings) await this.editRecord('stores', 1, { settings })
    await this.setCatalogue({ storeID: 1, rows })
  }
  addRecord(collection: string, add: Record<string, unknown>) { return this.call('POST', 'records', { collection, add }) }
  state<T = Record<string, unknown>>(includeCatalogue = false) { return this.call<T>('GET', `state${includeCatalogue ? '?include=catalogue' : ''}`) }
  setUpdate(plan: { manifest?: unknown; status?: number; files?: Record<string, string> }) { return this.call('POST', 'update', plan) }
}

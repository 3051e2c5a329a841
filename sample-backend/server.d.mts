// Types of the module API, for TypeScript callers (unit tests, browser tests, benchmarks).
// Records are loosely typed: they carry the back end's mixed forms as the till receives them.
export type SeedName = 'demo' | 'test' | 'empty'
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Row = Record<string, any>

export interface BackendOptions {
  port?: number
  host?: string
  seed?: SeedName
  stateFile?: string
  state?: BackendState
  control?: boolean
  bucket?: string
  updateDir?: string
  verbose?: boolean
}

export interface LoggedRequest {
  seq: number
  at: string
  method: string
  path: string
  endpoint: string
  query: Record<string, string>
  body: Row
  origin: string | null
  status: number | null
  fault?: string
  repeat?: boolean
  /** Why the body was refused before any route saw it (too large, malformed, nested too deeply). */
  refused?: string
}

export type FaultKind = 'refuse' | 'error' | 'drop' | 'dropAnswer' | 'cutAnswer' | 'holdAnswer' | 'delay' | 'wrongEcho' | 'missingEcho' | 'missingBalance'

export interface FaultRule {
  path: string
  kind: FaultKind
  times?: number
  always?: boolean
  skip?: number
  method?: string
  match?: Record<string, string | number>
  status?: number
  text?: string
  raw?: boolean
  ms?: number
  delayMs?: number
  echo?: string
}

export declare class BackendState {
  data: Row
  onChange: (() => void) | null
  constructor(data: Row)
  static fromSeed(name: SeedName): BackendState
  static fromFile(file: string, seedName: SeedName): BackendState
  replace(data: Row): void
  changed(): void
  catalogueChanged(): void
  saveTo(file: string): void
  store(id: unknown): Row | null
  till(id: unknown): Row | null
  tillByCode(storeID: unknown, code: unknown): Row | null
  user(id: unknown): Row | null
  userByName(username: unknown): Row | null
  usersOf(storeID: unknown): Row[]
  tillsOf(storeID: unknown): Row[]
  userReaches(user: Row | null, storeID: unknown): boolean
  catalogue(storeID: unknown): Row[]
  stockUpdates(storeID: unknown): Array<{ seq: number; row: Row }>
  publicStore(store: Row): Row
  publicTill(till: Row): Row
  publicUser(user: Row, storeID?: unknown): Row
  generateCatalogue(storeID: unknown, plan: { size: number; seed?: number; firstSID?: number; mix?: Record<string, number> }): number
}

export interface SampleBackend {
  url: string
  port: number
  state: BackendState
  log: {
    entries: LoggedRequest[]
    clear(): void
    query(filter?: { since?: number; endpoint?: string; method?: string; preflight?: boolean }): LoggedRequest[]
  }
  faults: { add(rule: FaultRule): FaultRule & { id: number }; clear(): void; list(): Array<FaultRule & { id: number }> }
  close(): Promise<void>
}

export declare function startServer(options?: BackendOptions): Promise<SampleBackend>
export declare function decodeToken(token: string): Row
export declare const DEMO_CREDENTIALS: Readonly<Record<string, { username?: string; password?: string; code?: string; note: string }>>
/** The same as SampleBackend (the name of the first declaration). */
export type RunningBackend = SampleBackend

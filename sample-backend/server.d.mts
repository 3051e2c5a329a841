// Types of the module API, for TypeScript callers (browser tests, benchmarks).
export interface BackendOptions {
  port?: number
  host?: string
  seed?: 'demo' | 'test' | 'empty'
  stateFile?: string
  state?: BackendState
  control?: boolean
  bucket?: string
  updateDir?: string
  verbose?: boolean
}

export declare class BackendState {
  data: Record<string, any>
  static fromSeed(name: 'demo' | 'test' | 'empty'): BackendState
  static fromFile(file: string, seedName: 'demo' | 'test' | 'empty'): BackendState
  replace(data: Record<string, unknown>): void
  saveTo(file: string): void
}

export interface RunningBackend {
  url: string
  port: number
  state: BackendState
  log: { entries: Array<Record<string, unknown>>; clear(): void }
  faults: { add(rule: Record<string, unknown>): { id: number }; clear(): void }
  close(): Promise<void>
}

export declare function startServer(options?: BackendOptions): Promise<RunningBackend>
export declare function decodeToken(token: string): Record<string, any>
export declare const DEMO_CREDENTIALS: Readonly<Record<string, { username?: string; password?: string; code?: string; note: string }>>

// The sample back end is plain JavaScript beside this package; this is the part of its
// in-process interface the tests use.
declare module '*/sample-backend/server.mjs' {
  export interface LoggedRequest {
    seq: number
    method: string
    endpoint: string
    query: Record<string, string>
    body: Record<string, unknown>
  }
  export interface SampleBackend {
    url: string
    port: number
    // The back end's world, read and changed in place by the tests.
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    state: any
    log: { query(filter?: { since?: number; endpoint?: string; method?: string }): LoggedRequest[] }
    faults: { add(rule: Record<string, unknown>): unknown; clear(): void }
    close(): Promise<void>
  }
  export function startServer(options?: Record<string, unknown>): Promise<SampleBackend>
}

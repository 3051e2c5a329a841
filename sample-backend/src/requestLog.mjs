// Every request the server saw (but those of the control API), for tests to read.
const LIMIT = 100_000

export class RequestLog {
  constructor() {
    this.entries = []
    this.seq = 0
  }

  add(entry) {
    const e = { seq: ++this.seq, at: new Date().toISOString(), ...entry }
    this.entries.push(e)
    if (this.entries.length > LIMIT) this.entries.splice(0, this.entries.length - LIMIT)
    return e
  }

  clear() {
    this.entries = []
  }

  /** Entries after `since`, optionally for one endpoint or method; preflights only when asked. */
  query({ since = 0, endpoint, method, preflight = false } = {}) {
    return this.entries.filter((e) =>
      e.seq > Number(since) &&
      (preflight || e.method !== 'OPTIONS') &&
      (!endpoint || e.endpoint === endpoint) &&
      (!method || e.method === String(method).toUpperCase()))
  }
}

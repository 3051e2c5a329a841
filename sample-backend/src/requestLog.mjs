// Every request the server saw (but those of the control API), for tests to read.
const LIMIT = 100_000

// Passwords never stay in the log in the clear (the log is readable by any local process
// through the control API); tests see that one was sent, not what it was.
const SECRET_KEYS = new Set(['password', 'currentPassword', 'newPassword'])

function redact(value) {
  if (!value || typeof value !== 'object') return value
  if (Array.isArray(value)) return value.map(redact)
  return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, SECRET_KEYS.has(k) && v != null ? '***' : redact(v)]))
}

export class RequestLog {
  constructor() {
    this.entries = []
    this.seq = 0
    // Requests received and not answered yet (a held answer, a slow route): tests aim a
    // kill at one of these.
    this.inFlight = new Set()
  }

  /** Marks a request as received; returns what `end` takes once it is answered or dropped. */
  begin(entry) {
    const flight = { method: entry.method, endpoint: entry.endpoint }
    this.inFlight.add(flight)
    return flight
  }

  end(flight) {
    this.inFlight.delete(flight)
  }

  add(entry) {
    const e = { seq: ++this.seq, at: new Date().toISOString(), ...entry, body: redact(entry.body), query: redact(entry.query) }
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

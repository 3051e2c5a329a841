// Fault injection for tests: rules per endpoint, consumed in the order they were added.
//   kind "refuse"      answer HTTP 200 with body.status "error" (nothing is recorded)
//   kind "error"       answer HTTP `status` (500) with an envelope whose body is `text`;
//                      with raw: true, the plain text alone
//   kind "drop"        close the connection without an answer (nothing is recorded)
//   kind "dropAnswer"  handle the request (an upload is recorded), then close the
//                      connection without sending the answer: the answer lost on the way
//   kind "cutAnswer"   handle the request (an upload is recorded), send the answer's head
//                      and half its body, then close the connection: the answer broken off
//                      on the way. Unlike a connection closed before any answer, which a
//                      browser may send again by itself, this reaches the page as a failure
//   kind "holdAnswer"  handle the request (an upload is recorded), then hold the answer
//                      until the control call faults/release lets it go (or the client
//                      goes away): the point a test chooses to stop the till at
//   kind "delay"       wait `ms`, then answer normally
//   kind "wrongEcho"   answer normally (the record is kept) but with another uniqueID
//                      (`echo`, or the sent one with "9" appended)
//   kind "missingEcho" answer normally (the record is kept) without uniqueID
//   kind "missingBalance" answer normally (the record is kept) without body.data.balance
// Every rule may also carry `delayMs` (wait first), `times` (how many requests it
// catches, 1 by default; `always: true` for every one), `skip` (let that many matching
// requests pass first), `method` and `match` (members the query or JSON body must equal).
export const FAULT_KINDS = ['refuse', 'error', 'drop', 'dropAnswer', 'cutAnswer', 'holdAnswer', 'delay', 'wrongEcho', 'missingEcho', 'missingBalance']

export function normaliseEndpoint(path) {
  return String(path ?? '').replace(/^\/+/, '').replace(/^apix\//, '').replace(/\?.*$/, '')
}

export class FaultTable {
  constructor() {
    this.rules = []
    this.nextId = 1
    /** Answers held by "holdAnswer", each with what lets it go. */
    this.held = []
  }

  /** Resolves once the held answer may go (released, or the table cleared) or `gone` resolves. */
  async hold(entry, gone) {
    let held
    const released = new Promise((release) => {
      held = { entry, release }
      this.held.push(held)
    })
    await Promise.race([released, gone])
    this.held = this.held.filter((h) => h !== held)
  }

  /** Lets every held answer go; returns how many there were. */
  release() {
    const held = this.held
    this.held = []
    for (const h of held) h.release()
    return held.length
  }

  add(asked) {
    if (!FAULT_KINDS.includes(asked?.kind)) throw new Error(`fault kind must be one of ${FAULT_KINDS.join(', ')}`)
    if (asked.path == null) throw new Error('fault path is required')
    const rule = {
      id: this.nextId++,
      path: normaliseEndpoint(asked.path),
      method: asked.method ? String(asked.method).toUpperCase() : null,
      kind: asked.kind,
      remaining: asked.always ? null : Math.max(1, Number(asked.times ?? 1) | 0),
      skip: Math.max(0, Number(asked.skip ?? 0) | 0),
      match: asked.match && typeof asked.match === 'object' ? asked.match : null,
      status: Number(asked.status ?? 500),
      text: asked.text ?? 'Internal Server Error',
      raw: !!asked.raw,
      ms: Number(asked.ms ?? 0),
      delayMs: Number(asked.delayMs ?? 0),
      echo: asked.echo,
      hits: 0,
    }
    this.rules.push(rule)
    return rule
  }

  clear() {
    this.rules = []
    this.release()
  }

  list() {
    return this.rules.map((r) => ({ ...r }))
  }

  /** The rule that catches this request, consuming one of its uses; null when none does. */
  take({ endpoint, method, query, body }) {
    for (const rule of this.rules) {
      if (rule.remaining === 0) continue
      if (rule.path !== '*' && rule.path !== endpoint) continue
      if (rule.method && rule.method !== method) continue
      if (rule.match && !matches(rule.match, query, body)) continue
      if (rule.skip > 0) {
        rule.skip--
        continue
      }
      if (rule.remaining !== null) rule.remaining--
      rule.hits++
      return rule
    }
    return null
  }
}

function matches(match, query, body) {
  return Object.entries(match).every(([k, v]) => {
    const got = query?.[k] ?? (body && typeof body === 'object' ? body[k] : undefined)
    return got !== undefined && String(got) === String(v)
  })
}

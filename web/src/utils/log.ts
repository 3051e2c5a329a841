// The page's one way to the console, at the bottom layer so that every layer can log.
// A console line carries a label and plain values only: an axios error holds its request
// with the body (passwords on the login calls, customers and their balances, uploaded
// sales), so an error, or any other object, is written as its message, status and code.

interface ErrorLike {
  response?: { status?: number }
  message?: unknown
  code?: unknown
}

/** What a console line may carry besides its label. */
export type LogDetail = string | number | boolean | null | undefined

/** The error's own message (a text rejection is its own message); "" when it has none. */
export function errorMessage(error: unknown): string {
  if (typeof error === 'string') return error
  const message = (error as ErrorLike | null)?.message
  return typeof message === 'string' ? message : ''
}

/** What a console line may carry of an error: its message, status and code. */
export function describeError(error: unknown): string {
  const e = error as ErrorLike | null
  const parts: string[] = []
  const message = errorMessage(error)
  if (message) parts.push(message)
  if (e?.response?.status !== undefined) parts.push(`status ${e.response.status}`)
  if (typeof e?.code === 'string') parts.push(`code ${e.code}`)
  return parts.join(', ') || 'unknown error'
}

// The types keep objects out; a value typed loosely on its way here is scrubbed all the same.
function plain(details: readonly unknown[]): LogDetail[] {
  return details.map((d) => (d === null || (typeof d !== 'object' && typeof d !== 'function') ? (d as LogDetail) : describeError(d)))
}

// The error is optional by count, not by value: a label alone stays a one-argument line.
function withError(label: string, error: [unknown?]): [string] | [string, string] {
  return error.length ? [label, describeError(error[0])] : [label]
}

/** A failure: console.error with the error scrubbed to its description. */
export function logError(label: string, ...error: [error?: unknown]): void {
  console.error(...withError(label, error))
}

/** Something gone wrong that the page works around: console.warn, the error scrubbed. */
export function logWarning(label: string, ...error: [error?: unknown]): void {
  console.warn(...withError(label, error))
}

/** A step worth seeing in the console: console.log with plain values. */
export function logInfo(label: string, ...details: LogDetail[]): void {
  console.log(label, ...plain(details))
}

/** A trace for whoever debugs the page: console.debug with plain values. */
export function logDebug(label: string, ...details: LogDetail[]): void {
  console.debug(label, ...plain(details))
}

// What dialogs and console lines may carry of an error. An axios error holds its request
// with the body (passwords on the login calls, uploaded sales, users), so an error is
// never logged whole: logError writes its message, status and code only.

interface ErrorLike {
  response?: { status?: number; data?: unknown }
  message?: unknown
  code?: unknown
}

/** The error's own message (a text rejection is its own message); "" when it has none. */
export function errorMessage(error: unknown): string {
  if (typeof error === 'string') return error
  const message = (error as ErrorLike | null)?.message
  return typeof message === 'string' ? message : ''
}

/** The error answer's `body` as sent (the back end's words for a refusal, when text). */
export function answerBody(error: unknown): unknown {
  const data = (error as ErrorLike | null)?.response?.data as { body?: unknown } | undefined
  return data && typeof data === 'object' ? data.body : undefined
}

/** The answer's `body` when it is text, trimmed; "" otherwise. */
export function answerBodyText(error: unknown): string {
  const body = answerBody(error)
  return typeof body === 'string' ? body.trim() : ''
}

/** What a dialog shows for a failure: the answer's body text, else the message, else the fallback. */
export function errorText(error: unknown, fallback = 'An error occurred'): string {
  return answerBodyText(error) || errorMessage(error) || fallback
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

/** The console line of a failure, the error scrubbed to its description. */
export function logError(label: string, error: unknown): void {
  console.error(label, describeError(error))
}

/** A connection that never produced an answer. */
export function isNetworkError(error: unknown): boolean {
  const e = error as ErrorLike | null
  return e?.code === 'ERR_NETWORK' || errorMessage(error) === 'Network Error'
}

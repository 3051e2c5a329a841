// What console lines and dialogs may carry of an error. An axios error holds the request
// with its body (uploaded sales, users), so errors are never logged whole.

interface ErrorLike {
  response?: { status?: number; data?: unknown }
  message?: unknown
  code?: unknown
}

function message(error: unknown): string {
  if (typeof error === 'string') return error
  const m = (error as ErrorLike | null)?.message
  return typeof m === 'string' ? m : ''
}

/** The answer's `body` when it is text (the back end's words for a refusal). */
export function answerBody(error: unknown): unknown {
  const data = (error as ErrorLike | null)?.response?.data as { body?: unknown } | undefined
  return data && typeof data === 'object' ? data.body : undefined
}

/** Message, HTTP status and code of an error, for a console line. */
export function describeError(error: unknown): string {
  const e = error as ErrorLike | null
  const parts: string[] = []
  const m = message(error)
  if (m) parts.push(m)
  if (e?.response?.status !== undefined) parts.push(`status ${e.response.status}`)
  if (typeof e?.code === 'string') parts.push(`code ${e.code}`)
  return parts.join(', ') || 'unknown error'
}

/** The text a dialog shows for a failed call: the answer's body text, else the message. */
export function errorText(error: unknown, fallback = 'An error occurred'): string {
  const body = answerBody(error)
  if (typeof body === 'string' && body.trim() !== '') return body
  return message(error) || fallback
}

/** A connection that never produced an answer. */
export function isNetworkError(error: unknown): boolean {
  const e = error as ErrorLike | null
  return e?.code === 'ERR_NETWORK' || message(error) === 'Network Error'
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms))
}

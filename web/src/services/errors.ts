// What dialogs show of an error. An axios error holds its request with the body
// (passwords on the login calls, uploaded sales, users), so an error is never logged
// whole; logging lives in utils/log.ts, the one way to the console for every layer.
import { errorMessage } from '@/utils/log'

interface ErrorLike {
  response?: { status?: number; data?: unknown }
  message?: unknown
  code?: unknown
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

/** A connection that never produced an answer. */
export function isNetworkError(error: unknown): boolean {
  const e = error as ErrorLike | null
  return e?.code === 'ERR_NETWORK' || errorMessage(error) === 'Network Error'
}

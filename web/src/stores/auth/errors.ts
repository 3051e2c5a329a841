// Error texts for dialogs and safe console lines. An axios error carries the request
// (its body holds passwords on the login calls), so errors are never logged whole.

interface AnswerLike {
  response?: { status?: number; data?: unknown }
  message?: unknown
  code?: unknown
}

/** The text of the error answer's `body`, when the back end sent one. */
export function answerBodyText(error: unknown): string {
  const data = (error as AnswerLike | null)?.response?.data as { body?: unknown } | undefined
  const body = data && typeof data === 'object' ? data.body : undefined
  return typeof body === 'string' ? body.trim() : ''
}

export function errorMessage(error: unknown): string {
  if (typeof error === 'string') return error
  const message = (error as AnswerLike | null)?.message
  return typeof message === 'string' ? message : ''
}

/** The answer's body text, else (when allowed) the error's message, else the fallback. */
export function dialogText(error: unknown, fallback: string, withMessage = true): string {
  return answerBodyText(error) || (withMessage ? errorMessage(error) : '') || fallback
}

/** What a console line may carry of an error: its message, status and code. */
export function describeError(error: unknown): string {
  const e = error as AnswerLike | null
  const parts: string[] = []
  const message = errorMessage(error)
  if (message) parts.push(message)
  if (e?.response?.status !== undefined) parts.push(`status ${e.response.status}`)
  if (typeof e?.code === 'string') parts.push(`code ${e.code}`)
  return parts.join(', ') || 'unknown error'
}

export function logError(label: string, error: unknown): void {
  console.error(label, describeError(error))
}

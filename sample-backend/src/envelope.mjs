// The answer envelope of every /apix/ call: { code, message, body }.
import { STATUS_CODES } from 'node:http'

export class HttpError extends Error {
  constructor(status, text) {
    super(text)
    this.status = status
  }
}

/** A successful answer; `fields` become members of `body` beside status "success". */
export function ok(fields = {}, message = 'Successful') {
  return { status: 200, json: { code: 200, message, body: { status: 'success', ...fields } } }
}

/** An answer with an HTTP status outside 200-299: `body` is the text a till shows. */
export function fail(status, text) {
  return { status, json: { code: status, message: STATUS_CODES[status] ?? 'Error', body: String(text) } }
}

/** A request the back end understood and declined: HTTP 200, body.status "error". */
export function declined(text, code = 400) {
  return { status: 200, json: { code, message: String(text), body: { status: 'error', message: String(text) } } }
}

export function required(source, ...names) {
  for (const name of names) {
    const v = source?.[name]
    if (v === undefined || v === null || String(v).trim() === '') throw new HttpError(400, `${name} is required`)
  }
}

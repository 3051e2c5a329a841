// Tokens in JSON Web Token form (HS256). The till only decodes the payload; the
// signature is real so that the form is the one a production back end sends.
import { createHmac, randomBytes } from 'node:crypto'

const b64url = (value) => Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)).toString('base64url')

export function createTokenSigner(secret = randomBytes(32)) {
  return {
    sign(claims, ttlSeconds = 12 * 3600) {
      const now = Math.floor(Date.now() / 1000)
      const head = b64url({ alg: 'HS256', typ: 'JWT' })
      const body = b64url({ ...claims, iat: now, exp: now + ttlSeconds })
      const sig = createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url')
      return `${head}.${body}.${sig}`
    },
  }
}

/** The payload of a token, as the page reads it. */
export function decodeToken(token) {
  const part = String(token).split('.')[1]
  return JSON.parse(Buffer.from(part, 'base64url').toString('utf8'))
}

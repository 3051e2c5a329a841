// The claims the page reads from the back end's login, set-up-code and till tokens.
// The token is only decoded, never verified, stored, sent back or logged.
import { jwtDecode } from 'jwt-decode'
import type { StoreRecord, TillRecord } from '../../records'
import type { UserRecord } from './types'

export interface LoginTokenClaims {
  tillsD?: TillRecord[]
  storeD?: StoreRecord
  usersD?: UserRecord[]
  userD?: UserRecord
  username?: string
  tillD?: TillRecord
}

/** The claims of the `token` in an answer's body; throws when it is missing or unreadable. */
export function decodeAnswerToken(answer: unknown): LoginTokenClaims {
  const body = (answer as { body?: { token?: unknown } } | null)?.body
  const token = body && typeof body === 'object' ? body.token : undefined
  if (typeof token !== 'string' || token === '') throw new Error('No token in the answer')
  let claims: LoginTokenClaims
  try {
    claims = jwtDecode<LoginTokenClaims>(token)
  } catch {
    // The decoder's message may quote the token's text; keep it out of dialogs and logs.
    throw new Error('Unreadable token')
  }
  if (!claims || typeof claims !== 'object') throw new Error('Unreadable token')
  return claims
}

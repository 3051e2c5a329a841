// User names as keys of the users cache, and how a typed name finds its user.
import type { UserRecord } from './types'

/** The users cache's entry of the logged-in user. */
export const CURRENT_USER_KEY = 'currentUser'

export function sameUsername(a: unknown, b: unknown): boolean {
  return typeof a === 'string' && a === b
}

/**
 * The user whom a typed name logs in: the exact name, else the one user whose name
 * differs only in letter case or surrounding blanks (the back end accepts such a name).
 */
export function findByUsername(users: UserRecord[], typed: string): UserRecord | null {
  const exact = users.find((u) => sameUsername(u.username, typed))
  if (exact) return exact
  const wanted = String(typed ?? '').trim().toLowerCase()
  const loose = users.filter((u) => typeof u.username === 'string' && u.username.toLowerCase() === wanted)
  return loose.length === 1 ? (loose[0] as UserRecord) : null
}

/** Whether a user name can be a key of the users cache ("currentUser" is taken). */
export function cacheableUsername(username: unknown): username is string {
  return typeof username === 'string' && username !== '' && username !== CURRENT_USER_KEY
}

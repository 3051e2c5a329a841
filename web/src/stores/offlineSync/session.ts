// What the offline data is handed by its callers: who is at the till (the store and the
// user, with the login's till and users reloads) and how a run reports its progress. The
// offline data never imports the login; the store's face passes the session in.
import type { LocalTillEntry, RecordId, StoreRecord } from '@/records/till'
import type { UserRecord } from '@/stores/auth/types'

/** "syncNow": the user asked for it; "periodic": every other run. */
export type SyncMode = 'syncNow' | 'periodic' | (string & {})

/** Progress of a synchronisation step: a text, how much is done, of how much. */
export type SyncProgress = (text: string, done: number, total: number) => void

/** Progress of a full reload: products done, of how many. */
export type ReloadProgress = (done: number, total: number) => void

export interface SyncCounts {
  invoices: number
  balance: number
  deletedCarts: number
  till: 0 | 1
}

export interface SyncCallbacks {
  onProgress?: SyncProgress
  onSyncCounts?: (counts: SyncCounts) => void
}

/** The logged-in side of the till, read when needed (a user may log out meanwhile). */
export interface TillSession {
  readonly activeStoreD: StoreRecord | null
  readonly userD: UserRecord | null
  getTillDataFromLocalForage(): Promise<LocalTillEntry | null>
  loadUsers(): Promise<boolean>
  refreshTillData(tillID: RecordId): Promise<boolean | undefined>
  logout(): Promise<void>
}

/** The store's or the user's id, or the error that says which is missing. */
export function requireId(id: RecordId | null | undefined, missing: 'Store Data Not Found' | 'User Data Not Found'): RecordId {
  if (id === undefined || id === null || id === '') throw new Error(missing)
  return id
}

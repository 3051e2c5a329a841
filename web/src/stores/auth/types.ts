// The user record as the back end sends it and the users cache keeps it, and the store
// choice of the login answer for accounts that reach several stores.

type Role = 'cashier' | 'sales-rep' | 'store-admin' | string

export interface UserRecord {
  id: number | string
  username: string
  name?: string
  title?: string
  gender?: string
  roles?: Role[]
  /** bcrypt hash as the back end keeps it; never logged. */
  password?: string
  dp?: string
  DPVer?: string
  /** Added by the cache: the cached picture's file name, or null. */
  imagePath?: string | null
  /** Added by the cache: the same value as imagePath; the screens read this one. */
  localDp?: string | null
  /** Added by the cache: ISO 8601 time at which the record was cached. */
  lastUpdated?: string
  [field: string]: unknown
}

export interface StoreChoice {
  id: number | string
  name: string
  branch_name?: string | null
  address?: string | null
}

/** A store as the picker shows it. */
export interface StoreCard {
  id: number | string
  name: string
  branch?: string | null
  address?: string | null
}

export type RequestType = 'preToken' | 'postToken'

export interface OnlineLoginResult {
  success: boolean
  needsStoreSelection?: boolean
}

export type PrintSettingsSyncResult =
  | { success: true }
  | { success: false; offline: true }
  | { success: false; error: string }

// Who is logged in on this till, which store and till the device belongs to, the
// account's tills and the users who may unlock the till (with their cached password
// hashes, so that unlocking works without the network).
//
// Console lines never carry a password, a hash or a decoded token: errors are logged
// through describeError (message, status, code), because an axios error carries the
// request body.
import { defineStore } from 'pinia'
import { api, buildApiUrl } from '@/services/api'
import { firstKey, openTilloraStore, printSettingsStore, tillStore, tillsStore, usersStore } from '@/services/db'
import { invokeCommand } from '@/services/hostBridge'
import { requestRelaunch } from '@/services/appRelaunch'
import { ImageManager } from '@/services/imageManager'
import { clearProductSearchDb } from '@/services/productSearchDb'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import type { LocalTillEntry, RecordId, StoreRecord, TillRecord } from '@/records/till'
import type { PrintSettingsRecord } from '@/records/printSettings'
import { mergeTillPrintSettings, parseTillPrintSettings } from '@/records/printSettings'
import { swalSelectStore, type StoreCard } from './auth/dialogs'
import { errorAlert, hideLoading, plainAlert, showLoading } from '@/services/dialogs'
import { answerBodyText, describeError, errorMessage, errorText, logError } from '@/services/errors'
import { decodeAnswerToken, type LoginTokenClaims } from './auth/tokens'
import { hasUserPicture, storeLogoAddress, userPictureAddress } from './auth/pictures'
import { toStorable } from '@/records/storable'
import {
  dropPendingPrintSettings,
  keepPendingPrintSettings,
  readPendingPrintSettings,
  type PendingPrintSettings,
} from './auth/pendingPrintSettings'
import type {
  OnlineLoginResult,
  PrintSettingsSyncResult,
  RequestType,
  StoreChoice,
  UserRecord,
} from './auth/types'

export type { UserRecord } from './auth/types'

const CURRENT_USER_KEY = 'currentUser'
const TILLS_KEY = 'tills'
const PRINT_SETTINGS_KEY = 'printSettings'

interface AuthState {
  tills: TillRecord[] | null
  tillD: TillRecord | null
  activeStoreD: StoreRecord | null
  userD: UserRecord | null
  usersD: UserRecord[]
}

function isMissing(value: unknown): boolean {
  return value === null || value === undefined || value === ''
}

function sameUsername(a: unknown, b: unknown): boolean {
  return typeof a === 'string' && a === b
}

/**
 * The user whom a typed name logs in: the exact name, else the one user whose name
 * differs only in letter case or surrounding blanks (the back end accepts such a name).
 */
function findByUsername(users: UserRecord[], typed: string): UserRecord | null {
  const exact = users.find((u) => sameUsername(u.username, typed))
  if (exact) return exact
  const wanted = String(typed ?? '').trim().toLowerCase()
  const loose = users.filter((u) => typeof u.username === 'string' && u.username.toLowerCase() === wanted)
  return loose.length === 1 ? (loose[0] as UserRecord) : null
}

/** Whether a user name can be a key of the users cache ("currentUser" is taken). */
function cacheableUsername(username: unknown): username is string {
  return typeof username === 'string' && username !== '' && username !== CURRENT_USER_KEY
}

function firstText(...values: unknown[]): string {
  for (const v of values) {
    if (v !== null && v !== undefined && String(v) !== '') return String(v)
  }
  return ''
}

/** The back end's reason for a refused online login (empty when it gave none), by result. */
const refusalReasons = new WeakMap<OnlineLoginResult, string>()

function isOnline(): boolean {
  return useOnlineStatusStore().online
}

/** Caches a store's logo (when it has one) into its imagePath and localDp. */
async function cacheStoreLogo(store: StoreRecord): Promise<void> {
  if (!store.LogoVer) return
  try {
    const address = await ImageManager().getStoreLogo(storeLogoAddress(String(store.LogoVer)))
    store.imagePath = address
    store.localDp = address
  } catch (error) {
    logError('Failed to save store logo:', error)
  }
}

export const useAuthStore = defineStore('auth', {
  state: (): AuthState => ({
    tills: null,
    tillD: null,
    activeStoreD: null,
    userD: null,
    usersD: [],
  }),

  getters: {
    getTills: (state): TillRecord[] | null => state.tills,
    getTillD: (state): TillRecord | null => state.tillD,
    getStoreD: (state): StoreRecord | null => state.activeStoreD,
    isAuthenticated: (state): boolean => state.userD !== null && state.userD !== undefined,
    getUser: (state): UserRecord | null => state.userD,
  },

  actions: {
    // ---------------------------------------------------------------- logins

    async login(
      username: string,
      password: string,
      requestType: RequestType,
    ): Promise<OnlineLoginResult | boolean | undefined> {
      try {
        if (requestType === 'preToken' && isOnline()) {
          return await this.onlineLogin(username, password, requestType)
        }
        if (requestType === 'postToken') return await this.offlineLogin(username, password)
        return undefined
      } catch (error) {
        logError('Login failed:', error)
        return false
      }
    },

    async codeLogin(code: string, requestType: RequestType): Promise<boolean | undefined> {
      try {
        if (requestType === 'preToken' && isOnline()) {
          return await this.onlineLoginWithCode(code, requestType)
        }
        if (requestType === 'postToken') {
          this.swalError('error', 'Code login requires an internet connection. Please go online and try again.')
          return false
        }
        return undefined
      } catch (error) {
        logError('Login failed:', error)
        return false
      }
    },

    async onlineLogin(
      username: string,
      password: string,
      requestType: RequestType,
      selectedStore: number | null = null,
    ): Promise<OnlineLoginResult> {
      const refused = (reason: string): OnlineLoginResult => {
        this.swalError('error', reason || 'Login failed')
        const result: OnlineLoginResult = { success: false }
        refusalReasons.set(result, reason)
        return result
      }
      const failed = (error: unknown): OnlineLoginResult => {
        logError('Login failed:', error)
        return refused(answerBodyText(error))
      }

      let answer: { code?: unknown; body?: unknown } | undefined
      try {
        const body: Record<string, unknown> = { username, password, requestType }
        if (selectedStore !== null && selectedStore !== undefined) body.selectedStore = selectedStore
        answer = (await api.post(buildApiUrl('external/login'), body)).data
      } catch (error) {
        return failed(error)
      }

      const stores = (answer?.body as { stores?: unknown } | undefined)?.stores
      if (Array.isArray(stores) && stores.length > 0) {
        await this.showStoreSelectionDialog(stores as StoreChoice[], username, password, requestType)
        return { success: false, needsStoreSelection: true }
      }

      if (answer?.code !== 200) {
        return refused(typeof answer?.body === 'string' ? answer.body.trim() : '')
      }

      try {
        const claims = decodeAnswerToken(answer)
        await this.applyLoginClaims(claims, 'From Online login')
        // An account whose user name is not among the store's users has nobody to log
        // in: that is a failed login, not a success that leaves the screen unchanged.
        const user = findByUsername(this.usersD, username)
        if (user === null) throw new Error('The user is not among the store users')
        this.userD = user
        await this.setAuthData(user)
        return { success: true }
      } catch (error) {
        return failed(error)
      }
    },

    /** Tills, store and users of a login or code token, in this order. */
    async applyLoginClaims(claims: LoginTokenClaims, storeLogLabel: string): Promise<void> {
      const tills = await this.processTillsWithLogos(claims.tillsD as TillRecord[])
      this.tills = tills
      await tillsStore.setItem(TILLS_KEY, toStorable(tills))

      const store = claims.storeD ?? null
      if (store) await cacheStoreLogo(store)
      this.activeStoreD = store
      console.log(storeLogLabel, store ? { id: store.id, name: store.name } : null)

      this.usersD = await this.updateUsers(claims.usersD as UserRecord[])
    },

    async showStoreSelectionDialog(
      stores: StoreChoice[],
      username: string,
      password: string,
      requestType: RequestType,
    ): Promise<false | undefined> {
      const cards: StoreCard[] = stores.map((s) => ({
        id: s.id,
        name: s.name,
        branch: s.branch_name,
        address: s.address,
      }))
      const chosen = await this.swalSelectStore(cards)
      if (chosen === null) {
        this.swalError('error', 'No store selected')
        return false
      }
      this.showLoading('Processing...')
      let result: OnlineLoginResult
      try {
        result = await this.onlineLogin(username, password, requestType, chosen)
      } finally {
        this.hideLoading()
      }
      // A refusal of the chosen store (suspended access, say) is told in the back end's
      // own words, as every other login failure is.
      if (result.success) this.swalSuccess('Success', 'Login successful!')
      else if (!result.needsStoreSelection) {
        this.swalError('Error', refusalReasons.get(result) || 'Login failed. Please try again.')
      }
      return undefined
    },

    swalSelectStore(stores: StoreCard[]): Promise<number | null> {
      return swalSelectStore(stores)
    },

    async onlineLoginWithCode(code: string, requestType: RequestType): Promise<boolean> {
      try {
        const answer = (await api.post(buildApiUrl('external/login_with_code'), { code, requestType })).data
        const claims = decodeAnswerToken(answer)
        console.log('Code decodedToken')
        await this.applyLoginClaims(claims, 'From Online login')

        let user: UserRecord | null
        if (claims.userD) {
          const claimed = claims.userD
          user = this.usersD.find((u) => sameUsername(u.username, claimed.username)) ?? claimed
        } else {
          user =
            this.usersD.find((u) => sameUsername(u.username, claims.username)) ?? this.usersD[0] ?? null
        }
        this.userD = user
        await this.setAuthData(user)
        return true
      } catch (error) {
        logError('Login failed:', error)
        this.swalError('error', answerBodyText(error) || 'Login failed')
        return false
      }
    },

    async offlineLogin(username: string, password: string): Promise<boolean> {
      try {
        if (!cacheableUsername(username)) return false
        const record = await usersStore.getItem<UserRecord>(username)
        if (!record || !record.password) return false
        const match = await invokeCommand('bcrypt_compare', {
          password: String(password),
          hash: String(record.password),
        })
        if (match !== true) return false
        await this.setAuthData(record)
        return true
      } catch (error) {
        console.error('Error during offline login:', describeError(error))
        return false
      }
    },

    async setAuthData(user: UserRecord | null): Promise<void> {
      this.userD = user
      if (user === null || user === undefined) await usersStore.removeItem(CURRENT_USER_KEY)
      else await usersStore.setItem(CURRENT_USER_KEY, toStorable(user))
    },

    // ---------------------------------------------------------------- users cache

    async processTillsWithLogos(tills: TillRecord[]): Promise<TillRecord[]> {
      if (!Array.isArray(tills) || tills.length === 0) throw new Error('Invalid or empty tills data')
      const images = ImageManager()
      return Promise.all(
        tills.map(async (till): Promise<TillRecord> => {
          try {
            const address = till.LogoVer ? await images.getStoreLogo(storeLogoAddress(String(till.LogoVer))) : null
            return { ...toStorable(till), imagePath: address, localDp: address }
          } catch (error) {
            console.error(`Failed to process logo for till ${till?.id}:`, describeError(error))
            return { ...toStorable(till), imagePath: null, localDp: null }
          }
        }),
      )
    },

    async updateUsers(users: UserRecord[]): Promise<UserRecord[]> {
      if (!Array.isArray(users) || users.length === 0) throw new Error('Invalid or empty users data')
      const images = ImageManager()
      return Promise.all(
        users.map(async (user): Promise<UserRecord> => {
          try {
            // A record without a usable key would land under "undefined" or replace the
            // logged-in user's entry.
            if (!cacheableUsername(user?.username)) throw new Error('The user has no usable user name')
            const picture = hasUserPicture(user) ? await images.saveImage(userPictureAddress(user)) : null
            const record: UserRecord = {
              ...toStorable(user),
              imagePath: picture,
              localDp: picture,
              lastUpdated: new Date().toISOString(),
            }
            await usersStore.setItem(record.username, record)
            return record
          } catch (error) {
            console.error(`Error updating user ${user?.username}:`, describeError(error))
            return { ...toStorable(user), imagePath: null, localDp: null, lastUpdated: new Date().toISOString() }
          }
        }),
      )
    },

    /** Every cached user record (the "currentUser" entry left out), in key order. */
    async cachedUsers(): Promise<UserRecord[]> {
      const keys = (await usersStore.keys()).filter((k) => k !== CURRENT_USER_KEY).sort()
      const records = await Promise.all(keys.map((k) => usersStore.getItem<UserRecord>(k)))
      return records.filter((r): r is UserRecord => r !== null && r !== undefined)
    },

    async getAllUsersExceptCurrent(): Promise<UserRecord[]> {
      try {
        const current = await usersStore.getItem<UserRecord>(CURRENT_USER_KEY)
        const users = (await this.cachedUsers()).filter(
          (u) => !current || !sameUsername(u.username, current.username),
        )
        this.usersD = users
        return users
      } catch (error) {
        console.error('Error getting users:', describeError(error))
        return []
      }
    },

    async loadUsers(): Promise<boolean> {
      try {
        console.log('Loading users...')
        await this.getAllUsersExceptCurrent()
        const storeID = this.activeStoreD?.id
        if (isMissing(storeID)) throw new Error('Store Data Not Found')

        const answer = (
          await api.get(buildApiUrl('external/load-users'), { params: { storeID, request: 'external' } })
        ).data
        const data = answer?.body?.data
        const kept = (Array.isArray(data) ? (data as UserRecord[]) : []).filter(
          (u) => Array.isArray(u?.roles) && (u.roles.includes('cashier') || u.roles.includes('sales-rep')),
        )
        console.log(
          'Cashier Users:',
          kept.map((u) => u.username),
        )

        const fresh = await this.updateUsers(kept)
        this.usersD = fresh

        // Every cached record the back end no longer lists goes, the logged-in user's own
        // entry included: otherwise a removed user could still unlock the till offline.
        const cached = await this.cachedUsers()
        const stale = cached.filter((c) => !fresh.some((f) => sameUsername(f.username, c.username)))
        if (stale.length > 0) await this.removeStaleUsers(stale)

        const current = await usersStore.getItem<UserRecord>(CURRENT_USER_KEY)
        if (current) {
          const match = fresh.find((f) => sameUsername(f.username, current.username))
          if (match) {
            const replacement: UserRecord = { ...toStorable(match) }
            if (current.localDp) replacement.localDp = current.localDp
            await usersStore.setItem(CURRENT_USER_KEY, replacement)
          } else {
            await usersStore.removeItem(CURRENT_USER_KEY)
            console.log('Current user no longer exists in system')
            await this.logout()
            return false
          }
        }
        return true
      } catch (error) {
        console.error('Error loading users:', describeError(error))
        return false
      }
    },

    async removeStaleUsers(users: UserRecord[]): Promise<void> {
      await Promise.allSettled(
        users.map(async (user) => {
          try {
            await usersStore.removeItem(user.username)
            console.log(`Successfully removed user: ${user.username}`)
          } catch (error) {
            console.error(`Failed to remove user ${user.username}: ${errorMessage(error)}`)
          }
        }),
      )
    },

    async updatePassword({
      currentPassword,
      newPassword,
    }: {
      currentPassword: string
      newPassword: string
    }): Promise<string | false> {
      // No logged-in user, or a check that fails, rejects the call: nothing is sent then.
      const current = await usersStore.getItem<UserRecord>(CURRENT_USER_KEY)
      if (!current) throw new Error('No logged-in user')
      const match = await invokeCommand('bcrypt_compare', {
        password: String(currentPassword),
        hash: String(current.password),
      })
      if (match !== true) {
        console.log('password not matched')
        return 'Current password is incorrect'
      }
      console.log('password matched')
      try {
        const answer = (
          await api.post(buildApiUrl('staff/password-reset'), {
            password: newPassword,
            staffID: current.id,
            storeID: this.activeStoreD?.id,
            // The back end checks it again: the device's check alone guards nothing.
            currentPassword,
          })
        ).data
        // The new hash goes into the cache at once: the users refresh below may fail
        // (offline right after the change), and the lock screen must then take the new
        // password and refuse the old one.
        if (answer?.message === 'Successful') await this.cacheNewPassword(current.username, newPassword)
        await this.loadUsers()
        return answer?.message
      } catch (error) {
        console.error('Error updating password:', describeError(error))
        return false
      }
    },

    /** Puts the hash of a password the back end has accepted into the user's cached records. */
    async cacheNewPassword(username: string, newPassword: string): Promise<void> {
      try {
        const hash = await invokeCommand('bcrypt_hash', { password: String(newPassword) })
        if (typeof hash !== 'string' || hash === '') throw new Error('The host gave no hash')
        if (cacheableUsername(username)) {
          const record = await usersStore.getItem<UserRecord>(username)
          if (record) await usersStore.setItem(username, { ...record, password: hash })
        }
        const stored = await usersStore.getItem<UserRecord>(CURRENT_USER_KEY)
        if (stored && sameUsername(stored.username, username)) {
          await usersStore.setItem(CURRENT_USER_KEY, { ...stored, password: hash })
        }
        if (this.userD && sameUsername(this.userD.username, username)) this.userD.password = hash
      } catch (error) {
        console.error('Error caching the new password:', describeError(error))
      }
    },

    async logout(): Promise<void> {
      this.userD = null
      await usersStore.removeItem(CURRENT_USER_KEY)
      // The lock screen offers the cached users at once, also after a restart that
      // restored a logged-in user without reading the cache.
      await this.getAllUsersExceptCurrent()
    },

    async getUserFromLocalForage(): Promise<UserRecord | null> {
      return (await usersStore.getItem<UserRecord>(CURRENT_USER_KEY)) ?? null
    },

    async initializeAuth(): Promise<UserRecord | null> {
      try {
        const user = await this.getUserFromLocalForage()
        if (user) {
          this.userD = user
          return user
        }
        const users = await this.getAllUsersExceptCurrent()
        if (users.length > 0) this.usersD = users
        return null
      } catch (error) {
        console.error('Error initializing user:', describeError(error))
        this.swalError('error', 'Failed to initialize user')
        return null
      }
    },

    // ---------------------------------------------------------------- device till

    /**
     * Assigns the till to this device and saves it with its store: the saved till, or null
     * after a failure (already shown). The steps that follow are flows/afterRegistration.ts.
     */
    async fetchTillData(tillID: RecordId): Promise<TillRecord | null> {
      try {
        const userID = this.userD?.id
        if (isMissing(tillID) || isMissing(userID)) {
          this.swalError('error', 'User-ID OR Till-ID Not Found')
          return null
        }

        if (!this.activeStoreD) {
          try {
            const answer = (await api.post(buildApiUrl('external/load-till'), { tillID, userID })).data
            const claims = decodeAnswerToken(answer)
            if (claims.storeD) {
              await cacheStoreLogo(claims.storeD)
              this.activeStoreD = claims.storeD
            }
          } catch (error) {
            logError('Failed to restore store data before assign:', error)
          }
          // Without a store the till cannot be saved on the device: stop before the back
          // end assigns it, or the till would be taken with no till on this device.
          if (!this.activeStoreD) throw new Error('Store Data Not Found')
        }

        const answer = (await api.post(buildApiUrl('external/assign-till'), { tillID, userID })).data
        const assigned = answer?.body?.tillD
        if (!assigned || typeof assigned !== 'object') throw new Error('The back end sent no till')
        const till: TillRecord = { ...(assigned as TillRecord) }
        if (isMissing(till.id)) till.id = tillID

        if (till.LogoVer) {
          let file: string | null = null
          try {
            file = await ImageManager().saveImage(storeLogoAddress(String(till.LogoVer)))
            if (file === null) console.error('Failed to save store logo:', 'the logo could not be cached')
          } catch (error) {
            logError('Failed to save store logo:', error)
          }
          till.imagePath = file
          till.localDp = file
        } else {
          till.imagePath = null
          till.localDp = null
        }

        await this.saveOrUpdateTill(till)
        return till
      } catch (error) {
        logError('Error fetching or saving till data:', error)
        this.swalError('error', errorText(error, 'An error occurred'))
        return null
      }
    },

    /**
     * Reloads the till and store. Resolves true when they were saved, false after a
     * failure (already shown), nothing when skipped because nobody is logged in.
     */
    async refreshTillData(tillID: RecordId): Promise<boolean | undefined> {
      const userID = this.userD?.id
      if (isMissing(tillID) || isMissing(userID)) {
        console.log('User-ID OR Till-ID Not Found')
        return undefined
      }
      try {
        const answer = (await api.post(buildApiUrl('external/load-till'), { tillID, userID })).data
        const claims = decodeAnswerToken(answer)
        if (!claims.tillD || typeof claims.tillD !== 'object') throw new Error('The till token carries no till')
        const till: TillRecord = { ...claims.tillD }
        if (isMissing(till.id)) till.id = tillID
        const store = claims.storeD ?? null
        if (store) {
          await cacheStoreLogo(store)
          this.activeStoreD = store
        }
        // A token without a store keeps the store the device already has.
        await this.saveOrUpdateTill(till)
        await this.applyOnlinePrintSettings(till)
        return true
      } catch (error) {
        logError('Error fetching or saving till data:', error)
        this.swalError('error', errorText(error, 'An error occurred'))
        return false
      }
    },

    async saveOrUpdateTill(till: TillRecord): Promise<TillRecord> {
      if (!till || isMissing(till.id)) throw new Error('Till data must have an id property')
      if (!this.activeStoreD) throw new Error('Store Data Not Found')
      const record = toStorable(till)
      const entry: LocalTillEntry = {
        id: record.id,
        tillD: record,
        storeD: JSON.stringify(toStorable(this.activeStoreD)),
      }
      await tillStore.setItem(String(record.id), entry)
      this.tillD = till
      return this.tillD as TillRecord
    },

    async getTillDataFromLocalForage(): Promise<LocalTillEntry | null> {
      const key = await firstKey(tillStore)
      if (key === null) return null
      return (await tillStore.getItem<LocalTillEntry>(key)) ?? null
    },

    async initializeTill(): Promise<LocalTillEntry | null> {
      try {
        const entry = await this.getTillDataFromLocalForage()
        if (!entry) return null
        const store = JSON.parse(entry.storeD) as StoreRecord
        if (!store || typeof store !== 'object') throw new Error('The saved store is not a record')
        this.activeStoreD = store
        this.tillD = entry.tillD
        return entry
      } catch (error) {
        console.error('Error initializing till:', describeError(error))
        this.swalError('error', 'Failed to initialize till')
        return null
      }
    },

    async initializeTills(): Promise<void> {
      try {
        const tills = await tillsStore.getItem<TillRecord[]>(TILLS_KEY)
        if (Array.isArray(tills)) this.tills = tills
      } catch (error) {
        console.error('Failed to initialize store:', describeError(error))
      }
    },

    async refreshTillsList(): Promise<boolean> {
      if (!isOnline()) {
        this.swalError('error', 'No Internet Connection. Please go online to refresh tills.')
        return false
      }
      const userID = this.userD?.id
      if (isMissing(userID)) {
        this.swalError('error', 'User not found. Please log in again.')
        return false
      }
      if (!Array.isArray(this.tills) || this.tills.length === 0) {
        this.swalError('error', 'No tills found to refresh. Please go back to login.')
        return false
      }
      try {
        const previous = toStorable(this.tills)
        let firstStore: StoreRecord | null = null
        const refreshed = await Promise.all(
          previous.map(async (old): Promise<TillRecord> => {
            try {
              const answer = (await api.post(buildApiUrl('external/load-till'), { tillID: old.id, userID })).data
              const claims = decodeAnswerToken(answer)
              if (claims.storeD && firstStore === null) firstStore = claims.storeD
              if (!claims.tillD) return old
              const next: TillRecord = { ...old, ...claims.tillD }
              if (claims.tillD.assigned === null || claims.tillD.assigned === undefined) next.assigned = old.assigned
              return next
            } catch (error) {
              console.error(`Failed to refresh till ${old.id}:`, describeError(error))
              return old
            }
          }),
        )
        const store = firstStore as StoreRecord | null
        if (store && !this.activeStoreD) {
          await cacheStoreLogo(store)
          this.activeStoreD = store
        }
        this.tills = refreshed
        await tillsStore.setItem(TILLS_KEY, toStorable(refreshed))
        return true
      } catch (error) {
        logError('Failed to refresh tills:', error)
        this.swalError('error', errorText(error, 'Failed to refresh tills'))
        return false
      }
    },

    // ---------------------------------------------------------------- print settings

    async applyOnlinePrintSettings(till: TillRecord | null | undefined): Promise<PrintSettingsRecord | undefined> {
      try {
        if (!till) return undefined
        let online: Record<string, unknown> | null = parseTillPrintSettings(till.printSettings)
        if (online === null) return undefined

        // Settings changed on this till that the back end has not received yet win over
        // the back end's copy: send them first, and merge them in place of that copy.
        const pending = await readPendingPrintSettings()
        if (pending) {
          const outcome = await this.sendPendingPrintSettings(pending, till)
          if (outcome === 'kept') {
            console.log('Print settings from the back end skipped: local changes are waiting to be sent')
            return undefined
          }
          if (outcome === 'sent') online = { ...pending.settings }
        }

        const saved = (await printSettingsStore.getItem<Partial<PrintSettingsRecord>>(PRINT_SETTINGS_KEY)) ?? {}
        const merged = mergeTillPrintSettings(saved, online)
        await printSettingsStore.setItem(PRINT_SETTINGS_KEY, toStorable(merged))
        console.log('Print settings updated from online till record:', merged)
        return merged
      } catch (error) {
        console.error('Error applying online print settings:', describeError(error))
        return undefined
      }
    },

    /** Sends settings kept while offline: 'sent', 'kept' (still waiting) or 'dropped'. */
    async sendPendingPrintSettings(
      pending: PendingPrintSettings,
      till: TillRecord,
    ): Promise<'sent' | 'kept' | 'dropped'> {
      if (String(pending.tillID) !== String(till.id)) {
        console.log('Dropped print settings kept for another till')
        await dropPendingPrintSettings()
        return 'dropped'
      }
      const storeID = this.activeStoreD?.id
      if (!isOnline() || isMissing(storeID)) return 'kept'
      const result = await this.postPrintSettings(till.id, storeID as RecordId, pending.settings)
      if (result.success) return 'sent'
      return (await readPendingPrintSettings()) ? 'kept' : 'dropped'
    },

    async saveOnlinePrintSettings(settings: PrintSettingsRecord): Promise<PrintSettingsSyncResult> {
      let tillID: RecordId | undefined = this.tillD?.id
      if (isMissing(tillID)) {
        try {
          tillID = (await this.getTillDataFromLocalForage())?.id
        } catch (error) {
          console.error('Cannot read the device till:', describeError(error))
        }
      }
      if (!isOnline()) {
        console.log('Offline: skipping online print-settings sync.')
        if (!isMissing(tillID)) await keepPendingPrintSettings(tillID as RecordId, settings)
        return { success: false, offline: true }
      }
      const storeID = this.activeStoreD?.id
      if (isMissing(tillID) || isMissing(storeID)) {
        console.log('Cannot sync print settings: missing tillID or storeID')
        return { success: false, error: 'missing ids' }
      }
      return this.postPrintSettings(tillID as RecordId, storeID as RecordId, settings)
    },

    async postPrintSettings(
      tillID: RecordId,
      storeID: RecordId,
      settings: PrintSettingsRecord,
    ): Promise<PrintSettingsSyncResult> {
      try {
        const body: Record<string, unknown> = { tillID }
        const userID = this.userD?.id
        if (!isMissing(userID)) body.userID = userID
        body.storeID = storeID
        body.printSettings = toStorable(settings)
        const answer = (await api.post(buildApiUrl('external/update-till-printSettings'), body)).data
        const inner = (answer?.body ?? {}) as { status?: unknown; message?: unknown }
        const accepted =
          answer?.status === 200 || inner?.status === 'Successful' || answer?.message === 'Successful'
        // An answered request settles the kept copy either way: a refused one would be
        // refused again.
        await dropPendingPrintSettings()
        if (!accepted) {
          return { success: false, error: firstText(inner?.status, inner?.message, answer?.message) || 'Server rejected update' }
        }
        if (this.tillD) {
          this.tillD.printSettings = JSON.stringify(toStorable(settings))
          await this.saveOrUpdateTill(this.tillD)
        }
        return { success: true }
      } catch (error) {
        console.error('Error saving online print settings:', describeError(error))
        const answered = (error as { response?: unknown } | null)?.response !== undefined
        if (!answered) {
          try {
            await keepPendingPrintSettings(tillID, settings)
          } catch (keepError) {
            console.error('Cannot keep the print settings for later:', describeError(keepError))
          }
        }
        return { success: false, error: errorMessage(error) }
      }
    },

    // ---------------------------------------------------------------- reset

    async clearAllData(tillID: RecordId | null | undefined): Promise<true | undefined> {
      if (isMissing(tillID)) {
        this.swalError('error', 'Till ID is required')
        return undefined
      }
      if (!isOnline()) {
        this.swalError('error', 'No Internet Connection')
        return undefined
      }
      try {
        const answer = (await api.post(buildApiUrl('external/unassign-till'), { tillID })).data
        if (answer?.message !== 'Successful') {
          this.swalError('error', 'Failed to unassign till')
          return undefined
        }
        // Fresh handles, as the relaunched page will open them. The upload queues are
        // not touched: records not yet uploaded stay queued.
        await openTilloraStore('till').clear()
        console.log('Till store cleared successfully.')
        await openTilloraStore('users').clear()
        console.log('Users store cleared successfully.')
        await openTilloraStore('tills').clear()
        console.log('Tills store cleared successfully.')
        await openTilloraStore('products').clear()
        console.log('productsDB store cleared successfully.')
        // The search table would otherwise still find the previous store's products.
        await clearProductSearchDb()
        console.log('productSearchDB cleared successfully.')

        this.$patch({ tills: null, tillD: null, activeStoreD: null, userD: null, usersD: [] })
        requestRelaunch().catch((error) => console.error('Relaunch failed:', describeError(error)))
        return true
      } catch (error) {
        logError('Failed to clear data:', error)
        this.swalError('error', errorText(error, 'An error occurred'))
        throw error
      }
    },

    // ---------------------------------------------------------------- dialogs

    swalError(title: string, text: string): void {
      void errorAlert(title, text)
    },
    swalSuccess(title: string, text: string): void {
      void plainAlert('success', title, text, { timer: 2000 })
    },
    showLoading(title: string): void {
      showLoading(title)
    },
    hideLoading(): void {
      hideLoading()
    },
  },
})

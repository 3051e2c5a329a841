// The logins: online with a password (through the store picker when the account reaches
// several stores), online with a set-up code, and offline against the cached hashes; the
// restore of the logged-in user at start and the password change.
//
// Console lines never carry a password, a hash or a decoded token: errors are logged
// through describeError (message, status, code), because an axios error carries the
// request body.
import { defineStore } from 'pinia'
import { shallowRef } from 'vue'
import { api, buildApiUrl } from '@/services/api'
import { usersStore } from '@/services/db'
import { hideLoading, showLoading } from '@/services/dialogs'
import { invokeCommand } from '@/services/hostBridge'
import { answerBodyText } from '@/services/errors'
import type { TillRecord } from '@/records/till'
import { swalError, swalSuccess } from './alerts'
import { useCurrentUserStore } from './currentUser'
import { isOnline } from './guards'
import { cacheStoreLogo } from './pictures'
import { useTillRegistrationStore } from './tillRegistration'
import { decodeAnswerToken, type LoginTokenClaims } from './tokens'
import type { OnlineLoginResult, RequestType, StoreCard, StoreChoice, UserRecord } from './types'
import { useUsersCacheStore } from './usersCache'
import { cacheableUsername, CURRENT_USER_KEY, findByUsername, sameUsername } from './userNames'
import { logError, logInfo } from '@/utils/log'

/** The back end's reason for a refused online login (empty when it gave none), by result. */
const refusalReasons = new WeakMap<OnlineLoginResult, string>()

/**
 * A login's question for one of the account's stores, open until the store picker
 * (components/StorePicker.vue) answers it: with the chosen id as an integer, or null.
 */
export interface StoreQuestion {
  readonly cards: StoreCard[]
  answer(id: number | null): void
  fail(error: unknown): void
}

export const useLoginStore = defineStore('login', () => {
  const user = useCurrentUserStore()
  const registration = useTillRegistrationStore()
  const users = useUsersCacheStore()
  const storeQuestion = shallowRef<StoreQuestion | null>(null)

  /** Asks the store picker for one of `cards`: the chosen id, or null. */
  function swalSelectStore(cards: StoreCard[]): Promise<number | null> {
    return new Promise((resolve, reject) => {
      const question: StoreQuestion = {
        cards,
        answer(id) {
          if (storeQuestion.value === question) storeQuestion.value = null
          resolve(id)
        },
        fail(error) {
          if (storeQuestion.value === question) storeQuestion.value = null
          reject(error)
        },
      }
      storeQuestion.value = question
    })
  }

  async function login(
    username: string,
    password: string,
    requestType: RequestType,
  ): Promise<OnlineLoginResult | boolean | undefined> {
    try {
      if (requestType === 'preToken' && isOnline()) {
        return await onlineLogin(username, password, requestType)
      }
      if (requestType === 'postToken') return await offlineLogin(username, password)
      return undefined
    } catch (error) {
      logError('Login failed:', error)
      return false
    }
  }

  async function codeLogin(code: string, requestType: RequestType): Promise<boolean | undefined> {
    try {
      if (requestType === 'preToken' && isOnline()) {
        return await onlineLoginWithCode(code, requestType)
      }
      if (requestType === 'postToken') {
        swalError('error', 'Code login requires an internet connection. Please go online and try again.')
        return false
      }
      return undefined
    } catch (error) {
      logError('Login failed:', error)
      return false
    }
  }

  async function onlineLogin(
    username: string,
    password: string,
    requestType: RequestType,
    selectedStore: number | null = null,
  ): Promise<OnlineLoginResult> {
    const refused = (reason: string): OnlineLoginResult => {
      swalError('error', reason || 'Login failed')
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
      await showStoreSelectionDialog(stores as StoreChoice[], username, password, requestType)
      return { success: false, needsStoreSelection: true }
    }

    if (answer?.code !== 200) {
      return refused(typeof answer?.body === 'string' ? answer.body.trim() : '')
    }

    try {
      const claims = decodeAnswerToken(answer)
      await applyLoginClaims(claims, 'From Online login')
      // An account whose user name is not among the store's users has nobody to log
      // in: that is a failed login, not a success that leaves the screen unchanged.
      const found = findByUsername(users.usersD, username)
      if (found === null) throw new Error('The user is not among the store users')
      user.userD = found
      await user.setAuthData(found)
      return { success: true }
    } catch (error) {
      return failed(error)
    }
  }

  /** Tills, store and users of a login or code token, in this order. */
  async function applyLoginClaims(claims: LoginTokenClaims, storeLogLabel: string): Promise<void> {
    await registration.keepLoginTills(claims.tillsD as TillRecord[])

    const store = claims.storeD ?? null
    if (store) await cacheStoreLogo(store)
    registration.activeStoreD = store
    logInfo(storeLogLabel, store?.id ?? null)

    users.usersD = await users.updateUsers(claims.usersD as UserRecord[])
  }

  async function showStoreSelectionDialog(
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
    const chosen = await swalSelectStore(cards)
    if (chosen === null) {
      swalError('error', 'No store selected')
      return false
    }
    showLoading('Processing...')
    let result: OnlineLoginResult
    try {
      result = await onlineLogin(username, password, requestType, chosen)
    } finally {
      hideLoading()
    }
    // A refusal of the chosen store (suspended access, say) is told in the back end's
    // own words, as every other login failure is.
    if (result.success) swalSuccess('Success', 'Login successful!')
    else if (!result.needsStoreSelection) {
      swalError('Error', refusalReasons.get(result) || 'Login failed. Please try again.')
    }
    return undefined
  }

  async function onlineLoginWithCode(code: string, requestType: RequestType): Promise<boolean> {
    try {
      const answer = (await api.post(buildApiUrl('external/login_with_code'), { code, requestType })).data
      const claims = decodeAnswerToken(answer)
      logInfo('Code decodedToken')
      await applyLoginClaims(claims, 'From Online login')

      let found: UserRecord | null
      if (claims.userD) {
        const claimed = claims.userD
        found = users.usersD.find((u) => sameUsername(u.username, claimed.username)) ?? claimed
      } else {
        found = users.usersD.find((u) => sameUsername(u.username, claims.username)) ?? users.usersD[0] ?? null
      }
      user.userD = found
      await user.setAuthData(found)
      return true
    } catch (error) {
      logError('Login failed:', error)
      swalError('error', answerBodyText(error) || 'Login failed')
      return false
    }
  }

  async function offlineLogin(username: string, password: string): Promise<boolean> {
    try {
      if (!cacheableUsername(username)) return false
      const record = await usersStore.getItem<UserRecord>(username)
      if (!record || !record.password) return false
      const match = await invokeCommand('bcrypt_compare', {
        password: String(password),
        hash: String(record.password),
      })
      if (match !== true) return false
      await user.setAuthData(record)
      return true
    } catch (error) {
      logError('Error during offline login:', error)
      return false
    }
  }

  async function initializeAuth(): Promise<UserRecord | null> {
    try {
      const restored = await user.getUserFromLocalForage()
      if (restored) {
        user.userD = restored
        return restored
      }
      const cached = await users.getAllUsersExceptCurrent()
      if (cached.length > 0) users.usersD = cached
      return null
    } catch (error) {
      logError('Error initializing user:', error)
      swalError('error', 'Failed to initialize user')
      return null
    }
  }

  async function updatePassword({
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
      logInfo('password not matched')
      return 'Current password is incorrect'
    }
    logInfo('password matched')
    try {
      const answer = (
        await api.post(buildApiUrl('staff/password-reset'), {
          password: newPassword,
          staffID: current.id,
          storeID: registration.activeStoreD?.id,
          // The back end checks it again: the device's check alone guards nothing.
          currentPassword,
        })
      ).data
      // The new hash goes into the cache at once: the users refresh below may fail
      // (offline right after the change), and the lock screen must then take the new
      // password and refuse the old one.
      if (answer?.message === 'Successful') await cacheNewPassword(current.username, newPassword)
      await users.loadUsers()
      return answer?.message
    } catch (error) {
      logError('Error updating password:', error)
      return false
    }
  }

  /** Puts the hash of a password the back end has accepted into the user's cached records. */
  async function cacheNewPassword(username: string, newPassword: string): Promise<void> {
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
      if (user.userD && sameUsername(user.userD.username, username)) user.userD.password = hash
    } catch (error) {
      logError('Error caching the new password:', error)
    }
  }

  return { storeQuestion, login, codeLogin, onlineLogin, initializeAuth, updatePassword }
})

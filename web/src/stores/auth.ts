// Who is logged in on this till, which store and till the device belongs to, the
// account's tills and the users who may unlock the till. The work is in ./auth/, one store
// per concern (from the bottom: the current user, the till's registration, the users
// cache and the print-settings sync, the logins); this store is their face, holding their
// state under the names callers use and handing each call to the part that does it.
import { defineStore, storeToRefs } from 'pinia'
import { computed } from 'vue'
import type { LocalTillEntry, RecordId, StoreRecord, TillRecord } from '@/records/till'
import type { PrintSettingsRecord } from '@/records/printSettings'
import { swalError } from './auth/alerts'
import { resetApp } from './auth/appReset'
import { useCurrentUserStore } from './auth/currentUser'
import { useLoginStore } from './auth/login'
import { usePrintSettingsSyncStore } from './auth/printSettingsSync'
import { useTillRegistrationStore } from './auth/tillRegistration'
import type { OnlineLoginResult, PrintSettingsSyncResult, RequestType, UserRecord } from './auth/types'
import { useUsersCacheStore } from './auth/usersCache'

export type { UserRecord } from './auth/types'

export const useAuthStore = defineStore('auth', () => {
  const user = useCurrentUserStore()
  const registration = useTillRegistrationStore()
  const users = useUsersCacheStore()
  const printSync = usePrintSettingsSyncStore()
  const logins = useLoginStore()

  const { userD } = storeToRefs(user)
  const { tills, tillD, activeStoreD } = storeToRefs(registration)
  const { usersD } = storeToRefs(users)

  const getTills = computed((): TillRecord[] | null => tills.value)
  const getTillD = computed((): TillRecord | null => tillD.value)
  const getStoreD = computed((): StoreRecord | null => activeStoreD.value)
  const isAuthenticated = computed((): boolean => userD.value !== null && userD.value !== undefined)
  const getUser = computed((): UserRecord | null => userD.value)

  // ---- logins and the user
  const login = (username: string, password: string, requestType: RequestType): Promise<OnlineLoginResult | boolean | undefined> =>
    logins.login(username, password, requestType)
  const codeLogin = (code: string, requestType: RequestType): Promise<boolean | undefined> => logins.codeLogin(code, requestType)
  const onlineLogin = (username: string, password: string, requestType: RequestType, selectedStore: number | null = null): Promise<OnlineLoginResult> =>
    logins.onlineLogin(username, password, requestType, selectedStore)
  const initializeAuth = (): Promise<UserRecord | null> => logins.initializeAuth()
  const updatePassword = (change: { currentPassword: string; newPassword: string }): Promise<string | false> => logins.updatePassword(change)
  const setAuthData = (record: UserRecord | null): Promise<void> => user.setAuthData(record)

  // ---- the users cache
  const updateUsers = (list: UserRecord[]): Promise<UserRecord[]> => users.updateUsers(list)
  const loadUsers = (): Promise<boolean> => users.loadUsers()
  const logout = (): Promise<void> => users.logout()

  // ---- the till's registration
  const fetchTillData = (tillID: RecordId): Promise<TillRecord | null> => registration.fetchTillData(tillID)
  const saveOrUpdateTill = (till: TillRecord): Promise<TillRecord> => registration.saveOrUpdateTill(till)
  const getTillDataFromLocalForage = (): Promise<LocalTillEntry | null> => registration.getTillDataFromLocalForage()
  const initializeTill = (): Promise<LocalTillEntry | null> => registration.initializeTill()
  const initializeTills = (): Promise<void> => registration.initializeTills()
  const refreshTillsList = (): Promise<boolean> => registration.refreshTillsList()
  const clearAllData = (tillID: RecordId | null | undefined): Promise<true | undefined> => resetApp(tillID)

  /**
   * Reloads the till and store, then merges the till's print settings. Resolves true when
   * they were saved, false after a failure (already shown), nothing when skipped because
   * nobody is logged in.
   */
  async function refreshTillData(tillID: RecordId): Promise<boolean | undefined> {
    const till = await registration.reloadTill(tillID)
    if (!till) return till === undefined ? undefined : false
    await printSync.applyOnlinePrintSettings(till)
    return true
  }

  // ---- print settings
  const applyOnlinePrintSettings = (till: TillRecord | null | undefined): Promise<PrintSettingsRecord | undefined> =>
    printSync.applyOnlinePrintSettings(till)
  const saveOnlinePrintSettings = (settings: PrintSettingsRecord): Promise<PrintSettingsSyncResult> => printSync.saveOnlinePrintSettings(settings)

  return {
    tills,
    tillD,
    activeStoreD,
    userD,
    usersD,
    getTills,
    getTillD,
    getStoreD,
    isAuthenticated,
    getUser,
    login,
    codeLogin,
    onlineLogin,
    initializeAuth,
    updatePassword,
    setAuthData,
    updateUsers,
    loadUsers,
    logout,
    fetchTillData,
    refreshTillData,
    saveOrUpdateTill,
    getTillDataFromLocalForage,
    initializeTill,
    initializeTills,
    refreshTillsList,
    clearAllData,
    applyOnlinePrintSettings,
    saveOnlinePrintSettings,
    swalError,
  }
})

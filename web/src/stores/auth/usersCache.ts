// The users who may unlock the till, cached with their password hashes and pictures so
// that unlocking works without the network. Logging out lives here too: it ends at the
// list of cached users, and a users refresh that no longer finds the logged-in user logs
// them out.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { api, buildApiUrl } from '@/services/api'
import { usersStore } from '@/services/db'
import { ImageManager } from '@/services/imageManager'
import { toStorable } from '@/records/storable'
import { useCurrentUserStore } from './currentUser'
import { isMissing } from './guards'
import { hasUserPicture, userPictureAddress } from './pictures'
import { useTillRegistrationStore } from './tillRegistration'
import type { UserRecord } from './types'
import { cacheableUsername, CURRENT_USER_KEY, sameUsername } from './userNames'
import { errorMessage, logError, logInfo } from '@/utils/log'

export const useUsersCacheStore = defineStore('usersCache', () => {
  const usersD = ref<UserRecord[]>([])
  const user = useCurrentUserStore()
  const registration = useTillRegistrationStore()

  async function updateUsers(users: UserRecord[]): Promise<UserRecord[]> {
    if (!Array.isArray(users) || users.length === 0) throw new Error('Invalid or empty users data')
    const images = ImageManager()
    return Promise.all(
      users.map(async (one): Promise<UserRecord> => {
        try {
          // A record without a usable key would land under "undefined" or replace the
          // logged-in user's entry.
          if (!cacheableUsername(one?.username)) throw new Error('The user has no usable user name')
          const picture = hasUserPicture(one) ? await images.saveImage(userPictureAddress(one)) : null
          const record: UserRecord = {
            ...toStorable(one),
            imagePath: picture,
            localDp: picture,
            lastUpdated: new Date().toISOString(),
          }
          await usersStore.setItem(record.username, record)
          return record
        } catch (error) {
          logError(`Error updating user ${one?.username}:`, error)
          return { ...toStorable(one), imagePath: null, localDp: null, lastUpdated: new Date().toISOString() }
        }
      }),
    )
  }

  /** Every cached user record (the "currentUser" entry left out), in key order. */
  async function cachedUsers(): Promise<UserRecord[]> {
    const keys = (await usersStore.keys()).filter((k) => k !== CURRENT_USER_KEY).sort()
    const records = await Promise.all(keys.map((k) => usersStore.getItem<UserRecord>(k)))
    return records.filter((r): r is UserRecord => r !== null && r !== undefined)
  }

  async function getAllUsersExceptCurrent(): Promise<UserRecord[]> {
    try {
      const current = await usersStore.getItem<UserRecord>(CURRENT_USER_KEY)
      const users = (await cachedUsers()).filter((u) => !current || !sameUsername(u.username, current.username))
      usersD.value = users
      return users
    } catch (error) {
      logError('Error getting users:', error)
      return []
    }
  }

  async function loadUsers(): Promise<boolean> {
    try {
      logInfo('Loading users...')
      await getAllUsersExceptCurrent()
      const storeID = registration.activeStoreD?.id
      if (isMissing(storeID)) throw new Error('Store Data Not Found')

      const answer = (
        await api.get(buildApiUrl('external/load-users'), { params: { storeID, request: 'external' } })
      ).data
      const data = answer?.body?.data
      const kept = (Array.isArray(data) ? (data as UserRecord[]) : []).filter(
        (u) => Array.isArray(u?.roles) && (u.roles.includes('cashier') || u.roles.includes('sales-rep')),
      )
      logInfo('Cashier Users:', kept.length)

      const fresh = await updateUsers(kept)
      usersD.value = fresh

      // Every cached record the back end no longer lists goes, the logged-in user's own
      // entry included: otherwise a removed user could still unlock the till offline.
      const cached = await cachedUsers()
      const stale = cached.filter((c) => !fresh.some((f) => sameUsername(f.username, c.username)))
      if (stale.length > 0) await removeStaleUsers(stale)

      const current = await usersStore.getItem<UserRecord>(CURRENT_USER_KEY)
      if (current) {
        const match = fresh.find((f) => sameUsername(f.username, current.username))
        if (match) {
          const replacement: UserRecord = { ...toStorable(match) }
          if (current.localDp) replacement.localDp = current.localDp
          await usersStore.setItem(CURRENT_USER_KEY, replacement)
        } else {
          await usersStore.removeItem(CURRENT_USER_KEY)
          logInfo('Current user no longer exists in system')
          await logout()
          return false
        }
      }
      return true
    } catch (error) {
      logError('Error loading users:', error)
      return false
    }
  }

  async function removeStaleUsers(users: UserRecord[]): Promise<void> {
    await Promise.allSettled(
      users.map(async (one) => {
        try {
          await usersStore.removeItem(one.username)
          logInfo(`Successfully removed user: ${one.username}`)
        } catch (error) {
          logError(`Failed to remove user ${one.username}: ${errorMessage(error)}`)
        }
      }),
    )
  }

  async function logout(): Promise<void> {
    user.userD = null
    await usersStore.removeItem(CURRENT_USER_KEY)
    // The lock screen offers the cached users at once, also after a restart that
    // restored a logged-in user without reading the cache.
    await getAllUsersExceptCurrent()
  }

  return { usersD, updateUsers, getAllUsersExceptCurrent, loadUsers, logout }
})

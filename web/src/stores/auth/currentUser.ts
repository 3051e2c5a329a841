// The logged-in user and the users cache's entry that restores them after a restart. The
// other parts of the login read the user here, so it sits below all of them.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { usersStore } from '@/services/db'
import { toStorable } from '@/records/storable'
import type { UserRecord } from './types'
import { CURRENT_USER_KEY } from './userNames'

export const useCurrentUserStore = defineStore('currentUser', () => {
  const userD = ref<UserRecord | null>(null)

  async function setAuthData(user: UserRecord | null): Promise<void> {
    userD.value = user
    if (user === null || user === undefined) await usersStore.removeItem(CURRENT_USER_KEY)
    else await usersStore.setItem(CURRENT_USER_KEY, toStorable(user))
  }

  async function getUserFromLocalForage(): Promise<UserRecord | null> {
    return (await usersStore.getItem<UserRecord>(CURRENT_USER_KEY)) ?? null
  }

  return { userD, setAuthData, getUserFromLocalForage }
})

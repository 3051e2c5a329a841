// The till's registration on this device: the account's tills, the device's till with its
// store, and their copies on the device.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { api, buildApiUrl } from '@/services/api'
import { firstKey, tillStore, tillsStore } from '@/services/db'
import { ImageManager } from '@/services/imageManager'
import { errorText } from '@/services/errors'
import type { LocalTillEntry, RecordId, StoreRecord, TillRecord } from '@/records/till'
import { toStorable } from '@/records/storable'
import { swalError } from './alerts'
import { useCurrentUserStore } from './currentUser'
import { isMissing, isOnline } from './guards'
import { cacheStoreLogo, storeLogoAddress } from './pictures'
import { decodeAnswerToken } from './tokens'
import { logError, logInfo } from '@/utils/log'

const TILLS_KEY = 'tills'

export const useTillRegistrationStore = defineStore('tillRegistration', () => {
  const tills = ref<TillRecord[] | null>(null)
  const tillD = ref<TillRecord | null>(null)
  const activeStoreD = ref<StoreRecord | null>(null)
  const user = useCurrentUserStore()

  async function processTillsWithLogos(list: TillRecord[]): Promise<TillRecord[]> {
    if (!Array.isArray(list) || list.length === 0) throw new Error('Invalid or empty tills data')
    const images = ImageManager()
    return Promise.all(
      list.map(async (till): Promise<TillRecord> => {
        try {
          const address = till.LogoVer ? await images.getStoreLogo(storeLogoAddress(String(till.LogoVer))) : null
          return { ...toStorable(till), imagePath: address, localDp: address }
        } catch (error) {
          logError(`Failed to process logo for till ${till?.id}:`, error)
          return { ...toStorable(till), imagePath: null, localDp: null }
        }
      }),
    )
  }

  /** The account's tills of a login, with their logos, kept on the device. */
  async function keepLoginTills(list: TillRecord[]): Promise<void> {
    const withLogos = await processTillsWithLogos(list)
    tills.value = withLogos
    await tillsStore.setItem(TILLS_KEY, toStorable(withLogos))
  }

  /**
   * Assigns the till to this device and saves it with its store: the saved till, or null
   * after a failure (already shown). The steps that follow are flows/afterRegistration.ts.
   */
  async function fetchTillData(tillID: RecordId): Promise<TillRecord | null> {
    try {
      const userID = user.userD?.id
      if (isMissing(tillID) || isMissing(userID)) {
        swalError('error', 'User-ID OR Till-ID Not Found')
        return null
      }

      if (!activeStoreD.value) {
        try {
          const answer = (await api.post(buildApiUrl('external/load-till'), { tillID, userID })).data
          const claims = decodeAnswerToken(answer)
          if (claims.storeD) {
            await cacheStoreLogo(claims.storeD)
            activeStoreD.value = claims.storeD
          }
        } catch (error) {
          logError('Failed to restore store data before assign:', error)
        }
        // Without a store the till cannot be saved on the device: stop before the back
        // end assigns it, or the till would be taken with no till on this device.
        if (!activeStoreD.value) throw new Error('Store Data Not Found')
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
          if (file === null) logError('Failed to save store logo:', 'the logo could not be cached')
        } catch (error) {
          logError('Failed to save store logo:', error)
        }
        till.imagePath = file
        till.localDp = file
      } else {
        till.imagePath = null
        till.localDp = null
      }

      return await savedTill(till)
    } catch (error) {
      return failedTill(error)
    }
  }

  /**
   * Reloads the till and store and saves them: the saved till, null after a failure
   * (already shown), nothing when skipped because nobody is logged in.
   */
  async function reloadTill(tillID: RecordId): Promise<TillRecord | null | undefined> {
    const userID = user.userD?.id
    if (isMissing(tillID) || isMissing(userID)) {
      logInfo('User-ID OR Till-ID Not Found')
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
        activeStoreD.value = store
      }
      // A token without a store keeps the store the device already has.
      return await savedTill(till)
    } catch (error) {
      return failedTill(error)
    }
  }

  async function savedTill(till: TillRecord): Promise<TillRecord> {
    await saveOrUpdateTill(till)
    return till
  }

  // A till that could not be fetched or saved: logged, shown, and no till.
  function failedTill(error: unknown): null {
    logError('Error fetching or saving till data:', error)
    swalError('error', errorText(error, 'An error occurred'))
    return null
  }

  async function saveOrUpdateTill(till: TillRecord): Promise<TillRecord> {
    if (!till || isMissing(till.id)) throw new Error('Till data must have an id property')
    if (!activeStoreD.value) throw new Error('Store Data Not Found')
    const record = toStorable(till)
    const entry: LocalTillEntry = {
      id: record.id,
      tillD: record,
      storeD: JSON.stringify(toStorable(activeStoreD.value)),
    }
    await tillStore.setItem(String(record.id), entry)
    tillD.value = till
    return tillD.value as TillRecord
  }

  async function getTillDataFromLocalForage(): Promise<LocalTillEntry | null> {
    const key = await firstKey(tillStore)
    if (key === null) return null
    return (await tillStore.getItem<LocalTillEntry>(key)) ?? null
  }

  async function initializeTill(): Promise<LocalTillEntry | null> {
    try {
      const entry = await getTillDataFromLocalForage()
      if (!entry) return null
      const store = JSON.parse(entry.storeD) as StoreRecord
      if (!store || typeof store !== 'object') throw new Error('The saved store is not a record')
      activeStoreD.value = store
      tillD.value = entry.tillD
      return entry
    } catch (error) {
      logError('Error initializing till:', error)
      swalError('error', 'Failed to initialize till')
      return null
    }
  }

  async function initializeTills(): Promise<void> {
    try {
      const saved = await tillsStore.getItem<TillRecord[]>(TILLS_KEY)
      if (Array.isArray(saved)) tills.value = saved
    } catch (error) {
      logError('Failed to initialize store:', error)
    }
  }

  async function refreshTillsList(): Promise<boolean> {
    if (!isOnline()) {
      swalError('error', 'No Internet Connection. Please go online to refresh tills.')
      return false
    }
    const userID = user.userD?.id
    if (isMissing(userID)) {
      swalError('error', 'User not found. Please log in again.')
      return false
    }
    if (!Array.isArray(tills.value) || tills.value.length === 0) {
      swalError('error', 'No tills found to refresh. Please go back to login.')
      return false
    }
    try {
      const previous = toStorable(tills.value)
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
            logError(`Failed to refresh till ${old.id}:`, error)
            return old
          }
        }),
      )
      const store = firstStore as StoreRecord | null
      if (store && !activeStoreD.value) {
        await cacheStoreLogo(store)
        activeStoreD.value = store
      }
      tills.value = refreshed
      await tillsStore.setItem(TILLS_KEY, toStorable(refreshed))
      return true
    } catch (error) {
      logError('Failed to refresh tills:', error)
      swalError('error', errorText(error, 'Failed to refresh tills'))
      return false
    }
  }

  /** Gives the till back to the back end: true when it answered "Successful". Raises when the request failed. */
  async function unassignTill(tillID: RecordId): Promise<boolean> {
    const answer = (await api.post(buildApiUrl('external/unassign-till'), { tillID })).data
    return answer?.message === 'Successful'
  }

  return {
    tills,
    tillD,
    activeStoreD,
    keepLoginTills,
    fetchTillData,
    reloadTill,
    saveOrUpdateTill,
    getTillDataFromLocalForage,
    initializeTill,
    initializeTills,
    refreshTillsList,
    unassignTill,
  }
})

// "Reset App": the device's till goes back to the back end, the device forgets the till,
// its users and its catalogue, and the program restarts. The upload queues are not
// touched: records not yet uploaded stay queued. It spans the till's registration, the
// current user and the users cache; the auth store's clearAllData hands its calls here.
import type { RecordId } from '@/records/till'
import { requestRelaunch } from '@/services/appRelaunch'
import { openTilloraStore } from '@/services/db'
import { errorText } from '@/services/errors'
import { clearProductSearchDb } from '@/services/productSearchDb'
import { swalError } from './alerts'
import { useCurrentUserStore } from './currentUser'
import { isMissing, isOnline } from './guards'
import { useTillRegistrationStore } from './tillRegistration'
import { useUsersCacheStore } from './usersCache'
import { logError, logInfo } from '@/utils/log'

/** True once the device was cleared and the restart asked for; nothing after a refusal (shown). */
export async function resetApp(tillID: RecordId | null | undefined): Promise<true | undefined> {
  if (isMissing(tillID)) {
    swalError('error', 'Till ID is required')
    return undefined
  }
  if (!isOnline()) {
    swalError('error', 'No Internet Connection')
    return undefined
  }
  try {
    const registration = useTillRegistrationStore()
    if (!(await registration.unassignTill(tillID as RecordId))) {
      swalError('error', 'Failed to unassign till')
      return undefined
    }
    await clearDeviceData()
    registration.$patch({ tills: null, tillD: null, activeStoreD: null })
    useCurrentUserStore().$patch({ userD: null })
    useUsersCacheStore().$patch({ usersD: [] })
    requestRelaunch().catch((error) => logError('Relaunch failed:', error))
    return true
  } catch (error) {
    logError('Failed to clear data:', error)
    swalError('error', errorText(error, 'An error occurred'))
    throw error
  }
}

/** Fresh handles, as the relaunched page will open them. */
async function clearDeviceData(): Promise<void> {
  await openTilloraStore('till').clear()
  logInfo('Till store cleared successfully.')
  await openTilloraStore('users').clear()
  logInfo('Users store cleared successfully.')
  await openTilloraStore('tills').clear()
  logInfo('Tills store cleared successfully.')
  await openTilloraStore('products').clear()
  logInfo('productsDB store cleared successfully.')
  // The search table would otherwise still find the previous store's products.
  await clearProductSearchDb()
  logInfo('productSearchDB cleared successfully.')
}

// "Reset App": the device's till goes back to the back end, the device forgets the till,
// its users and its catalogue, and the program restarts. The upload queues are not
// touched: records not yet uploaded stay queued.
import type { RecordId } from '@/records/till'
import { requestRelaunch } from '@/services/appRelaunch'
import { openTilloraStore } from '@/services/db'
import { errorText } from '@/services/errors'
import { clearProductSearchDb } from '@/services/productSearchDb'
import { useAuthStore } from '@/stores/auth'
import { isMissing, isOnline } from '@/stores/auth/guards'
import { useTillRegistrationStore } from '@/stores/auth/tillRegistration'
import { logError, logInfo } from '@/utils/log'

/** True once the device was cleared and the restart asked for; nothing after a refusal (shown). */
export async function resetApp(tillID: RecordId | null | undefined): Promise<true | undefined> {
  const auth = useAuthStore()
  if (isMissing(tillID)) {
    auth.swalError('error', 'Till ID is required')
    return undefined
  }
  if (!isOnline()) {
    auth.swalError('error', 'No Internet Connection')
    return undefined
  }
  try {
    if (!(await useTillRegistrationStore().unassignTill(tillID as RecordId))) {
      auth.swalError('error', 'Failed to unassign till')
      return undefined
    }
    await clearDeviceData()
    auth.$patch({ tills: null, tillD: null, activeStoreD: null, userD: null, usersD: [] })
    requestRelaunch().catch((error) => logError('Relaunch failed:', error))
    return true
  } catch (error) {
    logError('Failed to clear data:', error)
    auth.swalError('error', errorText(error, 'An error occurred'))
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

// Registering a till chosen on this device: the login assigns and saves it, then the
// steps that follow a registration run; a failure of any of them is shown the same way.
import type { RecordId } from '@/records/till'
import { errorText } from '@/services/errors'
import { useAuthStore } from '@/stores/auth'
import { afterTillRegistered } from './afterRegistration'
import { logError } from '@/utils/log'

export async function registerTill(tillID: RecordId): Promise<void> {
  const auth = useAuthStore()
  const till = await auth.fetchTillData(tillID)
  if (!till) return
  try {
    await afterTillRegistered(till)
  } catch (error) {
    logError('Error fetching or saving till data:', error)
    auth.swalError('error', errorText(error, 'An error occurred'))
  }
}

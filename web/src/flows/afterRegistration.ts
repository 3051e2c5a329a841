// What follows a till's registration on this device, in order. Each step is called here,
// so none of them depends on which areas of the page happened to be loaded first.
import type { TillRecord } from '@/records/till'
import { useAuthStore } from '@/stores/auth'
import { useOfflineSyncStore } from '@/stores/offlineSync'

/** The steps after `till` was registered and saved; the first failure raises. */
export async function afterTillRegistered(till: TillRecord): Promise<void> {
  // The back end's print settings of the till, merged into the device's.
  await useAuthStore().applyOnlinePrintSettings(till)
  // A till registered on this device starts with its store's whole catalogue.
  await useOfflineSyncStore().fetchAllStocksAndSave('reset')
}

// Print settings that could not reach the back end (offline, or the request never got
// an answer). They are kept beside the local settings and sent before the next merge
// from the back end, so the back end's older copy never overwrites them.
import { printSettingsStore } from '@/services/db'
import type { RecordId } from '@/records/till'
import type { PrintSettingsRecord } from '@/records/printSettings'
import { toStorable } from '@/records/storable'

const PENDING_PRINT_SETTINGS_KEY = 'pendingPrintSettings'

export interface PendingPrintSettings {
  tillID: RecordId
  settings: PrintSettingsRecord
  savedAt: string
}

export async function readPendingPrintSettings(): Promise<PendingPrintSettings | null> {
  const pending = await printSettingsStore.getItem<PendingPrintSettings>(PENDING_PRINT_SETTINGS_KEY)
  return pending && typeof pending === 'object' && pending.settings ? pending : null
}

export async function keepPendingPrintSettings(tillID: RecordId, settings: PrintSettingsRecord): Promise<void> {
  await printSettingsStore.setItem<PendingPrintSettings>(PENDING_PRINT_SETTINGS_KEY, {
    tillID,
    settings: toStorable(settings),
    savedAt: new Date().toISOString(),
  })
}

export async function dropPendingPrintSettings(): Promise<void> {
  await printSettingsStore.removeItem(PENDING_PRINT_SETTINGS_KEY)
}

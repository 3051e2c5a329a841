// The till's print settings between the device and the back end: the back end's copy
// merged into the device's, and the device's changes sent, kept while they cannot be.
import { defineStore } from 'pinia'
import { api, buildApiUrl } from '@/services/api'
import { printSettingsStore } from '@/services/db'
import type { RecordId, TillRecord } from '@/records/till'
import type { PrintSettingsRecord } from '@/records/printSettings'
import { mergeTillPrintSettings, parseTillPrintSettings } from '@/records/printSettings'
import { toStorable } from '@/records/storable'
import { useCurrentUserStore } from './currentUser'
import { isMissing, isOnline } from './guards'
import {
  dropPendingPrintSettings,
  keepPendingPrintSettings,
  readPendingPrintSettings,
  type PendingPrintSettings,
} from './pendingPrintSettings'
import { useTillRegistrationStore } from './tillRegistration'
import type { PrintSettingsSyncResult } from './types'
import { errorMessage, logError, logInfo } from '@/utils/log'

const PRINT_SETTINGS_KEY = 'printSettings'

function firstText(...values: unknown[]): string {
  for (const v of values) {
    if (v !== null && v !== undefined && String(v) !== '') return String(v)
  }
  return ''
}

export const usePrintSettingsSyncStore = defineStore('printSettingsSync', () => {
  const user = useCurrentUserStore()
  const registration = useTillRegistrationStore()

  async function applyOnlinePrintSettings(till: TillRecord | null | undefined): Promise<PrintSettingsRecord | undefined> {
    try {
      if (!till) return undefined
      let online: Record<string, unknown> | null = parseTillPrintSettings(till.printSettings)
      if (online === null) return undefined

      // Settings changed on this till that the back end has not received yet win over
      // the back end's copy: send them first, and merge them in place of that copy.
      const pending = await readPendingPrintSettings()
      if (pending) {
        const outcome = await sendPendingPrintSettings(pending, till)
        if (outcome === 'kept') {
          logInfo('Print settings from the back end skipped: local changes are waiting to be sent')
          return undefined
        }
        if (outcome === 'sent') online = { ...pending.settings }
      }

      const saved = (await printSettingsStore.getItem<Partial<PrintSettingsRecord>>(PRINT_SETTINGS_KEY)) ?? {}
      const merged = mergeTillPrintSettings(saved, online)
      await printSettingsStore.setItem(PRINT_SETTINGS_KEY, toStorable(merged))
      logInfo('Print settings updated from online till record:', merged.pageSize)
      return merged
    } catch (error) {
      logError('Error applying online print settings:', error)
      return undefined
    }
  }

  /** Sends settings kept while offline: 'sent', 'kept' (still waiting) or 'dropped'. */
  async function sendPendingPrintSettings(
    pending: PendingPrintSettings,
    till: TillRecord,
  ): Promise<'sent' | 'kept' | 'dropped'> {
    if (String(pending.tillID) !== String(till.id)) {
      logInfo('Dropped print settings kept for another till')
      await dropPendingPrintSettings()
      return 'dropped'
    }
    const storeID = registration.activeStoreD?.id
    if (!isOnline() || isMissing(storeID)) return 'kept'
    const result = await postPrintSettings(till.id, storeID as RecordId, pending.settings)
    if (result.success) return 'sent'
    return (await readPendingPrintSettings()) ? 'kept' : 'dropped'
  }

  async function saveOnlinePrintSettings(settings: PrintSettingsRecord): Promise<PrintSettingsSyncResult> {
    let tillID: RecordId | undefined = registration.tillD?.id
    if (isMissing(tillID)) {
      try {
        tillID = (await registration.getTillDataFromLocalForage())?.id
      } catch (error) {
        logError('Cannot read the device till:', error)
      }
    }
    if (!isOnline()) {
      logInfo('Offline: skipping online print-settings sync.')
      if (!isMissing(tillID)) await keepPendingPrintSettings(tillID as RecordId, settings)
      return { success: false, offline: true }
    }
    const storeID = registration.activeStoreD?.id
    if (isMissing(tillID) || isMissing(storeID)) {
      logInfo('Cannot sync print settings: missing tillID or storeID')
      return { success: false, error: 'missing ids' }
    }
    return postPrintSettings(tillID as RecordId, storeID as RecordId, settings)
  }

  async function postPrintSettings(
    tillID: RecordId,
    storeID: RecordId,
    settings: PrintSettingsRecord,
  ): Promise<PrintSettingsSyncResult> {
    try {
      const body: Record<string, unknown> = { tillID }
      const userID = user.userD?.id
      if (!isMissing(userID)) body.userID = userID
      body.storeID = storeID
      body.printSettings = toStorable(settings)
      const answer = (await api.post(buildApiUrl('external/update-till-printSettings'), body)).data
      const inner = (answer?.body ?? {}) as { status?: unknown; message?: unknown }
      const accepted =
        answer?.status === 200 || inner?.status === 'Successful' || answer?.message === 'Successful'
      // An answered request settles the kept copy either way: a refused one would be
      // refused again.
      await dropPendingPrintSettings()
      if (!accepted) {
        return { success: false, error: firstText(inner?.status, inner?.message, answer?.message) || 'Server rejected update' }
      }
      const till = registration.tillD
      if (till) {
        till.printSettings = JSON.stringify(toStorable(settings))
        await registration.saveOrUpdateTill(till)
      }
      return { success: true }
    } catch (error) {
      logError('Error saving online print settings:', error)
      const answered = (error as { response?: unknown } | null)?.response !== undefined
      if (!answered) {
        try {
          await keepPendingPrintSettings(tillID, settings)
        } catch (keepError) {
          logError('Cannot keep the print settings for later:', keepError)
        }
      }
      return { success: false, error: errorMessage(error) }
    }
  }

  return { applyOnlinePrintSettings, saveOnlinePrintSettings }
})

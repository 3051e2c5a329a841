// The login after the store picker when the back end refuses the chosen store: the
// picker's error dialog tells the back end's reason, as text.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import Swal from 'sweetalert2'
import { api } from '@/services/api'
import { useAuthStore } from '@/stores/auth'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import type { FaultSpec as FaultRule } from '../../../../sample-backend/server.mjs'
import { dialog, freshPage, installHost, openDialog, routeApiTo, sampleBackend, scriptBackend, quietConsole } from './authSupport'

const backend = sampleBackend()

beforeEach(async () => {
  await freshPage()
  installHost()
  useOnlineStatusStore().updateOnlineStatus(true)
  quietConsole()
})

afterEach(() => {
  vi.restoreAllMocks()
  Swal.close()
})

/** Logs the administrator of two stores in and chooses the store with this id in the picker. */
async function chooseStore(id: number): Promise<unknown> {
  const result = useAuthStore().login('admin', 'admin123', 'preToken')
  await dialog((title) => title === 'Select Store')
  document.querySelector<HTMLElement>(`.store-card[data-id="${id}"]`)!.click()
  Swal.clickConfirm()
  return result
}

/**
 * The dialog open once the picker's login has ended. The login awaits the chosen store's
 * answer and shows its outcome before it returns, so what shows then is its last word.
 */
function settledDialog(): { title: string; text: string } | null {
  return openDialog()
}

describe('against the sample back end', () => {
  routeApiTo(backend)
  beforeEach(async () => {
    await api.post(`${backend.url}/__test/reset`, {})
  })

  const refusals: Array<[string, FaultRule, string]> = [
    ['403 with a reason', { path: 'external/login', kind: 'error', status: 403, text: 'Store access suspended', match: { selectedStore: 2 } }, 'Store access suspended'],
    ['a reason holding markup', { path: 'external/login', kind: 'error', status: 403, text: '<img src=x onerror="window.hit=1">Suspended <b>now</b>', match: { selectedStore: 2 } }, '<img src=x onerror="window.hit=1">Suspended <b>now</b>'],
    ['500 without a reason', { path: 'external/login', kind: 'error', status: 500, text: '   ', match: { selectedStore: 2 } }, 'Login failed. Please try again.'],
    ['no answer at all', { path: 'external/login', kind: 'drop', match: { selectedStore: 2 } }, 'Login failed. Please try again.'],
  ]

  it.each(refusals)('a refused chosen store (%s) is told in the picker\'s error dialog', async (_name, fault, text) => {
    backend.faults.add(fault)
    expect(await chooseStore(2)).toEqual({ success: false, needsStoreSelection: true })
    expect(settledDialog()).toEqual({ title: 'Error', text })
    expect(document.querySelector('.swal2-html-container img, .swal2-html-container b')).toBeNull()
    expect(useAuthStore().isAuthenticated).toBe(false)
    const logins = backend.log.entries.filter((e) => e.endpoint === 'external/login')
    expect(logins.map((e) => e.body.selectedStore)).toEqual([undefined, 2])
  })

  it('still says "Login successful!" for a store the back end lets in', async () => {
    expect(await chooseStore(1)).toEqual({ success: false, needsStoreSelection: true })
    expect(settledDialog()).toEqual({ title: 'Success', text: 'Login successful!' })
    expect(useAuthStore().getStoreD?.id).toBe(1)
  })
})

describe('an answer that refuses inside the envelope', () => {
  it('tells the envelope\'s reason too', async () => {
    const stores = [{ id: 1, name: 'North', branch_name: '', address: '' }, { id: 2, name: 'South', branch_name: '', address: '' }]
    const scripted = scriptBackend({
      'POST external/login': (req) =>
        req.body.selectedStore === undefined
          ? { data: { code: 200, message: 'Successful', body: { stores } } }
          : { data: { code: 403, message: 'Forbidden', body: 'Store access suspended until the invoice is paid' } },
    })
    try {
      await chooseStore(2)
      expect(settledDialog()).toEqual({ title: 'Error', text: 'Store access suspended until the invoice is paid' })
    } finally {
      scripted.restore()
    }
  })
})

// The auth store against the real sample back end, over HTTP on loopback: logins with
// the store picker and the set-up code, the offline unlock, the password change, the
// users refresh, registration, the tills refresh, print settings kept while offline and
// the application reset.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import Swal from 'sweetalert2'
import { api } from '@/services/api'
import { offlineInvoicesStore, openTilloraStore, printSettingsStore, tillStore, tillsStore, usersStore } from '@/services/db'
import { readStoredList } from '@/stores/offlineSync/productParts'
import { openProductSearchDb, closeProductSearchDb } from '@/services/productSearchDb'
import { useAuthStore, type UserRecord } from '@/stores/auth'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { afterTillRegistered as reloadAllProducts } from '@/flows/afterRegistration'
import { registerTill } from '@/flows/tillRegistration'
import type { LoggedRequest } from '../../../../sample-backend/server.mjs'
import { dialog, freshPage, installHost, openDialog, routeApiTo, sampleBackend, type TestHost, quietConsole } from './authSupport'

// The real steps after a registration (the catalogue reload), watched.
vi.mock('@/flows/afterRegistration', async (importOriginal) => {
  const real = await importOriginal<typeof import('@/flows/afterRegistration')>()
  return { ...real, afterTillRegistered: vi.fn(real.afterTillRegistered) }
})

const backend = sampleBackend()
routeApiTo(backend)
let host: TestHost

beforeEach(async () => {
  await api.post(`${backend.url}/__test/reset`, {})
  await freshPage()
  host = installHost()
  useOnlineStatusStore().updateOnlineStatus(true)
  vi.mocked(reloadAllProducts).mockClear()
  quietConsole()
})

afterEach(() => {
  vi.restoreAllMocks()
  Swal.close()
})


/** The page's requests the back end saw (preflights left out), for one endpoint or all. */
function requests(endpoint?: string): LoggedRequest[] {
  return (backend.log.entries as unknown as LoggedRequest[]).filter(
    (e) => e.method !== 'OPTIONS' && (endpoint === undefined || e.endpoint === endpoint),
  )
}

type Row = Record<string, any>
const tillRow = (id: number): Row => backend.state.data.tills.find((t: Row) => t.id === id)
const storeRow = (id: number): Row => backend.state.data.stores.find((s: Row) => s.id === id)

async function codeLogin(): Promise<ReturnType<typeof useAuthStore>> {
  const auth = useAuthStore()
  expect(await auth.codeLogin('DEMO-SETUP-1', 'preToken')).toBe(true)
  return auth
}

/** A device registered to till 102 of Tillora Market by the store's administrator. */
async function registered(): Promise<ReturnType<typeof useAuthStore>> {
  const auth = await codeLogin()
  await registerTill(102)
  expect(auth.getTillD?.id).toBe(102)
  return auth
}

function consoleText(): string {
  const calls = [console.log, console.error, console.debug].flatMap((f) => vi.mocked(f).mock.calls)
  return JSON.stringify(calls)
}

describe('logins', () => {
  it('logs an administrator of two stores in through the store picker', async () => {
    const auth = useAuthStore()
    const result = auth.login('admin', 'admin123', 'preToken')
    await dialog((title) => title === 'Select Store')
    expect([...document.querySelectorAll<HTMLElement>('.store-card')].map((c) => c.dataset.id)).toEqual(['1', '2'])
    document.querySelector<HTMLElement>('.store-card[data-id="2"]')!.click()
    Swal.clickConfirm()

    expect(await result).toEqual({ success: false, needsStoreSelection: true })
    expect(requests('external/login').map((r) => r.body.selectedStore)).toEqual([undefined, 2])
    expect(await dialog()).toEqual({ title: 'Success', text: 'Login successful!' })

    expect(auth.isAuthenticated).toBe(true)
    expect(auth.getUser?.username).toBe('admin')
    expect(auth.getStoreD).toMatchObject({ id: 2, name: 'Tillora Wholesale', localDp: expect.stringMatching(/^asset:\/\//) })
    expect(auth.getTills?.map((t) => t.code)).toEqual(['TW-001', 'TW-002'])
    expect(auth.getTills?.[0]?.localDp).toMatch(/store-store-2-v1\.png$/)
    expect(await tillsStore.getItem('tills')).toEqual(auth.getTills)

    // The store's users are cached with their hashes and pictures.
    const cashier2 = await usersStore.getItem<UserRecord>('cashier2')
    expect(cashier2).toMatchObject({ localDp: 'user-cashier2-v1.png', imagePath: 'user-cashier2-v1.png' })
    expect(cashier2?.password).toMatch(/^\$2[ab]\$/)
    expect((await usersStore.getItem<UserRecord>('currentUser'))?.username).toBe('admin')
    expect(consoleText()).not.toContain('admin123')
  })

  it('reports a refused administrator login with the back end text', async () => {
    const auth = useAuthStore()
    expect(await auth.login('manager', 'wrong', 'preToken')).toEqual({ success: false })
    expect(await dialog()).toEqual({ title: 'error', text: 'Invalid username or password' })
    expect(auth.isAuthenticated).toBe(false)
    expect(await tillsStore.keys()).toEqual([])
  })

  it('logs in with a set-up code as the user who issued it', async () => {
    const auth = await codeLogin()
    expect(auth.getUser?.username).toBe('manager')
    expect(auth.getStoreD?.id).toBe(1)
    expect(auth.getTills?.map((t) => t.id)).toEqual([101, 102, 103])
    expect((await usersStore.keys()).sort()).toEqual(['admin', 'cashier', 'currentUser', 'manager', 'salesrep'])
  })

  it('reports an unknown set-up code', async () => {
    expect(await useAuthStore().codeLogin('NO-SUCH-CODE', 'preToken')).toBe(false)
    expect(await dialog()).toEqual({ title: 'error', text: 'Invalid or expired set-up code' })
  })
})

describe('lock screen and users cache', () => {
  it('unlocks against the cached hash without asking the back end', async () => {
    const auth = await registered()
    await auth.logout()
    expect(auth.usersD.map((u) => u.username).sort()).toEqual(['admin', 'cashier', 'manager', 'salesrep'])
    useOnlineStatusStore().updateOnlineStatus(false)
    const before = requests().length

    expect(await auth.login('cashier', 'nope', 'postToken')).toBe(false)
    expect(auth.isAuthenticated).toBe(false)
    expect(await auth.login('cashier', '1234', 'postToken')).toBe(true)
    expect(auth.getUser?.name).toBe('Grace Eze')
    expect((await usersStore.getItem<UserRecord>('currentUser'))?.username).toBe('cashier')

    expect(requests().length).toBe(before)
    expect(host.callsOf('bcrypt_compare')).toHaveLength(2)
    expect(consoleText()).not.toMatch(/\$2[ab]\$|1234/)
  })

  it('restores the logged-in user after a restart, and the lock screen after a logout', async () => {
    const auth = await registered()
    await auth.logout()
    await auth.login('cashier', '1234', 'postToken')
    await freshPageKeepingData()
    const restarted = useAuthStore()
    expect((await restarted.initializeTill())?.id).toBe(102)
    expect((await restarted.initializeAuth())?.username).toBe('cashier')
    expect(restarted.isAuthenticated).toBe(true)
    await restarted.logout()
    // Offered at once, although this page never loaded the users.
    expect(restarted.usersD.map((u) => u.username)).toContain('cashier')
  })

  it('changes the password on the back end and refreshes the cached hash', async () => {
    const auth = await registered()
    await auth.logout()
    await auth.login('cashier', '1234', 'postToken')
    const oldHash = (await usersStore.getItem<UserRecord>('cashier'))!.password

    expect(await auth.updatePassword({ currentPassword: 'wrong', newPassword: '4321' })).toBe('Current password is incorrect')
    expect(requests('staff/password-reset')).toEqual([])

    expect(await auth.updatePassword({ currentPassword: '1234', newPassword: '4321' })).toBe('Successful')
    expect(requests('staff/password-reset')[0]!.body).toEqual({ password: '***', staffID: 11, storeID: 1, currentPassword: '***' })
    const cached = await usersStore.getItem<UserRecord>('cashier')
    expect(cached!.password).not.toBe(oldHash)
    expect((await usersStore.getItem<UserRecord>('currentUser'))!.password).toBe(cached!.password)

    await auth.logout()
    expect(await auth.login('cashier', '1234', 'postToken')).toBe(false)
    expect(await auth.login('cashier', '4321', 'postToken')).toBe(true)
    expect(consoleText()).not.toContain('4321')
  })

  it('drops users the back end no longer lists, and logs out a logged-in user it does not list', async () => {
    const auth = await registered()
    // The administrator who registered the till is no cashier: the refresh logs them out.
    expect(await auth.loadUsers()).toBe(false)
    expect(auth.isAuthenticated).toBe(false)
    expect(await usersStore.getItem('currentUser')).toBeNull()
    expect((await usersStore.keys()).sort()).toEqual(['cashier', 'salesrep'])

    await auth.login('salesrep', '5678', 'postToken')
    backend.state.data.users = backend.state.data.users.filter((u: Row) => u.username !== 'salesrep')
    expect(await auth.loadUsers()).toBe(false)
    expect(auth.isAuthenticated).toBe(false)
    // Its cached hash is gone too: the removed user cannot unlock the till offline.
    expect(await usersStore.keys()).toEqual(['cashier'])
    expect(await auth.login('salesrep', '5678', 'postToken')).toBe(false)
    expect(auth.usersD.map((u) => u.username)).toEqual(['cashier'])
  })

  it('keeps the logged-in cashier and the picture it had', async () => {
    const auth = await registered()
    await auth.logout()
    await auth.login('cashier', '1234', 'postToken')
    await usersStore.setItem('currentUser', { ...(await usersStore.getItem<UserRecord>('currentUser'))!, localDp: 'kept.png' })
    expect(await auth.loadUsers()).toBe(true)
    expect(requests('external/load-users').at(-1)!.query).toEqual({ storeID: '1', request: 'external' })
    expect(await usersStore.getItem('currentUser')).toMatchObject({ username: 'cashier', localDp: 'kept.png' })
    expect(auth.usersD.map((u) => u.username).sort()).toEqual(['cashier', 'salesrep'])
  })
})

describe('registration', () => {
  it('assigns the till, caches the logo, merges its print settings and reloads the products', async () => {
    await printSettingsStore.setItem('printSettings', { copies: 1, fontSize: '10px', pageSize: 'thermal80' })
    const auth = await registered()

    expect(requests('external/assign-till')[0]!.body).toEqual({ tillID: 102, userID: 2 })
    expect(tillRow(102).assigned).toBe(1)
    expect(auth.getTillD).toMatchObject({ id: 102, code: 'TM-002', imagePath: 'store-store-1-v1.png', localDp: 'store-store-1-v1.png' })
    expect(host.files.has('cached-images/store-store-1-v1.png')).toBe(true)

    const entry = await tillStore.getItem<{ id: number; tillD: { code: string }; storeD: string }>('102')
    expect(entry?.tillD.code).toBe('TM-002')
    expect(JSON.parse(entry!.storeD)).toMatchObject({ id: 1, name: 'Tillora Market' })

    expect(await printSettingsStore.getItem('printSettings')).toMatchObject({
      copies: 2,
      pageSize: 'thermal58',
      pageWidth: '50mm',
      fontSize: '12px',
      showQRCode: true,
    })
    // The full reload ran against the store's catalogue and filled the search table.
    expect(reloadAllProducts).toHaveBeenCalledTimes(1)
    const products = (await readStoredList(openTilloraStore('products'))).list
    expect(products!.length).toBeGreaterThan(200)
    expect(await openProductSearchDb()!.products.count()).toBe(products!.length)
    expect(requests('stock/fetchAllStock')[0]!.query).toMatchObject({ storeID: '1', offset: '0', rowCount: '100' })
    expect(openDialog()).toBeNull()
  })

  it('stops before assigning when the store cannot be loaded', async () => {
    const auth = await codeLogin()
    auth.activeStoreD = null
    backend.faults.add({ path: 'external/load-till', kind: 'error', status: 500, text: 'Till service down' })
    await registerTill(101)
    expect(await dialog()).toEqual({ title: 'error', text: 'Store Data Not Found' })
    expect(requests('external/assign-till')).toEqual([])
    expect(tillRow(101).assigned).toBe(0)
    expect(auth.getTillD).toBeNull()
    expect(await tillStore.keys()).toEqual([])
  })

  it('loads the store first when the login set none, then registers', async () => {
    const auth = await codeLogin()
    auth.activeStoreD = null
    await registerTill(101)
    expect(auth.getStoreD).toMatchObject({ id: 1, localDp: expect.stringMatching(/^asset:/) })
    expect(auth.getTillD?.id).toBe(101)
  })

  it('shows the refusal of a till taken by another device and saves nothing', async () => {
    const auth = await codeLogin()
    await registerTill(103)
    expect(await dialog()).toEqual({ title: 'error', text: 'This till is already registered to another device' })
    expect(auth.getTillD).toBeNull()
    expect(reloadAllProducts).not.toHaveBeenCalled()
  })

  it('refreshes the tills list with the back end state', async () => {
    const auth = await codeLogin()
    tillRow(101).assigned = 1
    expect(await auth.refreshTillsList()).toBe(true)
    expect(auth.getTills?.map((t) => [t.id, t.assigned])).toEqual([[101, 1], [102, 0], [103, '1']])
    expect(auth.getTills?.[0]?.localDp).toMatch(/^asset:/)
  })

  it('keeps the tills list when every till fails to load', async () => {
    const auth = await codeLogin()
    const before = JSON.parse(JSON.stringify(auth.getTills))
    backend.faults.add({ path: 'external/load-till', kind: 'drop', always: true })
    expect(await auth.refreshTillsList()).toBe(true)
    expect(auth.getTills).toEqual(before)
  })

  it('reloads the till and store and shows a failed reload', async () => {
    const auth = await registered()
    storeRow(1).name = 'Tillora Market Ikeja'
    expect(await auth.refreshTillData(102)).toBe(true)
    expect(auth.getStoreD?.name).toBe('Tillora Market Ikeja')
    expect(JSON.parse((await tillStore.getItem<{ storeD: string }>('102'))!.storeD).name).toBe('Tillora Market Ikeja')

    backend.faults.add({ path: 'external/load-till', kind: 'error', status: 500, text: 'Till service down' })
    expect(await auth.refreshTillData(102)).toBe(false)
    expect(await dialog()).toEqual({ title: 'error', text: 'Till service down' })
    expect(auth.getTillD?.id).toBe(102)
  })
})

describe('print settings sync', () => {
  const edited = { selectedPrinter: 'default', copies: 5, scale: 100, layout: 'portrait', margins: { top: 1, bottom: 0, left: 0, right: 0 },
    allowBackgroundGraphics: false, fontSize: '14px', headerFontSize: '16px', pageSize: 'thermal80', pageWidth: '72mm',
    pageHeight: '297mm', autoPrint: true, showQRCode: false }

  it('sends the settings and keeps the till record in step', async () => {
    const auth = await registered()
    expect(await auth.saveOnlinePrintSettings(edited)).toEqual({ success: true })
    expect(requests('external/update-till-printSettings')[0]!.body).toEqual({ tillID: 102, userID: 2, storeID: 1, printSettings: edited })
    expect(JSON.parse(tillRow(102).printSettings)).toEqual(edited)
    expect(JSON.parse(String(auth.getTillD?.printSettings))).toEqual(edited)
  })

  it('keeps settings saved offline and sends them before the next merge from the back end', async () => {
    const auth = await registered()
    useOnlineStatusStore().updateOnlineStatus(false)
    // The printer-settings dialog saves locally first, then asks for the sync.
    await printSettingsStore.setItem('printSettings', edited)
    expect(await auth.saveOnlinePrintSettings(edited)).toEqual({ success: false, offline: true })
    expect(requests('external/update-till-printSettings')).toEqual([])

    // Still offline: a reload's merge must not bring the back end's older copy back.
    useOnlineStatusStore().updateOnlineStatus(true)
    backend.faults.add({ path: 'external/update-till-printSettings', kind: 'drop' })
    await auth.refreshTillData(102)
    expect(await printSettingsStore.getItem('printSettings')).toEqual(edited)

    await auth.refreshTillData(102)
    const sent = requests('external/update-till-printSettings')
    expect(sent).toHaveLength(2)
    const merge = requests('external/load-till').at(-1)!
    expect(sent[1]!.seq).toBeGreaterThan(merge.seq)
    expect(JSON.parse(tillRow(102).printSettings)).toEqual(edited)
    expect(await printSettingsStore.getItem('printSettings')).toEqual(edited)

    // Sent once: the next reload merges the back end's copy again.
    tillRow(102).printSettings = JSON.stringify({ ...edited, copies: 7 })
    await auth.refreshTillData(102)
    expect(requests('external/update-till-printSettings')).toHaveLength(2)
    expect(await printSettingsStore.getItem('printSettings')).toMatchObject({ copies: 7 })
  })
})

describe('application reset', () => {
  it('gives the till back, clears the till data and the search table, and keeps the queued sales', async () => {
    const auth = await registered()
    await offlineInvoicesStore.setItem('2512151030151', { uniqueID: '2512151030151', totalDue: 1980 })
    await openTilloraStore('products').setItem('products', [{ SID: 1001, brand: 'Rice' }])
    const search = openProductSearchDb()!
    await search.products.add({ SID: 1001, brand: 'Rice' } as never)
    await printSettingsStore.setItem('printSettings', { copies: 3 })

    expect(await useAuthStore().clearAllData(102)).toBe(true)

    expect(tillRow(102).assigned).toBe(0)
    for (const name of ['till', 'users', 'tills', 'products'] as const) {
      expect(await openTilloraStore(name).keys()).toEqual([])
    }
    expect(await search.products.count()).toBe(0)
    expect(await offlineInvoicesStore.getItem('2512151030151')).toEqual({ uniqueID: '2512151030151', totalDue: 1980 })
    expect(await printSettingsStore.getItem('printSettings')).toEqual({ copies: 3 })
    expect(host.callsOf('process.relaunch')).toHaveLength(1)
    expect(auth.getTillD).toBeNull()
    expect(auth.isAuthenticated).toBe(false)
    closeProductSearchDb()
  })
})

/** A new page on the same local databases (a restart of the program). */
async function freshPageKeepingData(): Promise<void> {
  const { createPinia, setActivePinia } = await import('pinia')
  setActivePinia(createPinia())
}

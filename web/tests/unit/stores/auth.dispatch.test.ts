// The auth store's decisions on answers the sample back end never gives: the store
// picker asked twice, refusals inside a 200 answer, tokens without the expected claims,
// and print-settings answers without a success mark.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import Swal from 'sweetalert2'
import { usersStore, tillStore, tillsStore, printSettingsStore } from '@/services/db'
import { useAuthStore } from '@/stores/auth'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { dialog, failure, freshPage, installHost, ok, openDialog, scriptBackend, tokenOf, type TestHost, quietConsole } from './authSupport'

const STORE = { id: 1, name: 'Tillora Market', LogoVer: 'store-1-v1.png', settings: { Curr: 'NGN' } }
const HASH_1234 = '$2b$04$rq6LeWEtTDfbwK921B7sLObSZ.9pka6cplAEtT68uWCLIbtwwxd.K'
const cashier = { id: 11, username: 'cashier', name: 'Grace Eze', roles: ['cashier'], password: HASH_1234, dp: 'usersDP/c.png', DPVer: 'c.png' }
const salesRep = { id: 12, username: 'salesrep', name: 'Musa Idris', roles: ['sales-rep'], password: HASH_1234, dp: '', DPVer: '' }
const admin = { id: 1, username: 'admin', name: 'Ada Obi', roles: ['store-admin'], password: HASH_1234, dp: '', DPVer: '' }
const till = { id: 101, code: 'TM-001', assigned: 0, LogoVer: 'store-1-v1.png', printSettings: '' }

let host: TestHost
let backend: ReturnType<typeof scriptBackend> | null = null

beforeEach(async () => {
  await freshPage()
  host = installHost()
  useOnlineStatusStore().updateOnlineStatus(true)
  quietConsole()
})

afterEach(() => {
  backend?.restore()
  backend = null
  vi.restoreAllMocks()
})

function loginAnswer(users = [admin, cashier, salesRep]) {
  return ok({ token: tokenOf({ tillsD: [till], storeD: STORE, usersD: users }) })
}

let handledPicker: HTMLElement | null = null

/** Chooses the card of a store in a newly opened picker and presses Continue. */
async function pickStore(id: number): Promise<void> {
  await dialog((title) => title === 'Select Store' && Swal.getPopup() !== handledPicker)
  handledPicker = Swal.getPopup()
  const card = handledPicker!.querySelector<HTMLElement>(`.store-card[data-id="${id}"]`)
  expect(card).not.toBeNull()
  card!.click()
  Swal.clickConfirm()
}

describe('logins', () => {
  it('opens the picker again when the answer after the picker asks for a store once more', async () => {
    const stores = [
      { id: 1, name: 'Market', branch_name: 'Ikeja', address: '12 Allen Avenue' },
      { id: 2, name: '<b>Wholesale</b>', branch_name: '', address: '' },
    ]
    let logins = 0
    backend = scriptBackend({
      'POST external/login': () => (++logins <= 2 ? ok({ stores }) : loginAnswer()),
    })
    const auth = useAuthStore()
    const result = auth.onlineLogin('admin', 'pw', 'preToken')
    await pickStore(2)
    // The store name is text, not markup.
    await pickStore(1)
    expect(await result).toEqual({ success: false, needsStoreSelection: true })
    expect(backend.requests.map((r) => r.body.selectedStore)).toEqual([undefined, 2, 1])
    expect(auth.getUser?.username).toBe('admin')
    // The inner picker's success dialog is not closed by the outer picker's clean-up.
    expect(openDialog()).toEqual({ title: 'Success', text: 'Login successful!' })
  })

  it('shows store names as text in the picker and reports a closed picker', async () => {
    backend = scriptBackend({
      'POST external/login': () => ok({ stores: [{ id: 7, name: '<img src=x>Shop', branch_name: 'B', address: 'A' }] }),
    })
    const auth = useAuthStore()
    const result = auth.onlineLogin('admin', 'pw', 'preToken')
    await dialog((title) => title === 'Select Store')
    const card = document.querySelector('.store-card[data-id="7"]')!
    expect(card.querySelector('img')).toBeNull()
    expect(card.textContent).toContain('<img src=x>Shop')
    expect(card.querySelector('.store-badge')?.textContent).toBe('ID: 7')
    expect(document.querySelector<HTMLButtonElement>('.swal2-confirm')!.disabled).toBe(true)
    Swal.clickCancel()
    expect(await result).toEqual({ success: false, needsStoreSelection: true })
    expect(await dialog()).toEqual({ title: 'error', text: 'No store selected' })
  })

  it.each([
    ['a refusal inside a 200 answer', () => ({ data: { code: 401, message: 'x', body: 'Account locked' } }), 'Account locked'],
    ['a refusal without text', () => ({ data: { code: 500, message: 'x', body: '' } }), 'Login failed'],
    ['an HTTP error with a text body', () => failure(401, 'Invalid username or password'), 'Invalid username or password'],
    ['a token that cannot be read', () => ok({ token: 'not-a-token' }), 'Login failed'],
    ['a token without tills', () => ok({ token: tokenOf({ tillsD: [], storeD: STORE, usersD: [admin] }) }), 'Login failed'],
    ['a token without the typed user', () => loginAnswer([cashier, salesRep]), 'Login failed'],
  ])('fails the administrator login on %s', async (_case, reply, text) => {
    backend = scriptBackend({ 'POST external/login': reply })
    const auth = useAuthStore()
    expect(await auth.login('admin', 'secret-pw', 'preToken')).toEqual({ success: false })
    expect(await dialog()).toEqual({ title: 'error', text })
    expect(auth.isAuthenticated).toBe(false)
    expect(await usersStore.getItem('currentUser')).toBeNull()
    // The password never reaches the console.
    const logged = JSON.stringify([...vi.mocked(console.error).mock.calls, ...vi.mocked(console.log).mock.calls])
    expect(logged).not.toContain('secret-pw')
  })

  it('logs in the user whose name differs only in letter case', async () => {
    backend = scriptBackend({ 'POST external/login': () => loginAnswer() })
    const auth = useAuthStore()
    expect(await auth.login(' Admin', 'pw', 'preToken')).toEqual({ success: true })
    expect(auth.getUser?.id).toBe(1)
  })

  it.each([
    ['the claimed user, as cached', { userD: { username: 'salesrep', id: 12 } }, 'salesrep', 'Musa Idris'],
    ['the claimed user itself when not cached', { userD: { username: 'ghost', id: 99, name: 'Ghost' } }, 'ghost', 'Ghost'],
    ['the user named by the claim username', { username: 'cashier' }, 'cashier', 'Grace Eze'],
    ['the first cached user otherwise', {}, 'admin', 'Ada Obi'],
  ])('code login logs in %s', async (_case, extra, username, name) => {
    backend = scriptBackend({
      'POST external/login_with_code': () =>
        ok({ token: tokenOf({ tillsD: [till], storeD: STORE, usersD: [admin, cashier, salesRep], ...extra }) }),
    })
    const auth = useAuthStore()
    expect(await auth.codeLogin('CODE', 'preToken')).toBe(true)
    expect(auth.getUser?.username).toBe(username)
    expect(auth.getUser?.name).toBe(name)
    expect((await usersStore.getItem<{ username: string }>('currentUser'))?.username).toBe(username)
  })

  it('sends nothing for a login while offline or a code login with a till registered', async () => {
    backend = scriptBackend({})
    const auth = useAuthStore()
    useOnlineStatusStore().updateOnlineStatus(false)
    expect(await auth.login('admin', 'pw', 'preToken')).toBeUndefined()
    expect(await auth.codeLogin('CODE', 'preToken')).toBeUndefined()
    expect(openDialog()).toBeNull()
    useOnlineStatusStore().updateOnlineStatus(true)
    expect(await auth.codeLogin('CODE', 'postToken')).toBe(false)
    expect(await dialog()).toEqual({
      title: 'error',
      text: 'Code login requires an internet connection. Please go online and try again.',
    })
    expect(backend.requests).toEqual([])
  })
})

describe('users cache', () => {
  it('caches pictures from dp or usersDP and stores users the back end sends without a usable name apart', async () => {
    const auth = useAuthStore()
    const users = await auth.updateUsers([
      { ...cashier, dp: 'https://pics.example/u/Grace.JPG', DPVer: 'ignored.png' },
      { ...salesRep, dp: 'usersDP/x.png', DPVer: '  ' },
      { id: 5, username: 'currentUser', roles: ['cashier'] },
    ])
    expect(users.map((u) => u.localDp)).toEqual(['user-Grace.jpg', null, null])
    expect(host.callsOf('download_and_save_image')[0]!.args.imageUrl).toBe('https://pics.example/u/Grace.JPG')
    expect((await usersStore.keys()).sort()).toEqual(['cashier', 'salesrep'])
  })

  it('keeps the cache when the users answer holds no cashier or sales representative', async () => {
    const auth = useAuthStore()
    auth.activeStoreD = STORE
    await auth.updateUsers([cashier, salesRep])
    await auth.setAuthData({ ...cashier })
    backend = scriptBackend({ 'GET external/load-users': () => ok({ data: [admin] }) })
    expect(await auth.loadUsers()).toBe(false)
    expect(backend.requests[0]!.params).toEqual({ storeID: 1, request: 'external' })
    expect((await usersStore.keys()).sort()).toEqual(['cashier', 'currentUser', 'salesrep'])
    expect(auth.usersD.map((u) => u.username)).toEqual(['salesrep'])
  })

  it('asks nothing of the back end without a store', async () => {
    backend = scriptBackend({})
    expect(await useAuthStore().loadUsers()).toBe(false)
    expect(backend.requests).toEqual([])
  })

  it('rejects a password change without a logged-in user or with a malformed hash, sending nothing', async () => {
    backend = scriptBackend({})
    const auth = useAuthStore()
    await expect(auth.updatePassword({ currentPassword: '1234', newPassword: '9999' })).rejects.toBeTruthy()
    await auth.setAuthData({ ...cashier, password: 'not-a-hash' })
    await expect(auth.updatePassword({ currentPassword: '1234', newPassword: '9999' })).rejects.toBe('Invalid hash')
    expect(backend.requests).toEqual([])
  })

  it.each([
    ['an unknown user', 'nobody', '1234', undefined],
    ['a user without a hash', 'nohash', '1234', undefined],
    ['a malformed hash', 'broken', '1234', undefined],
    ['the reserved key', 'currentUser', '1234', undefined],
  ])('refuses the offline unlock of %s', async (_case, username, password) => {
    await usersStore.setItem('nohash', { id: 3, username: 'nohash', roles: ['cashier'] })
    await usersStore.setItem('broken', { id: 4, username: 'broken', roles: ['cashier'], password: 'x' })
    await usersStore.setItem('currentUser', { ...cashier })
    const auth = useAuthStore()
    expect(await auth.login(username, password, 'postToken')).toBe(false)
    expect(auth.getUser).toBeNull()
  })
})

describe('device till', () => {
  it('restores the till of the smallest key and reports an unreadable entry', async () => {
    await tillStore.setItem('9', { id: 9, tillD: { id: 9, code: 'NINE' }, storeD: JSON.stringify(STORE) })
    await tillStore.setItem('12', { id: 12, tillD: { id: 12, code: 'TWELVE' }, storeD: JSON.stringify(STORE) })
    const auth = useAuthStore()
    expect((await auth.initializeTill())?.id).toBe(12)
    expect(auth.getTillD?.code).toBe('TWELVE')
    expect(auth.getStoreD?.name).toBe('Tillora Market')

    await freshPage()
    await tillStore.setItem('5', { id: 5, tillD: { id: 5, code: 'FIVE' }, storeD: '{broken' })
    const again = useAuthStore()
    expect(await again.initializeTill()).toBeNull()
    expect(again.getTillD).toBeNull()
    expect(await dialog()).toEqual({ title: 'error', text: 'Failed to initialize till' })
  })

  it('refuses a till token without a till and saves nothing', async () => {
    backend = scriptBackend({ 'POST external/load-till': () => ok({ token: tokenOf({ storeD: STORE }) }) })
    const auth = useAuthStore()
    auth.userD = { ...cashier }
    auth.activeStoreD = { ...STORE, name: 'Before' }
    await auth.refreshTillData(101)
    expect(await dialog()).toEqual({ title: 'error', text: 'The till token carries no till' })
    expect(await tillStore.keys()).toEqual([])
    expect(auth.getStoreD?.name).toBe('Before')
  })

  it('keeps the store the device has for a till token without one', async () => {
    backend = scriptBackend({ 'POST external/load-till': () => ok({ token: tokenOf({ tillD: { code: 'TM-001' } }) }) })
    const auth = useAuthStore()
    auth.userD = { ...cashier }
    auth.activeStoreD = { ...STORE }
    await auth.refreshTillData(101)
    expect(auth.getTillD).toMatchObject({ id: 101, code: 'TM-001' })
    expect(JSON.parse((await tillStore.getItem<{ storeD: string }>('101'))!.storeD).id).toBe(1)
  })

  it('does nothing on the lock screen, where nobody is logged in', async () => {
    backend = scriptBackend({})
    await useAuthStore().refreshTillData(101)
    expect(backend.requests).toEqual([])
    expect(openDialog()).toBeNull()
  })

  it('refreshes every till it can and keeps the others, keeping assigned when the answer lacks it', async () => {
    const tills = [
      { id: 1, code: 'A', assigned: 0, localDp: 'logo' },
      { id: 2, code: 'B', assigned: '1' },
      { id: 3, code: 'C', assigned: 0 },
    ]
    backend = scriptBackend({
      'POST external/load-till': (req) => {
        if (req.body.tillID === 1) return ok({ token: tokenOf({ tillD: { id: 1, code: 'A2', assigned: 1 }, storeD: STORE }) })
        if (req.body.tillID === 2) return ok({ token: tokenOf({ tillD: { id: 2, code: 'B2' } }) })
        return 'network-error'
      },
    })
    const auth = useAuthStore()
    auth.userD = { ...admin }
    auth.tills = tills
    expect(await auth.refreshTillsList()).toBe(true)
    expect(auth.getTills).toEqual([
      { id: 1, code: 'A2', assigned: 1, localDp: 'logo' },
      { id: 2, code: 'B2', assigned: '1' },
      { id: 3, code: 'C', assigned: 0 },
    ])
    expect(auth.getStoreD?.localDp).toMatch(/^asset:\/\//)
    expect(await tillsStore.getItem('tills')).toEqual(auth.getTills)
  })

  it.each([
    ['offline', { online: false }, 'No Internet Connection. Please go online to refresh tills.'],
    ['without a user', { user: false }, 'User not found. Please log in again.'],
    ['without tills', { tills: [] }, 'No tills found to refresh. Please go back to login.'],
  ])('refuses the tills refresh %s', async (_case, opts: { online?: boolean; user?: boolean; tills?: unknown[] }, text) => {
    backend = scriptBackend({})
    const auth = useAuthStore()
    useOnlineStatusStore().updateOnlineStatus(opts.online ?? true)
    if (opts.user !== false) auth.userD = { ...admin }
    auth.tills = (opts.tills ?? [till]) as never
    expect(await auth.refreshTillsList()).toBe(false)
    expect(await dialog()).toEqual({ title: 'error', text })
    expect(backend.requests).toEqual([])
  })
})

describe('print settings', () => {
  beforeEach(async () => {
    await printSettingsStore.setItem('printSettings', { copies: 3, fontSize: '14px', margins: { top: 1, bottom: 1, left: 1, right: 1 } })
  })

  it.each([
    ['text', JSON.stringify({ copies: 2, margins: { top: 5 } }), { copies: 2, fontSize: '14px', margins: { top: 5 } }],
    ['an object', { copies: 2, margins: { top: 5 } }, { copies: 2, fontSize: '14px', margins: { top: 5 } }],
  ])('merges the back end settings given as %s over the local ones', async (_case, printSettings, expected) => {
    const merged = await useAuthStore().applyOnlinePrintSettings({ ...till, printSettings } as never)
    expect(merged).toMatchObject({ ...expected, pageSize: 'thermal80', selectedPrinter: 'default' })
    expect(await printSettingsStore.getItem('printSettings')).toEqual(merged)
  })

  it.each([[''], ['null'], ['{not json'], [undefined]])('leaves the local settings alone for %j', async (printSettings) => {
    expect(await useAuthStore().applyOnlinePrintSettings({ ...till, printSettings } as never)).toBeUndefined()
    expect(await printSettingsStore.getItem('printSettings')).toMatchObject({ copies: 3 })
  })

  it.each([
    [{ code: 200, body: {} }, 'Server rejected update'],
    [{ code: 400, message: 'Denied', body: { status: 'error', message: 'Till locked' } }, 'error'],
    [{ code: 400, message: 'Denied', body: { message: 'Till locked' } }, 'Till locked'],
    [{ code: 400, message: 'Denied', body: {} }, 'Denied'],
  ])('reports an answer without a success mark: %j', async (data, error) => {
    backend = scriptBackend({ 'POST external/update-till-printSettings': () => ({ data }) })
    const auth = useAuthStore()
    auth.activeStoreD = { ...STORE }
    await auth.saveOrUpdateTill({ ...till, printSettings: 'old' })
    expect(await auth.saveOnlinePrintSettings({ copies: 1 } as never)).toEqual({ success: false, error })
    expect(auth.getTillD?.printSettings).toBe('old')
  })

  it.each([
    [{ status: 200 }],
    [{ code: 200, message: 'x', body: { status: 'Successful' } }],
    [{ code: 200, message: 'Successful', body: {} }],
  ])('accepts each success mark: %j', async (data) => {
    backend = scriptBackend({ 'POST external/update-till-printSettings': () => ({ data }) })
    const auth = useAuthStore()
    auth.activeStoreD = { ...STORE }
    await auth.saveOrUpdateTill({ ...till })
    expect(await auth.saveOnlinePrintSettings({ copies: 4 } as never)).toEqual({ success: true })
    expect(auth.getTillD?.printSettings).toBe('{"copies":4}')
    expect((await tillStore.getItem<{ tillD: { printSettings: string } }>('101'))!.tillD.printSettings).toBe('{"copies":4}')
    expect(backend.requests[0]!.body).toEqual({ tillID: 101, storeID: 1, printSettings: { copies: 4 } })
  })

  it('needs a till and a store', async () => {
    expect(await useAuthStore().saveOnlinePrintSettings({ copies: 4 } as never)).toEqual({ success: false, error: 'missing ids' })
  })
})

describe('reset refusals', () => {
  it.each([
    ['without a till id', null, true, 'Till ID is required'],
    ['offline', 101, false, 'No Internet Connection'],
  ])('refuses %s', async (_case, tillID, online, text) => {
    backend = scriptBackend({})
    useOnlineStatusStore().updateOnlineStatus(online)
    expect(await useAuthStore().clearAllData(tillID)).toBeUndefined()
    expect(await dialog()).toEqual({ title: 'error', text })
    expect(backend.requests).toEqual([])
  })

  it('clears nothing when the back end does not answer "Successful", and throws on a failed request', async () => {
    await usersStore.setItem('cashier', cashier)
    backend = scriptBackend({ 'POST external/unassign-till': () => ({ data: { code: 200, message: 'Not yours', body: {} } }) })
    expect(await useAuthStore().clearAllData(101)).toBeUndefined()
    expect(await dialog()).toEqual({ title: 'error', text: 'Failed to unassign till' })
    backend.restore()
    backend = scriptBackend({ 'POST external/unassign-till': () => failure(500, 'Database down') })
    await expect(useAuthStore().clearAllData(101)).rejects.toBeTruthy()
    expect(await dialog()).toEqual({ title: 'error', text: 'Database down' })
    expect(await usersStore.keys()).toEqual(['cashier'])
    expect(host.callsOf('process.relaunch')).toEqual([])
  })
})

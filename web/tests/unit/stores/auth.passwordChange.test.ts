// The password change against the real sample back end: what the offline unlock takes
// afterwards, whether or not the users refresh that follows the change gets through.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import bcrypt from 'bcryptjs'
import Swal from 'sweetalert2'
import { api } from '@/services/api'
import { usersStore } from '@/services/db'
import { useAuthStore, type UserRecord } from '@/stores/auth'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import type { FaultSpec as FaultRule } from '../../../../sample-backend/server.mjs'
import { freshPage, installHost, routeApiTo, sampleBackend, type TestHost, quietConsole } from './authSupport'

const backend = sampleBackend()
routeApiTo(backend)
let host: TestHost
/** Makes the host's bcrypt_hash fail with this text when set. */
let hashError: string | null

beforeEach(async () => {
  await api.post(`${backend.url}/__test/reset`, {})
  await freshPage()
  host = installHost()
  hashError = null
  // The host's hashing command, with bcryptjs (a low cost keeps the test quick).
  const bridge = window.__TILLORA_HOST__!
  const invoke = bridge.invoke.bind(bridge)
  bridge.invoke = async (cmd, args) => {
    if (cmd !== 'bcrypt_hash') return invoke(cmd, args)
    host.calls.push({ name: cmd, args: args ?? {} })
    if (hashError !== null) throw hashError
    return bcrypt.hashSync(String(args?.password), 4)
  }
  useOnlineStatusStore().updateOnlineStatus(true)
  quietConsole()
})

afterEach(() => {
  vi.restoreAllMocks()
  Swal.close()
})

/** The store's administrator has set the device up; the cashier has unlocked it. */
async function cashierLoggedIn(): Promise<ReturnType<typeof useAuthStore>> {
  const auth = useAuthStore()
  expect(await auth.codeLogin('DEMO-SETUP-1', 'preToken')).toBe(true)
  await auth.logout()
  expect(await auth.login('cashier', '1234', 'postToken')).toBe(true)
  return auth
}

/** Which of the two passwords unlock the lock screen now, without the network. */
async function offlineUnlocks(auth: ReturnType<typeof useAuthStore>): Promise<{ old: boolean; new: boolean }> {
  await auth.logout()
  useOnlineStatusStore().updateOnlineStatus(false)
  const old = (await auth.login('cashier', '1234', 'postToken')) === true
  if (old) await auth.logout()
  return { old, new: (await auth.login('cashier', '4321', 'postToken')) === true }
}

function consoleText(): string {
  return JSON.stringify([console.log, console.error].flatMap((f) => vi.mocked(f).mock.calls))
}

describe('password change', () => {
  const reloadFailures: Array<[string, FaultRule]> = [
    ['the back end fails it', { path: 'external/load-users', kind: 'error', status: 500, text: 'Users service down' }],
    ['the connection drops', { path: 'external/load-users', kind: 'drop' }],
  ]

  it.each(reloadFailures)('the new password unlocks offline and the old does not, when the users refresh after it fails (%s)', async (_name, fault) => {
    const auth = await cashierLoggedIn()
    backend.faults.add(fault)

    expect(await auth.updatePassword({ currentPassword: '1234', newPassword: '4321' })).toBe('Successful')
    expect(backend.log.entries.filter((e) => e.endpoint === 'external/load-users').at(-1)?.status).not.toBe(200)

    // The hash was made by the host, from the new password, and both cached records carry it.
    expect(host.callsOf('bcrypt_hash')).toEqual([{ name: 'bcrypt_hash', args: { password: '4321' } }])
    const cached = await usersStore.getItem<UserRecord>('cashier')
    const current = await usersStore.getItem<UserRecord>('currentUser')
    expect(bcrypt.compareSync('4321', cached!.password!)).toBe(true)
    expect(current!.password).toBe(cached!.password)
    expect(auth.getUser?.password).toBe(cached!.password)

    expect(await offlineUnlocks(auth)).toEqual({ old: false, new: true })
    expect(consoleText()).not.toMatch(/4321|\$2[ab]\$/)
  })

  it('takes the back end\'s own hash when the refresh gets through', async () => {
    const auth = await cashierLoggedIn()
    expect(await auth.updatePassword({ currentPassword: '1234', newPassword: '4321' })).toBe('Successful')
    const serverHash = backend.state.data.users.find((u: { username: string }) => u.username === 'cashier').password
    expect((await usersStore.getItem<UserRecord>('cashier'))!.password).toBe(serverHash)
    expect(await offlineUnlocks(auth)).toEqual({ old: false, new: true })
  })

  it('still refreshes the users when the host cannot hash, and the refresh brings the new hash', async () => {
    const auth = await cashierLoggedIn()
    hashError = 'Rand error: no entropy'
    expect(await auth.updatePassword({ currentPassword: '1234', newPassword: '4321' })).toBe('Successful')
    expect(consoleText()).toContain('Error caching the new password:')
    expect(await offlineUnlocks(auth)).toEqual({ old: false, new: true })
  })

  const notChanged: Array<[string, FaultRule, string | false]> = [
    ['refused with HTTP 200 and another message', { path: 'staff/password-reset', kind: 'refuse' }, 'Refused'],
    ['refused with an error status', { path: 'staff/password-reset', kind: 'error', status: 400, text: 'The new password is too short' }, false],
    ['not answered', { path: 'staff/password-reset', kind: 'drop' }, false],
  ]

  it.each(notChanged)('keeps the old password when the change is %s', async (_name, fault, result) => {
    const auth = await cashierLoggedIn()
    backend.faults.add(fault)
    backend.faults.add({ path: 'external/load-users', kind: 'error', status: 500, text: 'Users service down', always: true })
    expect(await auth.updatePassword({ currentPassword: '1234', newPassword: '4321' })).toBe(result)
    expect(host.callsOf('bcrypt_hash')).toEqual([])
    expect(await offlineUnlocks(auth)).toEqual({ old: true, new: false })
  })
})

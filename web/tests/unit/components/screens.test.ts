// The first screens' own logic: the login texts, the lock screen's unlock and avatars,
// and the till list's states.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import Login from '@/components/Login.vue'
import Users from '@/components/Users.vue'
import SelectTill from '@/components/SelectTill.vue'
import { AVATAR_FEMALE, AVATAR_MALE } from '@/components/avatars'
import { Notifier } from '@/services/notifier'
import { useAuthStore } from '@/stores/auth'
import { useLoaderStore } from '@/stores/loader'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { installHostStub, removeHostStub, type HostStub } from '../hostStub'

let pinia: Pinia
let stub: HostStub
let wrapper: VueWrapper | null = null

function mountIn<T>(component: T): VueWrapper {
  wrapper = mount(component as never, { global: { plugins: [pinia] }, attachTo: document.getElementById('app')! })
  return wrapper
}

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>'
  pinia = createPinia()
  setActivePinia(pinia)
  stub = installHostStub()
  // The screens' own probes answer at once; the tests set the flag they need.
  stub.commands['check_online_status'] = () => useOnlineStatusStore().online
  const auth = useAuthStore()
  auth.initializeTill = vi.fn(async () => null)
  useOfflineSyncStore().syncOfflineOnlineData = vi.fn(async () => {})
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.restoreAllMocks()
  removeHostStub()
})

describe('Login', () => {
  async function submit(w: VueWrapper, tab: 'admin' | 'code'): Promise<string> {
    if (tab === 'code') {
      await w.findAll('.mode-btn')[1]!.trigger('click')
      await w.find('#code').setValue('DEMO-1')
    } else {
      await w.find('#username').setValue('admin')
      await w.find('#password').setValue('pw')
    }
    await w.find('form').trigger('submit')
    await flushPromises()
    return w.find('.login-error').exists() ? w.find('.login-error').text() : ''
  }

  it.each([
    ['admin', true, false, 'Invalid credentials'],
    ['admin', false, undefined, 'Offline login failed'],
    ['admin', true, { success: false }, ''], // the store has shown its own dialog
    ['admin', true, 'throw', 'An error occurred during login'],
    ['code', true, false, 'Invalid code'],
    ['code', false, undefined, 'Offline login failed'],
    ['code', true, true, ''],
  ])('%s tab, online %s, answer %o: %o', async (tab, online, answer, text) => {
    const auth = useAuthStore()
    const run = vi.fn(async () => {
      if (answer === 'throw') throw new Error('boom')
      return answer
    })
    auth.login = run as unknown as typeof auth.login
    auth.codeLogin = run as unknown as typeof auth.codeLogin
    const w = mountIn(Login)
    await flushPromises()
    useOnlineStatusStore().updateOnlineStatus(online as boolean)
    expect(await submit(w, tab as 'admin' | 'code')).toBe(text)
    expect(run.mock.calls[0]).toEqual(tab === 'admin' ? ['admin', 'pw', 'preToken'] : ['DEMO-1', 'preToken'])
  })

  it('keeps what was typed and the last error when the tab changes', async () => {
    const auth = useAuthStore()
    auth.login = vi.fn(async () => false) as unknown as typeof auth.login
    const w = mountIn(Login)
    await flushPromises()
    useOnlineStatusStore().updateOnlineStatus(true)
    expect(await submit(w, 'admin')).toBe('Invalid credentials')
    await w.findAll('.mode-btn')[1]!.trigger('click')
    await w.find('#code').setValue('X')
    await w.findAll('.mode-btn')[0]!.trigger('click')
    expect((w.find('#username').element as HTMLInputElement).value).toBe('admin')
    expect(w.find('.login-error').text()).toBe('Invalid credentials')
    await w.findAll('.mode-btn')[1]!.trigger('click')
    expect((w.find('#code').element as HTMLInputElement).value).toBe('X')
  })
})

describe('Users', () => {
  const users = [
    { id: 11, username: 'cashier', name: 'GRACE Eze', gender: 'female', localDp: 'user-gone.png' },
    { id: 12, username: 'salesrep', name: 'Musa Idris', gender: 'male', localDp: 'data:image/png;base64,QQ==' },
    { id: 13, username: 'kemi', name: 'Kemi', gender: 'female' },
  ]
  type Lock = {
    searchQuery: string
    filteredUsers: Array<{ username: string }>
    getUserAvatar(u: unknown): string
    selectUser(u: unknown): void
    handleLogin(): Promise<void>
    password: string
    showLoginModal: boolean
  }

  it('finds users case-insensitively anywhere in the name or user name', async () => {
    useAuthStore().$patch({ usersD: users })
    const api = mountIn(Users).vm as unknown as Lock
    api.searchQuery = 'grace'
    expect(api.filteredUsers.map((u) => u.username)).toEqual(['cashier'])
    api.searchQuery = 'ESREP'
    expect(api.filteredUsers.map((u) => u.username)).toEqual(['salesrep'])
    api.searchQuery = ''
    expect(api.filteredUsers).toHaveLength(3)
  })

  it('gives a cached picture that is gone the gender default, and a data URL as it is', async () => {
    useAuthStore().$patch({ usersD: users })
    const api = mountIn(Users).vm as unknown as Lock
    await flushPromises()
    expect(api.getUserAvatar(users[0])).toBe(AVATAR_FEMALE)
    expect(api.getUserAvatar(users[1])).toBe(users[1]!.localDp)
    expect(api.getUserAvatar(users[2])).toBe(AVATAR_FEMALE)
    expect(api.getUserAvatar(null)).toBe(AVATAR_MALE)
  })

  it('starts one unlock however often Enter comes, and keeps the password after a failure', async () => {
    const auth = useAuthStore()
    auth.$patch({ usersD: users })
    let release: (v: boolean) => void = () => {}
    const login = vi.fn(() => new Promise<boolean>((r) => (release = r)))
    auth.login = login as unknown as typeof auth.login
    const error = vi.spyOn(Notifier, 'error').mockImplementation(() => {})
    const api = mountIn(Users).vm as unknown as Lock
    api.selectUser(users[0])
    api.password = '12'
    const first = api.handleLogin()
    void api.handleLogin()
    expect(login).toHaveBeenCalledTimes(1)
    expect(login).toHaveBeenCalledWith('cashier', '12', 'postToken')
    release(false)
    await first
    expect(error).toHaveBeenCalledWith('Invalid password')
    expect(api.password).toBe('12')
    expect(api.showLoginModal).toBe(true)
  })

  it.each([
    ['syncNow', true],
    ['periodic', false],
  ] as const)('a %s run shows the loader: %s; its progress reaches the dialog, and a failed run is logged and ends both', async (mode, covered) => {
    const w = mountIn(Users)
    await flushPromises()
    const loader = useLoaderStore()
    const sync = useOfflineSyncStore().syncOfflineOnlineData as unknown as ReturnType<typeof vi.fn>
    const close = () => document.querySelector<HTMLButtonElement>('#syncProgressModal .btn-secondary')!
    let loading: boolean | null = null
    sync.mockImplementationOnce(async (_mode: string, callbacks: { onProgress(text: string, done: number, total: number): void }) => {
      loading = loader.isLoading
      callbacks.onProgress('Fetching updated products...', 1, 4)
      await flushPromises()
      expect(document.querySelector('#syncProgressModal .sync-operation')!.textContent).toBe('Fetching updated products...')
      expect(close().disabled).toBe(true)
      throw new Error('the run broke')
    })
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    await (w.vm as unknown as { handleSync(mode: string): Promise<void> }).handleSync(mode)
    expect(sync).toHaveBeenLastCalledWith(mode, expect.objectContaining({ onProgress: expect.any(Function), onSyncCounts: expect.any(Function) }))
    expect(loading).toBe(covered)
    expect(loader.isLoading).toBe(false)
    expect(errors.mock.calls.map((c) => c[0])).toContain('Error syncing users:')
    await flushPromises()
    expect(close().disabled).toBe(false)
  })

  it('does nothing on the sync icon while offline', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false)
    stub.commands['check_online_status'] = () => false
    const w = mountIn(Users)
    await flushPromises()
    const sync = useOfflineSyncStore().syncOfflineOnlineData as unknown as ReturnType<typeof vi.fn>
    await w.find('[data-testid="sync-now"]').trigger('click')
    expect(w.find('[data-testid="sync-now"]').text()).toBe('sync_disabled')
    expect(sync).not.toHaveBeenCalled()
  })
})

describe('SelectTill', () => {
  function setUp(tills: unknown[] | null, user: Record<string, unknown> = { id: 1, username: 'a', name: 'Ada Obi', title: 'Mrs.' }) {
    const auth = useAuthStore()
    auth.$patch({ userD: user as never, tills: tills as never })
    return { auth, w: mountIn(SelectTill) }
  }
  const rows = (w: VueWrapper) =>
    w.findAll('.till-item').map((r) => [r.find('.till-code').text(), r.find('.status-pill').text(), r.find('button').exists() ? 'Register' : r.find('.till-active').text()])

  it('shows only the empty state for an account without tills', async () => {
    const { w } = setUp([])
    expect(w.text()).toContain('No Tills Available')
    expect(w.text()).toContain('Go Back to Login')
    expect(w.text()).not.toContain('Refresh')
  })

  it('reads the assignment as the back end writes it', async () => {
    const { w } = setUp([
      { id: 1, code: 'A', assigned: '0' },
      { id: 2, code: 'B', assigned: 1 },
      { id: 3, code: 'C' },
    ])
    expect(rows(w)).toEqual([
      ['A', 'Unassigned', 'Register'],
      ['B', 'Assigned', '✓ Active'],
      ['C', 'Unassigned', '✓ Active'],
    ])
    expect(w.find('.notice').exists()).toBe(false)
  })

  it('shows the notice with Refresh when every till is taken', async () => {
    const { w } = setUp([{ id: 2, code: 'B', assigned: '1' }])
    expect(w.find('.notice').text()).toContain('Refresh')
    expect(w.find('.notice').text()).toContain('Go Back to Login')
    expect(w.find('.till-item button').exists()).toBe(false)
  })

  it('starts one registration for a quick double press', async () => {
    const { auth, w } = setUp([{ id: 1, code: 'A', assigned: 0 }])
    let done: () => void = () => {}
    const fetch = vi.fn(() => new Promise<void>((r) => (done = r)))
    auth.fetchTillData = fetch as unknown as typeof auth.fetchTillData
    await w.find('.till-item button').trigger('click')
    await w.find('.till-item button').trigger('click')
    expect(fetch).toHaveBeenCalledTimes(1)
    expect((w.find('.till-item button').element as HTMLButtonElement).disabled).toBe(true)
    done()
    await flushPromises()
    expect((w.find('.till-item button').element as HTMLButtonElement).disabled).toBe(false)
  })

  it('names the user with the title, or "User", and falls back to the male avatar', async () => {
    const { w } = setUp([], { id: 1, username: 'x', title: 'Dr.' })
    await flushPromises()
    expect(w.find('.profile-name').text()).toBe('Dr. User')
    expect(w.find('img').attributes('src')).toBe(AVATAR_MALE)
  })
})

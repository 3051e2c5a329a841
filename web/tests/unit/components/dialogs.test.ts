// The dialogs: the synchronisation progress, the reset and the product reload.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import SyncProgress from '@/components/SyncProgress.vue'
import AppResetter from '@/components/AppResetter.vue'
import ProductReloader from '@/components/ProductReloader.vue'
import { Notifier } from '@/services/notifier'
import { useAuthStore } from '@/stores/auth'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { installHostStub, removeHostStub, type HostStub } from '../hostStub'
import { until } from '../until'

// The reset itself is the auth store's; here only the dialog around it.
const { resetApp } = vi.hoisted(() => ({ resetApp: vi.fn() }))
vi.mock('@/stores/auth/appReset', () => ({ resetApp }))

let pinia: Pinia
let stub: HostStub
const mounted: VueWrapper[] = []

function mountIn<T>(component: T): VueWrapper {
  const w = mount(component as never, { global: { plugins: [pinia] }, attachTo: document.getElementById('app')! })
  mounted.push(w)
  return w
}

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>'
  pinia = createPinia()
  setActivePinia(pinia)
  stub = installHostStub()
})
afterEach(async () => {
  mounted.splice(0).forEach((w) => w.unmount())
  // A dialog's fades run on the test's clock: let them end before the real one comes back.
  if (vi.isFakeTimers()) await vi.runAllTimersAsync()
  vi.useRealTimers()
  vi.restoreAllMocks()
  removeHostStub()
})

describe('SyncProgress', () => {
  it('lives outside the inert page, shows 100 % at once when done and goes 500 ms later', async () => {
    vi.useFakeTimers()
    const w = mountIn(SyncProgress)
    const api = w.vm as unknown as {
      showSyncModal(): void
      startSync(): void
      updateProgress(t: string, d: number, n: number): void
      setSyncCounts(c: Record<string, number>): void
      endSync(): void
    }
    const dialog = document.getElementById('syncProgressModal')!
    expect(document.getElementById('app')!.contains(dialog)).toBe(false)

    api.showSyncModal()
    api.startSync()
    await flushPromises()
    expect(document.getElementById('app')!.hasAttribute('inert')).toBe(true)
    expect(dialog.closest('[inert]')).toBeNull()
    expect(dialog.querySelector<HTMLButtonElement>('.modal-footer button')!.disabled).toBe(true)

    api.updateProgress('Syncing invoices... (1/3)', 1, 3)
    api.setSyncCounts({ invoices: 2, balance: 0, deletedCarts: 1, till: 1 })
    await flushPromises()
    expect(dialog.querySelector('.progress-bar')!.textContent!.trim()).toBe('33%')
    expect(dialog.textContent).toContain('Syncing invoices... (1/3)')
    expect(dialog.textContent).toContain('Invoices to sync: 2')
    expect(dialog.textContent).not.toContain('Balance records to sync')
    api.updateProgress('Nothing to do', 0, 0)
    await flushPromises()
    expect(dialog.querySelector('.progress-bar')!.textContent!.trim()).toBe('0%')

    api.endSync()
    await flushPromises()
    expect(dialog.querySelector('.progress-bar')!.textContent!.trim()).toBe('100%')
    expect(dialog.querySelector<HTMLButtonElement>('.modal-footer button')!.disabled).toBe(false)
    expect(document.getElementById('app')!.hasAttribute('inert')).toBe(true)
    vi.advanceTimersByTime(499)
    expect(document.getElementById('app')!.hasAttribute('inert')).toBe(true)
    vi.advanceTimersByTime(1)
    expect(document.getElementById('app')!.hasAttribute('inert')).toBe(false)
  })

  it('frees the page when its screen goes while it is open', async () => {
    const w = mountIn(SyncProgress)
    ;(w.vm as unknown as { showSyncModal(): void }).showSyncModal()
    expect(document.getElementById('app')!.hasAttribute('inert')).toBe(true)
    w.unmount()
    mounted.splice(mounted.indexOf(w), 1)
    expect(document.getElementById('app')!.hasAttribute('inert')).toBe(false)
  })
})

describe('AppResetter', () => {
  type Resetter = { showResetModal(): void; performReset(): Promise<void>; confirmReset: boolean }

  function setUp(roles: string[]) {
    const auth = useAuthStore()
    auth.$patch({ userD: { id: 1, username: 'u', roles }, tillD: { id: 5, code: 'T5' } })
    const clear = resetApp.mockReset().mockImplementation(async () => true as const)
    const error = vi.spyOn(Notifier, 'error').mockImplementation(() => {})
    const success = vi.spyOn(Notifier, 'success').mockImplementation(() => {})
    const w = mountIn(AppResetter)
    return { api: w.vm as unknown as Resetter, clear, error, success }
  }

  it('keeps its button disabled until the box is ticked', async () => {
    setUp(['store-admin'])
    const button = document.querySelector<HTMLButtonElement>('#resetModal .btn-danger')!
    expect(button.disabled).toBe(true)
    const box = document.querySelector<HTMLInputElement>('#confirmReset')!
    box.checked = true
    box.dispatchEvent(new Event('change'))
    await flushPromises()
    expect(button.disabled).toBe(false)
  })

  it('refuses anyone but a store administrator where it acts, not only in the menu', async () => {
    const { api, clear, error } = setUp(['cashier'])
    api.confirmReset = true
    api.showResetModal()
    await api.performReset()
    expect(clear).not.toHaveBeenCalled()
    expect(error).toHaveBeenCalledWith('Only a store administrator can reset the app.')
  })

  it('resets with the device till and leaves the restart to the store, which has asked once already', async () => {
    vi.useFakeTimers()
    const { api, clear, success } = setUp(['store-admin'])
    api.confirmReset = true
    await api.performReset()
    expect(clear).toHaveBeenCalledWith(5)
    expect(success).toHaveBeenCalledWith('Application reset successful! Restarting...')
    vi.advanceTimersByTime(5000)
    expect(stub.callsOf('process.relaunch')).toEqual([])
    expect(api.confirmReset).toBe(true)
  })

  it('closes on "Cancel" pressed while it still fades in, and stays closed', async () => {
    const { api } = setUp(['store-admin'])
    const dialog = document.getElementById('resetModal')!
    const onPage = () => dialog.classList.contains('show') || document.querySelector('.modal-backdrop') !== null
    const seen: string[] = []
    for (const type of ['show', 'shown', 'hide', 'hidden']) dialog.addEventListener(`${type}.bs.modal`, () => seen.push(type))
    api.showResetModal()
    await until(() => expect(onPage()).toBe(true))
    dialog.querySelector<HTMLButtonElement>('.modal-footer .btn-secondary')!.click()
    // Ended hidden, and acted on that (a task after the event) without opening again.
    await until(() => expect(seen.at(-1)).toBe('hidden'))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(seen.at(-1)).toBe('hidden')
    expect(onPage()).toBe(false)
  })

  it('shows a thrown failure and keeps the tick', async () => {
    const { api, clear, error, success } = setUp(['store-admin'])
    clear.mockRejectedValueOnce(new Error('Network Error'))
    api.confirmReset = true
    await api.performReset()
    expect(error).toHaveBeenCalledWith('Failed to reset application: Network Error')
    expect(success).not.toHaveBeenCalled()
    expect(api.confirmReset).toBe(true)
  })
})

describe('ProductReloader', () => {
  type Reloader = { performReload(): Promise<void>; progress: number; loading: boolean; statusMessage: string }

  function setUp(online: boolean, fetch: (mode: string, progress?: (d: number, t: number) => void) => Promise<void>) {
    useOnlineStatusStore().updateOnlineStatus(online)
    const offlineSync = useOfflineSyncStore()
    offlineSync.fetchAllStocksAndSave = vi.fn(fetch) as unknown as typeof offlineSync.fetchAllStocksAndSave
    offlineSync.loadLastProductsReloadTime = vi.fn(async () => {})
    const error = vi.spyOn(Notifier, 'error').mockImplementation(() => {})
    const success = vi.spyOn(Notifier, 'success').mockImplementation(() => {})
    const w = mountIn(ProductReloader)
    return { w, api: w.vm as unknown as Reloader, offlineSync, error, success }
  }

  it('reports progress and says "reloaded" only after a finished reload', async () => {
    const seen: Array<[number, string]> = []
    const ctx = setUp(true, async (_mode, progress) => {
      for (const done of [100, 200, 250]) {
        progress?.(done, 250)
        seen.push([ctx.api.progress, ctx.api.statusMessage])
      }
      ctx.offlineSync.lastProductsReloadTime = new Date().toISOString()
    })
    await ctx.api.performReload()
    expect(seen).toEqual([
      [40, 'Loading products 100 of 250...'],
      [80, 'Loading products 200 of 250...'],
      [100, 'Loading products 250 of 250...'],
    ])
    expect(ctx.success).toHaveBeenCalledWith('Products reloaded successfully!')
    expect(ctx.w.emitted('products-reloaded')).toHaveLength(1)
    expect([ctx.api.loading, ctx.api.progress, ctx.api.statusMessage]).toEqual([false, 0, ''])
  })

  it.each([
    ['offline', false, async () => {}, 'Failed to reload products: No internet, operation requires Internet!'],
    ['a reload that did nothing', true, async () => {}, 'Failed to reload products: The products were not reloaded'],
    ['a failed page', true, async () => { throw new Error('received 100 of 250 products') }, 'Failed to reload products: received 100 of 250 products'],
  ])('%s is a failure, without the success toast or the event', async (_case, online, fetch, text) => {
    const ctx = setUp(online as boolean, fetch as () => Promise<void>)
    await ctx.api.performReload()
    expect(ctx.error).toHaveBeenCalledWith(text)
    expect(ctx.success).not.toHaveBeenCalled()
    expect(ctx.w.emitted('products-reloaded')).toBeUndefined()
  })
})

// The root: its start-up order, the screen rule, the store logo and the guarded menu actions.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import App from '@/App.vue'
import defaultStoreLogo from '@/assets/images/store.png'
import { useAuthStore } from '@/stores/auth'
import { useLoaderStore } from '@/stores/loader'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import { installHostStub, removeHostStub, type HostStub } from './hostStub'
import { until } from './until'

let stub: HostStub
let pinia: Pinia
let wrapper: VueWrapper | null = null
const order: string[] = []

function prepareStores(setup: { till?: boolean; user?: { roles: string[] } | null; failTill?: boolean } = {}) {
  const auth = useAuthStore()
  const offlineSync = useOfflineSyncStore()
  auth.initializeTill = vi.fn(async () => {
    order.push('initializeTill')
    if (setup.failTill) throw new Error('broken till store')
    if (setup.till) auth.$patch({ tillD: { id: 7, code: 'TM-007' }, activeStoreD: { id: 1, name: '<b>Corner</b> Shop' } })
    return null
  })
  auth.initializeAuth = vi.fn(async () => {
    order.push('initializeAuth')
    if (setup.user) auth.$patch({ userD: { id: 1, username: 'u', name: 'U', ...setup.user } })
    return null
  })
  auth.initializeTills = vi.fn(async () => {
    order.push('initializeTills')
  })
  offlineSync.startPeriodicFetch = vi.fn(() => {
    order.push('startPeriodicFetch')
  })
  offlineSync.syncOfflineOnlineData = vi.fn(async () => {})
  offlineSync.stopPeriodicFetch = vi.fn()
  offlineSync.stopPeriodicProductsReload = vi.fn()
  return { auth, offlineSync }
}

async function mountApp(): Promise<VueWrapper> {
  wrapper = mount(App, { global: { plugins: [pinia] }, attachTo: document.getElementById('app')! })
  await flushPromises()
  await new Promise((r) => setTimeout(r, 0))
  await flushPromises()
  return wrapper
}

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>'
  order.length = 0
  pinia = createPinia()
  setActivePinia(pinia)
  stub = installHostStub()
  stub.commands['check_online_status'] = () => true
  stub.services['shell.run'] = () => ({ code: 0, stdout: '3.1.4\n', stderr: '' })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  removeHostStub()
  vi.restoreAllMocks()
})

describe('App start-up', () => {
  it('runs in order, and a failing print registration does not skip the rest', async () => {
    stub.host.listen = vi.fn(async () => {
      order.push('listen')
      throw 'listening refused'
    })
    prepareStores()
    const loader = useLoaderStore()
    const show = vi.spyOn(loader, 'showLoader')
    await mountApp()
    // Login (mounted first) restores the till on its own, then the root's sequence runs;
    // the print service asks for its two events at once.
    expect(order).toEqual(['initializeTill', 'listen', 'listen', 'initializeTill', 'initializeAuth', 'initializeTills', 'startPeriodicFetch'])
    expect(show).toHaveBeenCalledTimes(1)
    expect(loader.isLoading).toBe(false)
    await wrapper!.find('.dropdown-trigger').trigger('click')
    expect(wrapper!.text()).toContain('Update App (v3.1.4)')
  })

  it('hides the overlay and keeps the page usable when a restore step throws', async () => {
    prepareStores({ failTill: true })
    await mountApp()
    expect(order).not.toContain('startPeriodicFetch')
    expect(useLoaderStore().isLoading).toBe(false)
    expect(wrapper!.find('.login-box').exists()).toBe(true)
  })

  it.each([
    [{ till: false, user: null }, '.login-box'],
    [{ till: true, user: null }, '.users-page'],
    [{ till: false, user: { roles: ['cashier'] } }, '.select-till-page'],
  ])('shows the screen of the restored state %o', async (setup, selector) => {
    prepareStores(setup)
    await mountApp()
    // The screens after the login come in chunks of their own.
    await until(() => expect(wrapper!.find(selector).exists()).toBe(true))
  })

  it('shows the sales screen once a user is logged in on a registered till', async () => {
    prepareStores({ till: true, user: { roles: ['cashier'] } })
    await mountApp()
    await until(() => expect(wrapper!.find('.screen-area .till-screen').exists()).toBe(true))
    expect(wrapper!.find('.till-code').text()).toBe('TM-007')
    // Outside text is text.
    expect(wrapper!.find('.store-name').text()).toBe('<b>Corner</b> Shop')
    expect(wrapper!.find('.store-name b').exists()).toBe(false)
  })
})

describe('App store logo', () => {
  it('shows a data URL as it is, and falls back to the bundled picture once only', async () => {
    const { auth } = prepareStores()
    await mountApp()
    const logo = () => wrapper!.find('img.store-logo')
    expect(logo().attributes('src')).toBe(defaultStoreLogo)

    const dataUrl = 'data:image/png;base64,AAAA'
    auth.$patch({ activeStoreD: { id: 1, name: 'S', localDp: dataUrl } })
    await flushPromises()
    expect(logo().attributes('src')).toBe(dataUrl)
    expect(stub.callsOf('fs.exists')).toEqual([])

    await logo().trigger('error')
    expect(logo().attributes('src')).toBe(defaultStoreLogo)
    await logo().trigger('error') // the default picture failing too changes nothing
    expect(logo().attributes('src')).toBe(defaultStoreLogo)

    // A cached file that is gone gives the default picture.
    auth.$patch({ activeStoreD: { id: 1, name: 'S', localDp: 'cached-images%2Fstore-9.png' } })
    await flushPromises()
    expect(stub.callsOf('fs.exists').map((c) => String(c.args.path))).toContainEqual(expect.stringMatching(/^cached-images.store-9\.png$/))
    expect(logo().attributes('src')).toBe(defaultStoreLogo)
  })
})

describe('App menu', () => {
  const labels = () =>
    wrapper!.findAll('.menu-item').map((b) => b.text().replace(/^\S+?(?=[A-Z])/, '').trim())

  it('lists the administrator entries only for a store administrator', async () => {
    const { auth } = prepareStores({ till: true, user: { roles: ['cashier'] } })
    await mountApp()
    await wrapper!.find('.dropdown-trigger').trigger('click')
    expect(labels()).toEqual(['Reload Products', 'Update App (v3.1.4)', 'Logout'])
    expect(wrapper!.findAll('.menu-separator')).toHaveLength(3)
    auth.$patch({ userD: { id: 2, username: 'a', roles: ['store-admin'] } })
    await flushPromises()
    expect(labels()).toEqual(['Printer Settings', 'Reload Products', 'Update App (v3.1.4)', 'Reset App', 'Logout'])
    expect(wrapper!.findAll('.menu-separator')).toHaveLength(5)
  })

  it('closes the panel once an entry is chosen, not on its heading, and on a click outside', async () => {
    prepareStores({ till: true, user: { roles: ['cashier'] } })
    await mountApp()
    const trigger = () => wrapper!.find('.dropdown-trigger')
    await trigger().trigger('click')
    await wrapper!.find('.dropdown-header').trigger('click')
    expect(wrapper!.find('.dropdown-panel').exists()).toBe(true)
    await wrapper!.findAll('.menu-item').find((b) => b.text().includes('Reload Products'))!.trigger('click')
    expect(trigger().attributes('aria-expanded')).toBe('false')
    await trigger().trigger('click')
    expect(wrapper!.find('.dropdown-panel').exists()).toBe(true)
    document.body.click()
    await flushPromises()
    expect(trigger().attributes('aria-expanded')).toBe('false')
  })
})

// The screen as a whole: what mounting runs and unmounting stops, the user's picture,
// a finished products reload, the shortcuts that need no dialog, and the structure sync.
import { describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Swal from 'sweetalert2'
import Till from '@/components/till/Till.vue'
import { AVATAR_FEMALE } from '@/components/avatars'
import { onSearchEnter, searchFieldScan } from '@/flows/searchEntry'
import { HEALTH_CHECK_INTERVAL_MS } from '@/flows/sync'
import { buildOpenShiftRecord } from '@/records/sale'
import { offlineBalanceStore } from '@/services/db'
import { useAuthStore } from '@/stores/auth'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { useTillProductsStore } from '@/stores/tillProducts'
import { useCartStore } from '@/stores/cart'
import { product, seated } from '../../tillSupport'
import { until } from '../../until'

vi.mock('sweetalert2', () => ({ default: { fire: vi.fn(async () => ({ isConfirmed: false })), isVisible: vi.fn(() => false), close: vi.fn() } }))

async function mounted(opts: Parameters<typeof seated>[0] = {}) {
  const seat = await seated(opts)
  await seat.sync.saveProductsToLocalForage([product(1, { price: 10, code: 'A1' }), product(2, { price: 20, code: 'B2', category: '2' })])
  // The user's shift is open: the opening dialog would hold every key.
  const auth = useAuthStore()
  const shift = buildOpenShiftRecord({ uniqueID: 'SHIFT-1', tillCode: 'T-1', storeID: auth.getStoreD!.id, userID: auth.getUser!.id, openingEntry: '0' })
  await offlineBalanceStore.setItem(shift.uniqueID, shift)
  vi.spyOn(seat.sync, 'storeTransferPOSAccounts').mockResolvedValue(undefined)
  const health = vi.spyOn(seat.sync, 'verifyDatabaseHealth').mockResolvedValue(false)
  const fill = vi.spyOn(seat.sync, 'initializeProductsDB').mockResolvedValue(null as never)
  const timers = vi.spyOn(globalThis, 'setInterval')
  const wrapper = mount(Till, { attachTo: document.body })
  // The mount sequence waits on the local database; on a busy machine that takes a while.
  // Its last step sets the half-hourly check of the search table.
  await until(() => expect(health).toHaveBeenCalled())
  await until(() => expect(timers.mock.calls.some((c) => c[1] === HEALTH_CHECK_INTERVAL_MS)).toBe(true))
  await flushPromises()
  return { ...seat, wrapper, health, fill }
}

const press = (init: KeyboardEventInit) => window.dispatchEvent(new KeyboardEvent('keydown', { cancelable: true, ...init }))

describe('the sales screen', () => {
  it('checks the search table at mount and every 30 minutes, and stops listening when it goes', async () => {
    const setInterval = vi.spyOn(globalThis, 'setInterval')
    const { wrapper, health, fill, page, toasts } = await mounted()
    expect(page.logs).toContain('warn Product database verification failed, attempting to initialize')
    expect(fill).toHaveBeenCalledWith()
    const timer = setInterval.mock.calls.find((c) => c[1] === HEALTH_CHECK_INTERVAL_MS)
    expect(timer).toBeDefined()
    health.mockResolvedValueOnce(false)
    await (timer![0] as () => Promise<void>)()
    await flushPromises()
    expect(fill).toHaveBeenLastCalledWith(true)
    expect(page.logs).toContain('warn Periodic database health check failed, attempting repair')

    press({ key: 'e', altKey: true })
    expect(toasts.error).toEqual(['Cart is already empty!'])
    wrapper.unmount()
    expect(page.logs).toContain('log Clearing database health check interval')
    press({ key: 'e', altKey: true })
    expect(toasts.error).toEqual(['Cart is already empty!'])
  })

  it('shows the first cached products in brand order, and all of them again after a products reload', async () => {
    const { wrapper } = await mounted()
    const brands = () => wrapper.findAll('.product-card .product-brand').map((b) => b.text())
    expect(brands()).toEqual(['Brand 1', 'Brand 2'])
    await useTillProductsStore().handleCategoryClick(2)
    await flushPromises()
    expect(brands()).toEqual(['Brand 2'])
    useTillProductsStore().productsReloaded++
    await flushPromises()
    expect(useTillProductsStore().selectedCategory).toBe('all')
    expect(brands()).toEqual(['Brand 1', 'Brand 2'])
    wrapper.unmount()
  })

  it('takes a scanned code out of the focused field, keeping what was typed after; a held scan is looked up by itself beside the person\'s text', async () => {
    const { wrapper } = await mounted()
    const field = document.getElementById('productInput') as HTMLInputElement
    const type = (text: string) => {
      field.value = text
      field.dispatchEvent(new Event('input', { bubbles: true }))
    }
    field.focus()
    type('A1')
    const entered = onSearchEnter('A1')
    // The next scan's first key, typed before the code has left the field.
    type('A1B')
    await entered
    await until(() => expect(field.value).toBe('B'))
    expect(document.activeElement).toBe(field)
    expect([field.selectionStart, field.selectionEnd]).toEqual([1, 1])
    expect(useCartStore().cart.map((l) => l.SID)).toEqual([1])

    // A scan after the person's "s": its code looked up by itself, the field back to "s".
    type('sB')
    await searchFieldScan('B2', { value: 's', caret: 1 })
    await until(() => expect(field.value).toBe('s'))
    expect(useCartStore().cart.map((l) => l.SID)).toEqual([1, 2])
    // A scan nothing took stands where it was scanned, selected: the next scan replaces it.
    type('sZ')
    await searchFieldScan('ZZ9', { value: 's', caret: 1 })
    await until(() => expect(field.value).toBe('sZZ9'))
    expect([field.selectionStart, field.selectionEnd]).toEqual([1, 4])
    expect(useCartStore().cart).toHaveLength(2)
    wrapper.unmount()
  })

  it("shows a female user's default picture when she has none cached, and her name and the till's code", async () => {
    const { wrapper } = await mounted({ user: { id: 11, name: 'Grace Eze', gender: 'female', roles: ['cashier'], localDp: null } })
    expect(wrapper.find('.user-picture').attributes('src')).toBe(AVATAR_FEMALE)
    expect(wrapper.find('.user-name').text()).toBe('Grace Eze')
    expect(wrapper.find('.till-id').text()).toBe('Till ID: TM-001')
    expect(wrapper.find('.badge-payment').exists()).toBe(true)
    wrapper.unmount()
  })

  it('refuses the sync shortcut and the structure sync while offline; Alt+P and Alt+H need a cart', async () => {
    const { wrapper, toasts, page } = await mounted()
    const online = useOnlineStatusStore()
    vi.spyOn(online, 'initializeOnlineStatus').mockImplementation(() => () => undefined)
    online.updateOnlineStatus(false)
    await flushPromises()
    expect(wrapper.find('.sync-off').exists()).toBe(true)
    press({ key: 's', altKey: true })
    expect(toasts.error).toEqual(['Cannot sync, you are offline'])
    expect(page.logs).toContain('log Cannot sync, offline')
    await (wrapper.vm as unknown as { handleSyncStrc: () => Promise<void> }).handleSyncStrc()
    expect(vi.mocked(Swal.fire).mock.calls.at(-1)?.[0]).toMatchObject({ title: 'No Internet!', text: 'Cannot sync structure data while offline.' })
    press({ key: 'p', altKey: true })
    press({ key: 'h', altKey: true })
    expect(toasts.error.slice(1)).toEqual(['Cart is empty!', 'Cart is empty!'])
    useCartStore().addToCart(product(1, { price: 10 }))
    press({ key: 'h', altKey: true })
    // The held cart is written to IndexedDB first; a loaded machine takes its time.
    await until(() => expect(toasts.success).toContain('Invoice held successfully'))
    wrapper.unmount()
  })
})

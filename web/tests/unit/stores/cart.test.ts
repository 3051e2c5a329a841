// The cart's lines against stock, removal, emptying with its log record, and held carts:
// holding, recalling and clearing one list without losing a change.
import { describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import type { ProductRecord } from '@/stores/offlineSync'
import Swal from 'sweetalert2'
import { deletedCartStore, STORE_KEYS } from '@/services/db'
import { holdInvoice } from '@/flows/checkout'
import { holdInvoicesStore, REMOVE_SLIDE_MS, useCartStore } from '@/stores/cart'
import { AMOUNT_TOO_LARGE } from '@/utils/money'
import { useAuthStore } from '@/stores/auth'
import { usePaymentStore } from '@/stores/payment'
import type { HeldCartRecord } from '@/records/sale'
import { product, seated } from '../tillSupport'

vi.mock('sweetalert2', () => ({ default: { fire: vi.fn(async () => ({ isConfirmed: true })), isVisible: vi.fn(() => false) } }))

const STOCK = "The quantity you're adding exceeds the available stock!"

describe('lines and stock', () => {
  it('follows the stock rules unless SalesQty is "Y"', async () => {
    const { toasts } = await seated()
    const cart = useCartStore()
    const low = product(1, { price: 10, stock: 3 })
    for (let i = 0; i < 4; i++) cart.addToCart(low)
    expect(cart.cart[0]!.qty).toBe(3)
    expect(toasts.error).toEqual([STOCK])
    cart.addToCart(product(2, { price: 10, stock: 0 }))
    expect(cart.cart[1]!.qty).toBe(1)
    cart.addToCart(product(3, { price: 10, active: '0' }))
    expect(cart.cart).toHaveLength(2)
    cart.qtyKeyUp(0, '7')
    expect(cart.cart[0]!.qty).toBe(3)
    cart.qtyKeyUp(0, '')
    expect(cart.cart[0]!.qty).toBe(1)
    cart.decreaseQuantity(0)
    expect(cart.cart[0]!.qty).toBe(1)
    expect(toasts.error).toEqual([STOCK, STOCK, 'The product is not active!', 'The Quantity you entered is greater than the available stock!'])
  })

  it('never takes a line below what a sale carries: a stock below one unit, or negative, keeps the quantity', async () => {
    const { toasts } = await seated()
    const cart = useCartStore()
    for (const stock of [0, -4, 0.5]) {
      cart.addToCart(product(10, { price: 300, stock }))
      cart.addToCart(product(10, { price: 300, stock }))
      cart.qtyKeyUp(0, '2')
      cart.increaseQuantity(0)
      expect(cart.cart[0]!.qty, `stock ${stock}`).toBe(1)
      cart.emptyCart()
    }
    expect(toasts.error).toHaveLength(12)
  })

  it('waits while a typed quantity can still become one above 0, and takes the finished value', async () => {
    await seated()
    const cart = useCartStore()
    cart.addToCart(product(1, { price: 10, stock: 50 }))
    cart.qtyKeyUp(0, '3')
    for (const typing of ['0', '0.', '0.0']) {
      cart.qtyKeyUp(0, typing, false)
      expect(cart.cart[0]!.qty).toBe(3)
    }
    cart.qtyKeyUp(0, '0.05', false)
    expect(cart.cart[0]!.qty).toBe(0.05)
    // Finished (Enter, leaving the field): not above 0 becomes 1.
    cart.qtyKeyUp(0, '0.', true)
    expect(cart.cart[0]!.qty).toBe(1)
    cart.qtyKeyUp(0, '', false)
    expect(cart.cart[0]!.qty).toBe(1)
  })

  it('counts a typed quantity to two decimals, and refuses one above the money ceiling', async () => {
    const { toasts } = await seated({ settings: { SalesQty: 'Y' } })
    const cart = useCartStore()
    cart.addToCart(product(1, { price: 1800, stock: 0 }))
    cart.qtyKeyUp(0, '1.255')
    expect([cart.cart[0]!.qty, cart.cart[0]!.Sub]).toEqual([1.25, 2250])
    // 0.0001 is 0 to two decimals: not above 0, it becomes 1.
    cart.qtyKeyUp(0, '0.0001')
    expect([cart.cart[0]!.qty, cart.total]).toEqual([1, 1800])
    cart.qtyKeyUp(0, '12345678901234567890')
    expect(cart.cart[0]!.qty).toBe(1)
    expect(toasts.error).toEqual([AMOUNT_TOO_LARGE])
  })

  it('sells beyond stock with SalesQty "Y": ten scans of a product without stock make one line of 10', async () => {
    const { toasts } = await seated({ settings: { SalesQty: 'Y' } })
    const cart = useCartStore()
    for (let i = 0; i < 10; i++) cart.addToCart(product(1, { price: 10, stock: 0 }))
    expect(cart.cart.map((l) => l.qty)).toEqual([10])
    expect(toasts.error).toEqual([])
  })

  it('adds a product spread from a reactive one (its members reactive too) as its own copy', async () => {
    await seated()
    const cart = useCartStore()
    const shown = reactive(product(8, { price: 200, tiers: [{ qty: '6', price: '1000', name: 'Pack' }] }))
    cart.addToCart({ ...shown } as ProductRecord)
    cart.cart[0]!.qty = 7
    expect([cart.cart[0]!.Sub, cart.cart[0]!.stockIn]).toEqual([1200, 'Pack'])
    expect(shown.stockIn).toBe('Piece')
  })

  it('removes a single line after its slide unless DelSingle is "N"', async () => {
    await seated({ settings: { DelSingle: 'N' } })
    const cart = useCartStore()
    cart.addToCart(product(1, { price: 10 }))
    await cart.deleteItem(0)
    expect(cart.cart).toHaveLength(1)
    useAuthStore().activeStoreD!.settings!.DelSingle = 'Y'
    cart.addToCart(product(2, { price: 10 }))
    const gone = cart.deleteItem(0)
    expect(cart.isRemoving(cart.cart[0]!)).toBe(true)
    expect(cart.cart).toHaveLength(2)
    await gone
    expect(REMOVE_SLIDE_MS).toBe(300)
    expect(cart.cart.map((l) => l.SID)).toEqual([2])
  })

  it('logs an emptied cart under a fresh id, and keeps the lines when the log cannot be written', async () => {
    const { page } = await seated()
    const cart = useCartStore()
    cart.addToCart(product(5, { price: 10 }))
    cart.addToCart(product(6, { price: 10 }))
    cart.activeInvID = 44
    await cart.cartClear()
    expect(cart.cart).toEqual([])
    expect(cart.activeInvID).toBe(0)
    const records: unknown[] = []
    await deletedCartStore.iterate((v) => void records.push(v))
    expect(records).toEqual([expect.objectContaining({ tillID: 101, storeID: 1, userID: 11, cartIDs: [5, 6] })])

    cart.addToCart(product(7, { price: 10 }))
    vi.spyOn(deletedCartStore, 'setItem').mockRejectedValueOnce(new Error('disk full'))
    await cart.cartClear()
    expect(cart.cart.map((l) => l.SID)).toEqual([7])
    expect(page.logs.some((l) => l.startsWith('error Error saving Deleted Cart:'))).toBe(true)
  })
})

async function heldList(): Promise<HeldCartRecord[]> {
  return ((await holdInvoicesStore.getItem(STORE_KEYS.heldInvoices)) as HeldCartRecord[]) ?? []
}

describe('held carts', () => {
  it('keeps both of two quick holds, each with its own id, and resets the payment fields', async () => {
    const { toasts } = await seated()
    const cart = useCartStore()
    const payment = usePaymentStore()
    cart.addToCart(product(1, { price: 10 }))
    payment.cashRcv = 500
    const first = holdInvoice()
    // The second cart is filled and held while the first hold is still writing.
    cart.addToCart(product(2, { price: 20 }))
    const second = holdInvoice()
    await Promise.all([first, second])
    const list = await heldList()
    expect(list.map((r) => r.cart.map((l) => l.SID))).toEqual([[1], [2]])
    expect(new Set(list.map((r) => r.invID)).size).toBe(2)
    expect(list.map((r) => r.totalDue)).toEqual([10, 20])
    expect(cart.cart).toEqual([])
    expect(payment.cashRcv).toBe(0)
    expect(toasts.success).toEqual(['Invoice held successfully', 'Invoice held successfully'])
    await holdInvoice()
    expect(toasts.error).toEqual(['No item on Cart to hold'])
  })

  it('recalls the record it found by its place, replacing the cart; a repeated id leaves the other record', async () => {
    await seated()
    const cart = useCartStore()
    const record = (sid: number, userID = 11) => ({ invID: '2612151030150', storeID: 1, userID, userD: 'Grace Eze', cart: [{ ...product(sid, { price: 30 }), qty: 2 }], totalDue: 0, invTimeStamp: '2026-12-15 10:30:15' })
    await holdInvoicesStore.setItem(STORE_KEYS.heldInvoices, [record(1), record(2), { ...record(3), storeID: 2 }])
    cart.addToCart(product(9, { price: 1 }))
    cart.showholdInvoiceModal = true
    await cart.handleInvoiceHeld('2612151030150')
    expect(cart.cart.map((l) => [l.SID, l.qty, l.Sub])).toEqual([[1, 2, 60]])
    expect(cart.showholdInvoiceModal).toBe(false)
    expect((await heldList()).map((r) => r.cart[0]!.SID)).toEqual([2, 3])
    await cart.handleInvoiceHeld('2612151030150')
    await cart.handleInvoiceHeld('2612151030150')
    expect((await heldList()).map((r) => r.cart[0]!.SID)).toEqual([3])
  })

  it('lists and clears by the role rule: an administrator every cart of the store, others their own', async () => {
    await seated({ user: { id: 11, name: 'Grace Eze', roles: ['cashier'] } })
    const cart = useCartStore()
    const held = (userID: number, storeID: number, sid: number) => ({ invID: String(sid), storeID, userID, userD: 'x', cart: [product(sid, { price: 1 })], totalDue: 1, invTimeStamp: '' })
    await holdInvoicesStore.setItem(STORE_KEYS.heldInvoices, [held(11, 1, 1), held(12, 1, 2), held(11, 2, 3)])
    expect((await cart.loadHoldInvoices()).map((r) => r.invID)).toEqual(['1'])
    useAuthStore().userD = { id: 2, username: 'manager', name: 'Tunde Bello', roles: ['store-admin'] } as never
    expect((await cart.loadHoldInvoices()).map((r) => r.invID)).toEqual(['1', '2'])
    useAuthStore().userD = { id: 11, username: 'cashier', name: 'Grace Eze', roles: ['cashier'] } as never
    await cart.clearHold()
    expect((await heldList()).map((r) => r.invID)).toEqual(['2', '3'])
    expect(vi.mocked(Swal.fire).mock.calls.at(-1)?.[0]).toMatchObject({ title: 'Deleted!', text: 'All hold invoices have been cleared.' })
  })

  it('keeps the cart when holding fails, and says nothing is held when the list is empty', async () => {
    const { toasts } = await seated()
    const cart = useCartStore()
    await cart.holdInvoiceModal()
    expect(toasts.error).toEqual(['No Invoice Held!'])
    cart.addToCart(product(1, { price: 10 }))
    vi.spyOn(holdInvoicesStore, 'setItem').mockRejectedValueOnce(new Error('quota'))
    await holdInvoice()
    expect(cart.cart).toHaveLength(1)
    expect(toasts.error.at(-1)).toBe('Failed to hold invoice. Please try again.')
  })
})

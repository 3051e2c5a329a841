// Line prices and totals through the cart store and through the rendered footer: tiers,
// VAT, service charge, discount and rounding, all exact.
import { describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import CartColumn from '@/components/till/CartColumn.vue'
import { useCartStore } from '@/stores/cart'
import { usePaymentStore } from '@/stores/payment'
import { product, seated, type ProductPlan } from '../tillSupport'

vi.mock('sweetalert2', () => ({ default: { fire: vi.fn(async () => ({ isConfirmed: false })), isVisible: vi.fn(() => false) } }))

const DOZEN_AND_PACK = [{ qty: '6', price: '1000', name: 'Pack' }, { qty: '12', price: '1800', name: 'Dozen' }]

interface Case {
  name: string
  settings?: Record<string, string>
  lines: Array<ProductPlan & { qty: number }>
  discount?: number
  serviceChargeOff?: boolean
  subs?: number[]
  expect: { total: number; vat?: number; sc?: number; due: number }
  footer?: { vat?: string | null; sc?: string | null; sub?: string | null; total: string }
}

const cases: Case[] = [
  { name: '4.10 x 15 rounds to 62, not 61', lines: [{ price: '4.10', qty: 15 }], subs: [61.5], expect: { total: 62, due: 62 }, footer: { vat: null, sub: null, total: 'Total: ₦62' } },
  { name: 'VAT 8.8 % of 375 is 33, not 34', settings: { VATNumber: '8.8' }, lines: [{ price: 375, qty: 1 }], expect: { total: 375, vat: 33, due: 408 }, footer: { vat: 'VAT (8.8%): ₦33', sub: 'Sub Total: ₦375', total: 'Total: ₦408' } },
  { name: '3 x 33.33: the line keeps 99.99, the total is 100', lines: [{ price: 33.33, qty: 3 }], subs: [99.99], expect: { total: 100, due: 100 } },
  { name: 'tiers compare as numbers: 14 of 12 @ 1,800 / 6 @ 1,000 / 200 cost 2,200', lines: [{ price: 200, qty: 14, tiers: DOZEN_AND_PACK }], subs: [2200], expect: { total: 2200, due: 2200 } },
  { name: 'only the largest tier counts: 20 cost 3,400', lines: [{ price: 200, qty: 20, tiers: DOZEN_AND_PACK }], subs: [3400], expect: { total: 3400, due: 3400 } },
  { name: 'one tier of 6 @ 1,000: 14 cost 2,400', lines: [{ price: 200, qty: 14, tiers: [{ qty: '6', price: '1000', name: 'Pack' }] }], subs: [2400], expect: { total: 2400, due: 2400 } },
  { name: 'a tier total is cut to its whole part', lines: [{ price: 10, qty: 4, tiers: [{ qty: 3, price: '100.5', name: 'Three' }] }], subs: [110], expect: { total: 110, due: 110 } },
  { name: 'tiers of quantity 0, missing or not a number are skipped', lines: [{ price: 200, qty: 7, tiers: [{ qty: 0, price: 1, name: 'Zero' }, { qty: undefined, price: 1, name: 'None' }, { qty: 'abc', price: 1, name: 'Text' }] }], subs: [1400], expect: { total: 1400, due: 1400 } },
  { name: 'VAT 7.5 % of 1,001 is 76 (75.075 rounded up)', settings: { VATNumber: '7.5' }, lines: [{ price: 1001, qty: 1 }], expect: { total: 1001, vat: 76, due: 1077 } },
  { name: 'a service charge of 5 % of 1,001 is 51', settings: { ServiceCharge: '5', ServiceChargeType: 'P' }, lines: [{ price: 1001, qty: 1 }], expect: { total: 1001, sc: 51, due: 1052 }, footer: { vat: null, sc: 'Service Charge (5): ₦51', sub: 'Sub Total: ₦1,001', total: 'Total: ₦1,052' } },
  { name: 'a fixed service charge of 5', settings: { ServiceCharge: '5', ServiceChargeType: 'F' }, lines: [{ price: 1001, qty: 1 }], expect: { total: 1001, sc: 5, due: 1006 } },
  { name: 'the service-charge box unticked', settings: { ServiceCharge: '5', ServiceChargeType: 'P' }, serviceChargeOff: true, lines: [{ price: 1001, qty: 1 }], expect: { total: 1001, sc: 0, due: 1001 } },
  { name: 'a discount above the grand total leaves 0 due', lines: [{ price: 1500, qty: 2 }], discount: 5000, expect: { total: 3000, due: 0 } },
  { name: 'VAT and service charge on the rounded sub total, before the discount', settings: { VATNumber: '7.5', ServiceCharge: '10', ServiceChargeType: 'P' }, lines: [{ price: '0.1', qty: 3 }, { price: '999.65', qty: 1 }], discount: 50, expect: { total: 1000, vat: 75, sc: 100, due: 1125 } },
]

describe('cart pricing', () => {
  it.each(cases)('$name', async (c) => {
    await seated({ settings: c.settings })
    const cart = useCartStore()
    const payment = usePaymentStore()
    c.lines.forEach((l, i) => cart.addToCart(product(i + 1, l)))
    c.lines.forEach((l, i) => (cart.cart[i]!.qty = l.qty))
    if (c.serviceChargeOff) cart.isServiceChargeEnabled = false
    if (c.discount !== undefined) payment.discount = c.discount
    if (c.subs) expect(cart.cart.map((l) => l.Sub)).toEqual(c.subs)
    expect(cart.total).toBe(c.expect.total)
    expect(cart.vatAmount).toBe(c.expect.vat ?? 0)
    expect(cart.serviceChargeAmount).toBe(c.expect.sc ?? 0)
    expect(cart.totalDue).toBe(c.expect.due)
    if (c.footer) {
      const wrapper = mount(CartColumn)
      await nextTick()
      const text = (sel: string) => (wrapper.find(sel).exists() ? wrapper.find(sel).text().replace(/\s+/g, ' ') : null)
      if ('vat' in c.footer) expect(text('.vat')).toBe(c.footer.vat)
      if ('sc' in c.footer) expect(text('.service-charge')).toBe(c.footer.sc)
      if ('sub' in c.footer) expect(text('.sub-total')).toBe(c.footer.sub)
      expect(text('#cartTotal')).toBe(c.footer.total)
      wrapper.unmount()
    }
  })

  it('keeps the tier label when a later quantity leaves no tier, and keeps the tiers largest first', async () => {
    await seated()
    const cart = useCartStore()
    cart.addToCart(product(1, { price: 200, tiers: [{ qty: '6', price: '1000', name: 'Pack' }, { qty: '12', price: '1800', name: 'Dozen' }] }))
    const line = cart.cart[0]!
    line.qty = 14
    expect([line.Sub, line.stockIn]).toEqual([2200, 'Dozen'])
    expect(line.discounts.map((t) => t.name)).toEqual(['Dozen', 'Pack'])
    line.qty = 5
    expect([line.Sub, line.stockIn]).toEqual([1000, 'Dozen'])
  })

  it('totals what is received, the change, and whether the sale can be processed', async () => {
    await seated()
    const cart = useCartStore()
    const payment = usePaymentStore()
    cart.addToCart(product(1, { price: '1999.99' }))
    expect(cart.totalDue).toBe(2000)
    payment.cashRcv = 1000.1
    payment.posRcv = 999.2
    payment.transferRcv = ''
    expect([cart.totalRcv, cart.totalChange, cart.toBeProcessed]).toEqual([1999.3, 0, false])
    payment.transferRcv = 0.8
    expect([cart.totalRcv, cart.totalChange, cart.toBeProcessed]).toEqual([2000.1, 0.1, true])
  })
})

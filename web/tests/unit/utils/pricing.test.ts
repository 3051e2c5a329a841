import { describe, expect, it } from 'vitest'
import { cartSubTotal, computeCartTotals, priceCartLine, serviceChargeAmountOf, vatAmountOf } from '@/utils/pricing'

const tiers = [
  { qty: 6, price: 1000, name: 'Half' },
  { qty: 12, price: 1800, name: 'Dozen' },
]

describe('line pricing', () => {
  it.each([
    [20, 3400, 'Dozen'],
    [14, 2200, 'Dozen'],
    [12, 1800, 'Dozen'],
    [7, 1200, 'Half'],
    [5, 1000, null],
  ])('quantity %i costs %i (tier %s)', (qty, sub, tierName) => {
    const priced = priceCartLine({ qty, sellingPrice: 200, discounts: tiers })
    expect(priced.Sub).toBe(sub)
    expect(priced.tier?.name ?? null).toBe(tierName)
    expect(priced.discounts.map((t) => t.qty)).toEqual([12, 6])
  })

  it('prices by a single tier from its quantity up, and below it at the selling price', () => {
    const pack = [{ qty: '6', price: '1000', name: 'Pack' }]
    expect(priceCartLine({ qty: 14, sellingPrice: 200, discounts: pack }).Sub).toBe(2400)
    expect(priceCartLine({ qty: 5, sellingPrice: 200, discounts: pack })).toMatchObject({ Sub: 1000, tier: null })
  })

  it('cuts a tier total to its whole part and leaves a plain line exact', () => {
    expect(priceCartLine({ qty: 7, sellingPrice: 10.55, discounts: [{ qty: 3, price: 30.5, name: 'x' }] }).Sub).toBe(71)
    expect(priceCartLine({ qty: 3, sellingPrice: 33.33 }).Sub).toBe(99.99)
    expect(priceCartLine({ qty: 15, sellingPrice: 4.1 }).Sub).toBe(61.5)
  })

  it('skips tiers that can never apply', () => {
    const bad = [{ qty: 0, price: 1, name: 'zero' }, { qty: '', price: 1, name: 'empty' }]
    expect(priceCartLine({ qty: 3, sellingPrice: 10, discounts: bad })).toMatchObject({ Sub: 30, tier: null })
  })
})

describe('cart totals', () => {
  it('rounds the sub total halves up and takes VAT and a percent charge on it, rounded up', () => {
    expect(cartSubTotal([{ Sub: 99.99 }])).toBe(100)
    expect(cartSubTotal([{ Sub: 61.5 }])).toBe(62)
    expect(vatAmountOf(1001, '7.5')).toBe(76)
    expect(vatAmountOf(375, '8.8')).toBe(33)
    expect(vatAmountOf(1001, '')).toBe(0)
    expect(serviceChargeAmountOf(1001, '5', true, true)).toBe(51)
    expect(serviceChargeAmountOf(1001, '5', false, true)).toBe(5)
    expect(serviceChargeAmountOf(1001, '5', true, false)).toBe(0)
    expect(serviceChargeAmountOf(0, '5', false, true)).toBe(0)
  })

  it('gives the totals of a sale with VAT, service charge, discount and change', () => {
    const t = computeCartTotals({
      lines: [{ Sub: 61.5 }, { Sub: 313.5 }],
      settings: { VATNumber: '8.8', ServiceCharge: '2', ServiceChargeType: 'P' },
      serviceChargeEnabled: true,
      discount: '',
      received: { cash: 400, pos: '', transfer: 20.1, credit: undefined },
    })
    expect(t).toEqual({
      total: 375,
      vatPercent: 8.8,
      vatAmount: 33,
      serviceCharge: 2,
      serviceChargeAmount: 8,
      grandTotalDue: 416,
      discount: 0,
      discountGiven: 0,
      totalDue: 416,
      totalRcv: 420.1,
      totalChange: 4.1,
      toBeProcessed: true,
    })
  })

  it('takes received equal to due as paid, even from amounts floats cannot add', () => {
    const t = computeCartTotals({
      lines: [{ Sub: 1 }],
      settings: { ServiceCharge: '0.3' },
      serviceChargeEnabled: true,
      discount: 0.5,
      received: { cash: 0.1, pos: 0.7 },
    })
    expect(t.totalDue).toBe(0.8)
    expect(t.toBeProcessed).toBe(true)
    expect(t.totalChange).toBe(0)
  })

  it('never lets a discount take the due below 0, and counts no VAT without settings', () => {
    const t = computeCartTotals({ lines: [{ Sub: 3000 }], settings: null, serviceChargeEnabled: true, discount: 5000 })
    expect(t).toMatchObject({ total: 3000, vatAmount: 0, serviceChargeAmount: 0, totalDue: 0, totalRcv: 0, toBeProcessed: true })
  })
})

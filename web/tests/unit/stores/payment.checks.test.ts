import { describe, expect, it } from 'vitest'
import {
  CHECK_TEXTS as T,
  changeOf,
  creditUtilPercent,
  isChosenCustomer,
  paymentRefusal,
  utilisationLevel,
  withinCreditLimit,
} from '@/stores/payment'
import { indexCustomers } from '@/stores/tender'
import { isValidClosingAmount, isValidOpeningEntry } from '@/stores/shift'

const base = { lines: 2, cash: 0, pos: 0, transfer: 0, credit: 0, isCustomer: false, maxLimit: false }

describe('the payment checks, in their order, on exact money', () => {
  it.each([
    // [case, input, refusal or null, change]
    ['exact cash', { totalDue: 2400, cash: 2400 }, null, 0],
    ['cash above the total gives change', { totalDue: 2400, cash: 3000 }, null, 600],
    ['POS + transfer that add up to the due in decimals', { totalDue: 999.9, pos: 200.2, transfer: 799.7 }, null, 0],
    ['cash + POS in decimals leaves no float change', { totalDue: 999.9, cash: 200.2, pos: 799.7 }, null, 0],
    ['cash short by a cent', { totalDue: 999.9, cash: 999.89 }, T.invalidAmount, 0],
    ['POS above the due with the transfer field emptied', { totalDue: 3000, pos: 5000, transfer: '' }, T.posTransferOver, 2000],
    ['POS + transfer above the due, no cash', { totalDue: 3000, pos: 2000, transfer: 1500 }, T.posTransferOver, 500],
    ['an emptied cash field counts 0', { totalDue: 3000, cash: '', pos: 3000 }, null, 0],
    ['a lone point counts 0', { totalDue: 100, cash: Number.NaN }, T.invalidAmount, 0],
    ['a discount to 0 passes with nothing received', { totalDue: 0 }, null, 0],
    ['a credit customer within the limit', { totalDue: 1000, credit: 1000, isCustomer: true }, null, 0],
    ['a credit customer over the limit', { totalDue: 1000, isCustomer: true, maxLimit: true }, T.invalidAmount, 0],
    ['a credit customer whose credit no longer covers the due', { totalDue: 1000, credit: 900, isCustomer: true }, T.lessThanDue, 0],
    ['an empty cart is never a sale', { lines: 0, totalDue: 0, cash: 3000 }, T.emptyCart, 3000],
    ['a line of quantity 0 is never sold', { totalDue: 0, quantities: [2, 0] }, T.noQuantity, 0],
    ['a line of negative quantity is never sold', { totalDue: 300, cash: 300, quantities: [-1] }, T.noQuantity, 0],
    ['cash above the money ceiling', { totalDue: 1800, cash: 1.2345678901234567e+19 }, T.tooLarge, 1.2345678901234565e+19],
    ['cash at the ceiling', { totalDue: 1800, cash: 999999999999.99 }, null, 999999998199.99],
    ['a total due above the ceiling', { totalDue: 1e12, cash: 1e12 }, T.tooLarge, 0],
  ] as const)('%s', (_name, input, refusal, change) => {
    const p = { ...base, ...input }
    expect(paymentRefusal(p)).toBe(refusal)
    const received = [p.cash, p.pos, p.transfer, p.credit].map((v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0))
    // Summed by hand through integers of cents, the exact answer.
    const cents = received.reduce((s, v) => s + Math.round(v * 100), 0)
    expect(changeOf(p.totalDue, cents / 100)).toBe(change)
  })
})

describe('the credit rules', () => {
  it.each([
    // limit, balance, due, within, percent, level
    [-50000, 0, 1000, true, 0, ''],
    [-50000, -49500, 1000, false, 99, 'near'],
    [-50000, -50000, 0, true, 100, 'over'],
    [0, 0, 1, false, 0, ''],
    [0, 0, 0, true, 0, ''],
    [-1000.3, -1000.1, 0.2, true, 99.98, 'near'],
  ])('limit %s, balance %s, due %s', (limit, balance, due, within, percent, level) => {
    expect(withinCreditLimit(balance, due, limit)).toBe(within)
    const p = creditUtilPercent(limit, balance)
    expect(Math.round(p * 100) / 100).toBeCloseTo(percent, 1)
    expect(utilisationLevel(p)).toBe(level)
  })

  it('reads display texts with their sign and gives 0 for no limit or unreadable values', () => {
    expect(creditUtilPercent('-50,000', '-25,000')).toBe(50)
    expect(creditUtilPercent('10000', '2500')).toBe(25)
    expect(creditUtilPercent('abc', '0')).toBe(0)
    expect(creditUtilPercent(0, -5)).toBe(0)
  })

  it.each([
    [0, false], ['0', false], ['', false], [null, false], [undefined, false], [' 0 ', false],
    [3, true], ['3', true], ['C-17', true], [-2, true],
  ])('the selection %j names a customer: %s', (id, chosen) => {
    expect(isChosenCustomer(id)).toBe(chosen)
  })

  it('searches phone and name case-insensitively over thousands of customers, capped', () => {
    const list = Array.from({ length: 5000 }, (_, i) => ({ id: i + 1, phone: `080${String(i).padStart(8, '0')}`, name: `Customer ${i}` }))
    const index = indexCustomers(list)
    expect(index.search('customer 4999').map((c) => c.id)).toEqual([5000])
    expect(index.search('08000000012').map((c) => c.id)).toEqual([13])
    expect(index.search('')).toHaveLength(50)
    expect(index.search('nobody')).toEqual([])
  })
})

describe('shift entries', () => {
  it.each([
    ['', true], ['1500', true], ['1500.50', true], ['1500.', true], [' 200 ', true], ['0', true],
    ['1,500', false], ['12abc', false], ['-5', false], ['0x10', false], ['1e3', false], ['Infinity', false],
    ['1500.505', false], ['.5', false], ['NaN', false],
  ])('opening entry %j accepted: %s', (entry, ok) => {
    expect(isValidOpeningEntry(entry)).toBe(ok)
  })

  it.each([
    ['', true], [0, true], [1500.5, true], [Number.NaN, false], [-1, false], [Number.POSITIVE_INFINITY, false],
  ])('closing amount %j accepted: %s', (value, ok) => {
    expect(isValidClosingAmount(value)).toBe(ok)
  })
})

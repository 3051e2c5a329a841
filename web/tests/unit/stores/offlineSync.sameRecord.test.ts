// Whether a record must be written again: a change anywhere in it, however deep, must be
// found, or the stored list and the search table would keep the old values.
import { describe, expect, it } from 'vitest'
import { sameRecord } from '@/stores/offlineSync/catalogue'
import type { ProductRecord } from '@/stores/offlineSync/productRecord'

const base = (): ProductRecord =>
  ({
    brand: 'Big Red Apple',
    description: 'fresh',
    descriptionAll: { other: 'fresh', size: ['s', 'm'] },
    categoryID: '3',
    discounts: [{ qty: 6, price: 500, name: 'half dozen' }],
    generics: ['apple', 'fruit'],
    SID: 7,
    sellingPrice: 100,
    stockQty: 12,
    isActive: '1',
  }) as unknown as ProductRecord

function deep(levels: number, leaf: unknown): unknown {
  let v: unknown = leaf
  for (let i = 0; i < levels; i++) v = { v }
  return v
}

describe('sameRecord', () => {
  // Each case changes the second of two equal records (and, for two cases, the first too).
  const changed: Array<[string, (a: ProductRecord, b: ProductRecord) => void]> = [
    ['a price', (_a, b) => (b.sellingPrice = 101)],
    ['a tier price inside the list', (_a, b) => ((b.discounts[0] as { price: number }).price = 450)],
    ['a tier added', (_a, b) => b.discounts.push({ qty: 12, price: 900 })],
    ['a generic name', (_a, b) => ((b.generics as string[])[1] = 'fruits')],
    ['a nested list member', (_a, b) => ((b.descriptionAll as { size: string[] }).size[0] = 'xs')],
    ['a list become an object', (_a, b) => (b.generics = { 0: 'apple', 1: 'fruit' })],
    ['a member missing', (_a, b) => delete (b as Record<string, unknown>).stockQty],
    ['a value deeper than the member-by-member comparison goes', (a, b) => ((a.descriptionAll = deep(40, 'a')), (b.descriptionAll = deep(40, 'b')))],
    ['a date', (a, b) => ((a.expiryDate = new Date(1)), (b.expiryDate = new Date(0)))],
  ]
  it.each(changed)('finds %s changed', (_what, change) => {
    const a = base()
    const b = base()
    change(a, b)
    expect(sameRecord(a, b)).toBe(false)
  })

  it('takes equal copies as the same, NaN included, deep values too', () => {
    const a = { ...base(), costPrice: NaN, descriptionAll: deep(40, 'x') } as ProductRecord
    expect(sameRecord(a, structuredClone(a))).toBe(true)
    expect(sameRecord(base(), JSON.parse(JSON.stringify(base())))).toBe(true)
  })
})

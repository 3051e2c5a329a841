import { describe, expect, it } from 'vitest'
import { Decimal, compareAmounts, dec, percentOf, roundAmount, subtractAmounts, sumAmounts, multiplyAmounts } from '@/utils/money'

describe('exact money arithmetic', () => {
  // Each row is one that binary floating point gets wrong.
  it.each([
    ['4.10 x 15, rounded halves up', () => roundAmount(multiplyAmounts(4.1, 15)), 62, Math.round(4.1 * 15)],
    ['8.8 % of 375, rounded up', () => percentOf(375, 8.8).round(0, 'ceil').toNumber(), 33, Math.ceil((375 * 8.8) / 100)],
    ['0.1 + 0.7', () => sumAmounts(0.1, 0.7), 0.8, 0.1 + 0.7],
    ['0.1 + 0.2', () => sumAmounts(0.1, 0.2), 0.3, 0.1 + 0.2],
    ['1.15 x 100', () => multiplyAmounts(1.15, 100), 115, 1.15 * 100],
    ['3 x 1.10', () => multiplyAmounts('1.10', 3), 3.3, 1.1 * 3],
    ['0.57 x 100, cut to its whole part', () => dec(0.57).times(100).round(0, 'trunc').toNumber(), 57, Math.trunc(0.57 * 100)],
    ['1.005 to two digits', () => roundAmount(1.005, 2, 'halfAwayFromZero'), 1.01, Math.round(1.005 * 100) / 100],
    ['1000.3 - 1000', () => subtractAmounts(1000.3, 1000), 0.3, 1000.3 - 1000],
    ['7 % of 700, rounded up', () => percentOf(700, 7).round(0, 'ceil').toNumber(), 49, Math.ceil(700 * 0.07)],
  ])('%s', (_, exact, expected, floatResult) => {
    expect(exact()).toBe(expected)
    // The row is worth keeping only while floats really get it wrong.
    expect(floatResult).not.toBe(expected)
  })

  it('compares received with due exactly', () => {
    expect(compareAmounts(sumAmounts(0.1, 0.7), 0.8)).toBe(0)
    expect(dec(0.1).plus(0.7).gte(0.8)).toBe(true)
    expect(compareAmounts('', 0)).toBe(0)
  })

  it.each([
    ['halfUp', '2.5', '3'],
    ['halfUp', '-2.5', '-2'],
    ['halfAwayFromZero', '-2.5', '-3'],
    ['ceil', '75.075', '76'],
    ['ceil', '-1.5', '-1'],
    ['floor', '-1.5', '-2'],
    ['trunc', '-1.5', '-1'],
    ['trunc', '3399.9', '3399'],
  ] as const)('rounds by %s: %s gives %s', (mode, value, rounded) => {
    expect(Decimal.from(value).round(0, mode).toString()).toBe(rounded)
  })

  it('reads amounts as the page does: empty or unreadable counts 0', () => {
    expect(sumAmounts('', null, undefined, 'abc', '1,500', ' 12.50 ')).toBe(13.5)
    expect(Decimal.parse('abc')).toBeNull()
    expect(Decimal.parse(Number.NaN)).toBeNull()
    expect(Decimal.from('1e3').toNumber()).toBe(1000)
    expect(Decimal.from(1e-7).toString()).toBe('0.0000001')
  })

  it('divides with a chosen precision and splits whole quotients', () => {
    expect(Decimal.from(20).wholeQuotient(12).toNumber()).toBe(1)
    expect(Decimal.from(20).remainder(12).toNumber()).toBe(8)
    expect(Decimal.from(49500).dividedBy(50000, 2).toNumber()).toBe(0.99)
    expect(Decimal.from(1).dividedBy(3, 4).toString()).toBe('0.3333')
    expect(() => Decimal.from(1).dividedBy(0, 2)).toThrow(RangeError)
    expect(Decimal.from('-0.5').toFixed(2)).toBe('-0.50')
    expect(Decimal.from('0.004').toFixed(2)).toBe('0.00')
    expect(JSON.stringify({ a: Decimal.from('61.50') })).toBe('{"a":61.5}')
  })
})

describe('division rounded once to the digits asked', () => {
  // Just past a half, at a digit far beyond any amount: a quotient cut short would read as
  // the half itself and round the wrong way.
  const pastHalf = `-15${'0'.repeat(148)}1`
  const three = `3${'0'.repeat(150)}`
  it.each([
    ['1', '8', 2, 'halfAwayFromZero', '0.13'],
    ['-1', '8', 2, 'halfUp', '-0.12'],
    ['-10', '4', 0, 'halfUp', '-2'],
    ['1', '3', 0, 'ceil', '1'],
    ['-2', '3', 0, 'floor', '-1'],
    ['-2', '3', 1, 'trunc', '-0.6'],
    [pastHalf, three, 0, 'halfUp', '-1'],
    [pastHalf, three, 0, 'trunc', '0'],
  ] as const)('%s / %s to %i digits by %s gives %s', (a, b, digits, mode, expected) => {
    expect(Decimal.from(a).dividedBy(b, digits, mode).toString()).toBe(expected)
  })
})

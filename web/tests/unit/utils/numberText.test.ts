import { describe, expect, it } from 'vitest'
import {
  formatNumberText,
  keptFieldText,
  keptQuantityText,
  parseNumberText,
  readDecimal,
  readWholeNumber,
} from '@/utils/numberText'

describe('readings of text into numbers', () => {
  it.each([
    ['12', 12, 12],
    ['12.7', 12, 12.7],
    ['12.50', 12, 12.5],
    [' 7 ', 7, 7],
    ['-3.5kg', -3, -3.5],
    ['.5', Number.NaN, 0.5],
    ['abc', Number.NaN, Number.NaN],
    ['', Number.NaN, Number.NaN],
    [null, Number.NaN, Number.NaN],
    [4.25, 4.25, 4.25],
  ])('%j: whole %s, decimal %s', (text, whole, decimal) => {
    expect(readWholeNumber(text)).toBe(whole)
    expect(readDecimal(text)).toBe(decimal)
  })
})

describe('formatNumberText', () => {
  it.each([
    [1234567.891, '1,234,567.89'],
    ['12,345.675', '12,345.68'],
    ['1.2.3', '1.2'],
    [-5, '5'],
    ['abcd', ''],
    [0, '0'],
    [null, ''],
    ['', ''],
    ['1000.10', '1,000.1'],
    [1.005, '1.01'],
    ['.', ''],
    [1e-7, '0'],
  ])('%j gives %j', (value, text) => {
    expect(formatNumberText(value)).toBe(text)
  })
})

describe('parseNumberText', () => {
  it.each([
    ['1,234.5', 1234.5],
    [' 7 ', 7],
    ['5.', 5],
    ['.5', 0.5],
    ['-12', 12],
    ['', ''],
    [null, ''],
    ['abc', ''],
  ])('%j gives %j', (text, value) => {
    expect(parseNumberText(text)).toBe(value)
  })

  it.each(['.', '..5'])('%j gives not-a-number', (text) => {
    expect(parseNumberText(text)).toBeNaN()
  })
})

describe('keptFieldText: the caret stays after the digit it followed', () => {
  // "|" marks the caret: in the text as the edit left it, and in the text the field keeps.
  it.each([
    ['typing in the middle of a grouped number', '1,25|34', '12,5|34'],
    ['a digit that makes a new group', '100,0000|', '1,000,000|'],
    ['the middle of a number that gains a group', '1,05|00', '10,5|00'],
    ['a digit before the first', '5|1,234', '5|1,234'],
    ['a separator deleted', '1|234', '1|,234'],
    ['a leading point', '.|', '0.|'],
    ['a point before digits', '.|5', '0.|5'],
    ['a zero before a number', '0|1,000', '|1,000'],
    ['a letter in the middle', '12x|3', '12|3'],
    ['a third decimal at the end', '5.99|9', '5.99|'],
  ])('%s: %j keeps %j', (_name, typed, kept) => {
    const at = typed.indexOf('|')
    const result = keptFieldText(typed.replace('|', ''), at)
    expect(`${result.text.slice(0, result.caret)}|${result.text.slice(result.caret)}`).toBe(kept)
  })

  it('a quantity keeps the same digits without separators', () => {
    expect(['12345.678', '.5', '0.0001', '1,000'].map(keptQuantityText)).toEqual(['12345.67', '0.5', '0.00', '1000'])
  })
})

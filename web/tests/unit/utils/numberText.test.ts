import { describe, expect, it } from 'vitest'
import { ref } from 'vue'
import {
  formatNumberText,
  formattedNumberField,
  parseNumberText,
  readDecimal,
  readWholeNumber,
  type NumberFieldValue,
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

describe('formattedNumberField', () => {
  it('shows separators, hides zero and unreadable values, and stores numbers', () => {
    const value = ref<NumberFieldValue>(0)
    const field = formattedNumberField(value)
    expect(field.value).toBe('')
    field.value = '1234'
    expect(value.value).toBe(1234)
    expect(field.value).toBe('1,234')
    field.value = ''
    expect(value.value).toBe('')
    expect(field.value).toBe('')
    field.value = '.'
    expect(value.value).toBeNaN()
    expect(field.value).toBe('')
    value.value = null
    expect(field.value).toBe('')
  })

  it.each([
    ['abc', '', ''],
    ['12a', '12', 12],
    ['1234.', '1,234.', 1234],
    ['0', '0', 0],
    ['0.50', '0.50', 0.5],
    ['1.234', '1.23', 1.23],
    ['1.2.3', '1.2', 1.2],
    ['-5', '5', 5],
    ['007', '7', 7],
    ['999,999,999,999.99', '999,999,999,999.99', 999999999999.99],
  ])('typed %j shows %j and counts %j', (typed, shown, counted) => {
    const value = ref<NumberFieldValue>(0)
    const field = formattedNumberField(value, { onTooLarge: () => undefined })
    field.value = typed
    expect(field.value).toBe(shown)
    expect(value.value).toBe(counted)
  })

  it('refuses an amount above the money ceiling and keeps what it had; a value set elsewhere shows as formatted', () => {
    const value = ref<NumberFieldValue>(0)
    let refused = 0
    const field = formattedNumberField(value, { onTooLarge: () => refused++ })
    field.value = '1800.'
    for (const typed of ['12345678901234567890', '1,000,000,000,000']) {
      field.value = typed
      expect(value.value).toBe(1800)
      expect(field.value).toBe('1,800.')
    }
    expect(refused).toBe(2)
    // The dialog reset puts 0 back: the kept text gives way to the value.
    field.value = '12.'
    value.value = 0
    expect(field.value).toBe('')
  })
})

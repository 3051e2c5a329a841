import { describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { formattedNumberField } from '@/services/amountField'
import { Notifier } from '@/services/notifier'
import { AMOUNT_TOO_LARGE } from '@/utils/money'
import type { NumberFieldValue } from '@/utils/numberText'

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
    value.value = Number.NaN
    expect(field.value).toBe('')
    value.value = null
    expect(field.value).toBe('')
  })

  /** A field that starts empty, with `keys` typed into it one after another at its end. */
  function typedKeyByKey(keys: string) {
    const value = ref<NumberFieldValue>(0)
    let refused = 0
    const field = formattedNumberField(value, { onTooLarge: () => refused++ })
    for (const key of keys) field.value = field.value + key
    return { shown: field.value, counted: value.value, refused }
  }

  // What the field shows is what it counts, after every key.
  it.each([
    ['.5', '0.5', 0.5, 0],
    ['.', '0.', 0, 0],
    ['5.999', '5.99', 5.99, 0],
    ['0.50', '0.50', 0.5, 0],
    ['1234.', '1,234.', 1234, 0],
    ['12a', '12', 12, 0],
    ['abc', '', 0, 0],
    ['-5', '5', 5, 0],
    ['007', '7', 7, 0],
    ['1.2.3', '1.23', 1.23, 0],
    ['999999999999.99', '999,999,999,999.99', 999999999999.99, 0],
    ['999999999999.999', '999,999,999,999.99', 999999999999.99, 0],
    // The thirteenth digit would pass the ceiling: refused with its toast, the field keeps
    // the twelve, and every key after it is refused alike.
    ['1000000000000', '100,000,000,000', 100000000000, 1],
    ['12345678901234567890', '123,456,789,012', 123456789012, 8],
  ])('%j typed key by key shows %j and counts %j (%i refused)', (keys, shown, counted, refused) => {
    expect(typedKeyByKey(keys)).toEqual({ shown, counted, refused })
  })

  it.each([
    ['', '12345678901234567890', '', 0],
    ['1,800', '12345678901234567890', '1,800', 1800],
    ['', '1000000000000', '', 0],
    ['', '5.999', '5.99', 5.99],
    ['', '.5', '0.5', 0.5],
    ['', '₦1,234.50', '1,234.50', 1234.5],
    ['', '1.2.3', '1.2', 1.2],
    // A second point typed into a number that has one would cut it short: not taken.
    ['12.5', '1.2.5', '12.5', 12.5],
  ])('with %j shown, %j pasted shows %j and counts %j', (before, pasted, shown, counted) => {
    const value = ref<NumberFieldValue>(0)
    const field = formattedNumberField(value, { onTooLarge: () => undefined })
    if (before) field.value = before
    field.value = pasted
    expect([field.value, value.value || 0]).toEqual([shown, counted])
  })

  it('refuses above the ceiling with its toast and keeps what it had; a value set elsewhere shows as formatted', () => {
    const toasts: string[] = []
    vi.spyOn(Notifier, 'error').mockImplementation((text: unknown) => void toasts.push(String(text)))
    const value = ref<NumberFieldValue>(0)
    const field = formattedNumberField(value)
    field.value = '1800.'
    field.value = '1,000,000,000,000'
    expect([field.value, value.value]).toEqual(['1,800.', 1800])
    expect(toasts).toEqual([AMOUNT_TOO_LARGE])
    // The dialog reset puts 0 back: the kept text gives way to the value.
    field.value = '12.'
    value.value = 0
    expect(field.value).toBe('')
    value.value = 2500.5
    expect(field.value).toBe('2,500.5')
    vi.restoreAllMocks()
  })
})

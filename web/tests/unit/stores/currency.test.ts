import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, defineStore, setActivePinia } from 'pinia'
import { useCurrencyStore } from '@/stores/currency'
import type { StoreRecord } from '@/records/till'

// Stands in for the auth store: the currency follows its activeStoreD.
const useAuth = defineStore('auth', { state: () => ({ activeStoreD: null as StoreRecord | null }) })

const store = (Curr?: string): StoreRecord => ({ id: 1, name: 'Shop', settings: Curr === undefined ? {} : { Curr } })
const nbsp = '\u00a0'

describe('currency', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it('shows naira before any store is loaded and for a store without a currency', () => {
    const c = useCurrencyStore()
    expect(c.currency).toBe('NGN')
    expect(c.formatCurrency(1500.5)).toBe('₦1,501')
    const auth = useAuth()
    auth.activeStoreD = { id: 1, name: 'Shop' }
    expect(c.formatCurrency(1500.5)).toBe('₦1,501')
    auth.activeStoreD = store('')
    expect(c.currency).toBe('NGN')
    expect(c.locale).toBe('en-NG')
    expect(c.currencySymbol).toBe('₦')
  })

  it.each([
    [null, ''],
    [undefined, ''],
    [0, '₦0'],
    [0.5, '₦1'],
    [2.5, '₦3'],
    [1500.5, '₦1,501'],
    [-2500.49, '-₦2,500'],
    [1234567.891, '₦1,234,568'],
    ['1500.5', '₦1,501'],
    [-0.4, '₦0'],
  ])('NGN: %j gives %j', (value, text) => {
    expect(useCurrencyStore().formatCurrency(value)).toBe(text)
  })

  it('shows two fraction digits when asked, rounding the exact value', () => {
    const c = useCurrencyStore()
    c.setShowDecimals(true)
    expect(c.formatCurrency(1500.5)).toBe('₦1,500.50')
    // 1.005 is 1.00499999... in binary; the amount the cashier sees is 1.005.
    expect(c.formatCurrency(1.005)).toBe('₦1.01')
    expect(c.formatCurrency(0.1 + 0.2)).toBe('₦0.30')
  })

  it.each([
    ['USD', '$1,501', 'en-US', '$'],
    ['GBP', '£1,501', 'en-GB', '£'],
    ['EUR', '€1,501', 'en-EU', '€'],
  ])('follows the store currency %s', (code, text, locale, symbol) => {
    const c = useCurrencyStore()
    useAuth().activeStoreD = store(code)
    expect(c.formatCurrency(1500.5)).toBe(text)
    expect(c.formatCurrency(-2500.49)).toBe('-' + text.charAt(0) + '2,500')
    expect(c.locale).toBe(locale)
    expect(c.currencySymbol).toBe(symbol)
  })

  it('formats another valid code in the naira locale, with the code when it has no sign there', () => {
    const c = useCurrencyStore()
    useAuth().activeStoreD = store('XYZ')
    expect(c.currency).toBe('XYZ')
    expect(c.locale).toBe('en-NG')
    expect(c.formatCurrency(1500.5)).toBe(`XYZ${nbsp}1,501`)
  })

  it('falls back to naira with one warning for a code the platform refuses', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const c = useCurrencyStore()
    useAuth().activeStoreD = store('NAIRA')
    expect(c.currency).toBe('NGN')
    expect(c.formatCurrency(1500.5)).toBe('₦1,501')
    c.setShowDecimals(true)
    expect(c.formatCurrency(1500.5)).toBe('₦1,500.50')
    expect(warn).toHaveBeenCalledTimes(1)
    expect(String(warn.mock.calls[0]?.[0])).toContain('NAIRA')
    warn.mockRestore()
  })
})

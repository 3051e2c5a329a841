// Money as the till shows it: the platform's locale-aware currency format for the
// store's currency, rounded half away from zero on the exact value.
import { Decimal } from './money'
import { logWarning } from './log'

/** The currency of a store whose settings name none. */
export const DEFAULT_CURRENCY = 'NGN'

interface CurrencyStyle {
  locale: string
  symbol: string
}

const KNOWN_CURRENCIES: Readonly<Record<string, CurrencyStyle>> = Object.freeze({
  NGN: { locale: 'en-NG', symbol: '₦' },
  USD: { locale: 'en-US', symbol: '$' },
  GBP: { locale: 'en-GB', symbol: '£' },
  EUR: { locale: 'en-EU', symbol: '€' },
})

/** Locale and sign of a currency code; codes outside the table use the naira's. */
function currencyStyle(code: string): CurrencyStyle {
  return Object.prototype.hasOwnProperty.call(KNOWN_CURRENCIES, code)
    ? KNOWN_CURRENCIES[code]!
    : KNOWN_CURRENCIES[DEFAULT_CURRENCY]!
}

interface MoneyFormat {
  /** The currency in use: the store's code, or "NGN" when it is empty or unusable. */
  currency: string
  locale: string
  currencySymbol: string
  fractionDigits: 0 | 2
  formatter: Intl.NumberFormat
}

const warned = new Set<string>()

function makeFormatter(locale: string, currency: string, digits: number): Intl.NumberFormat {
  return new Intl.NumberFormat(locale, {
    style: 'currency',
    currency,
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  })
}

/**
 * The money format for a store's Curr setting. A code the platform refuses (it is not
 * a three-letter currency code) falls back to the naira, with one console warning per
 * code, so that a bad setting cannot break the sales screen or the receipts.
 */
export function moneyFormat(curr: unknown, showDecimals: boolean): MoneyFormat {
  const digits: 0 | 2 = showDecimals ? 2 : 0
  const wanted = typeof curr === 'string' && curr !== '' ? curr : DEFAULT_CURRENCY
  let currency = wanted
  let style = currencyStyle(currency)
  let formatter: Intl.NumberFormat
  try {
    formatter = makeFormatter(style.locale, currency, digits)
  } catch (error) {
    if (!warned.has(wanted)) {
      warned.add(wanted)
      logWarning(`Currency "${wanted}" cannot be formatted; showing ${DEFAULT_CURRENCY} instead.`, error)
    }
    currency = DEFAULT_CURRENCY
    style = currencyStyle(currency)
    formatter = makeFormatter(style.locale, currency, digits)
  }
  return { currency, locale: style.locale, currencySymbol: style.symbol, fractionDigits: digits, formatter }
}

const NUMERIC_TEXT = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?\s*$/

/**
 * An amount in money format: "" for null or missing; numeric text is read as its
 * number, and an empty text as 0. Values that are no number at all give "" rather
 * than a "NaN" on a receipt.
 */
export function formatMoney(value: unknown, format: MoneyFormat): string {
  if (value === null || value === undefined) return ''
  let d: Decimal | null = null
  if (value instanceof Decimal) d = value
  else if (typeof value === 'number' || typeof value === 'bigint') d = Decimal.parse(value)
  else if (typeof value === 'string') d = value.trim() === '' ? Decimal.ZERO : NUMERIC_TEXT.test(value) ? Decimal.parse(value) : null
  if (!d) return ''
  // Round the exact value first: the platform rounds the binary number, which turns
  // 1.005 into 1.00.
  return format.formatter.format(d.round(format.fractionDigits, 'halfAwayFromZero').toNumber())
}

// How the page reads text into numbers and writes amounts into entry fields.
import { customRef, watch, type Ref } from 'vue'
import { Notifier } from '@/services/notifier'
import { Decimal } from './money'
import { AMOUNT_TOO_LARGE, aboveMoneyCeiling } from './money'

/**
 * The whole-number reading: a number unchanged; text gives its leading integer
 * ("12" and "12.7" give 12); anything else, or text that does not begin with a number,
 * gives NaN.
 */
export function readWholeNumber(value: unknown): number {
  if (typeof value === 'number') return value
  if (typeof value !== 'string') return Number.NaN
  const m = /^\s*[+-]?\d+/.exec(value)
  return m ? Number(m[0]) : Number.NaN
}

/**
 * The decimal reading: a number unchanged; text gives its leading decimal number
 * ("12.50" gives 12.5); anything else, or text that does not begin with a number,
 * gives NaN.
 */
export function readDecimal(value: unknown): number {
  if (typeof value === 'number') return value
  if (typeof value !== 'string') return Number.NaN
  const d = Decimal.parse(value)
  return d ? d.toNumber() : Number.NaN
}

// The text of a value with everything but digits and points removed. Numbers are
// written out in plain decimals first, so 1e-7 is not read as "17".
function digitsAndPoints(value: unknown): string {
  const text =
    typeof value === 'number' && Number.isFinite(value)
      ? (Decimal.parse(value)?.toString() ?? '')
      : String(value)
  return text.replace(/[^0-9.]/g, '')
}

// The longest leading "digits, at most one point, digits", or null when that holds
// no digit.
function leadingDecimal(cleaned: string): Decimal | null {
  const m = /^(\d*)(?:\.(\d*))?/.exec(cleaned)
  const whole = m?.[1] ?? ''
  const frac = m?.[2] ?? ''
  if (whole === '' && frac === '') return null
  return Decimal.parse(`${whole || '0'}.${frac || '0'}`)
}

function groupThousands(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ',')
}

/**
 * An amount for an entry field: "," between groups of three digits, at most two
 * fraction digits (rounded half away from zero, trailing zeros dropped). Signs and
 * other characters are dropped; nothing readable gives "".
 */
export function formatNumberText(value: unknown): string {
  if (value === null || value === undefined || value === '') return ''
  const d = leadingDecimal(digitsAndPoints(value))
  if (!d) return ''
  const text = d.round(2, 'halfAwayFromZero').toString()
  const point = text.indexOf('.')
  const whole = point < 0 ? text : text.slice(0, point)
  const frac = point < 0 ? '' : text.slice(point)
  return groupThousands(whole) + frac
}

/**
 * The number typed into an entry field: "" when there is nothing to read, NaN when the
 * digits and points left do not begin with a number (a lone point), else that number.
 */
export function parseNumberText(text: unknown): number | '' {
  if (text === null || text === undefined || text === '') return ''
  const cleaned = digitsAndPoints(text)
  if (cleaned === '') return ''
  const d = leadingDecimal(cleaned)
  return d ? d.toNumber() : Number.NaN
}

/** What a formatted number field edits: a number, or "" once the field was emptied. */
export type NumberFieldValue = number | '' | null | undefined

/**
 * What an amount field keeps of a typed text: digits with at most one point and two
 * decimals, the whole part grouped in thousands. Everything else is dropped as it is
 * typed, so the field shows only what it counts; a point or zeros still being typed stay.
 */
function keptAmountText(text: unknown): string {
  const cleaned = String(text ?? '').replace(/[^0-9.]/g, '')
  const m = /^(\d*)(\.\d{0,2})?/.exec(cleaned)
  const whole = (m?.[1] ?? '').replace(/^0+(?=\d)/, '')
  return groupThousands(whole) + (m?.[2] ?? '')
}

/** What a quantity field keeps of a typed text: digits with at most one point. */
export function keptQuantityText(text: unknown): string {
  const m = /^\d*(\.\d*)?/.exec(String(text ?? '').replace(/[^0-9.]/g, ''))
  return m?.[0] ?? ''
}

interface NumberFieldOptions {
  /** Called when a typed amount is refused for being above the money ceiling. */
  onTooLarge?: () => void
}

/**
 * A two-way text binding over a numeric value for an input field: it shows the value
 * with thousands separators (0, empty and unreadable values show as an empty field) and
 * stores what is typed as a number, or "" when the field is emptied. The field shows what
 * was kept of the typing (a text it cannot count is dropped at once); an amount above the
 * money ceiling is refused and the field keeps what it had.
 */
export function formattedNumberField(
  source: Ref<NumberFieldValue>,
  options: NumberFieldOptions = {},
): Ref<string> {
  const tooLarge = options.onTooLarge ?? (() => Notifier.error(AMOUNT_TOO_LARGE, 5))
  // The text as kept from the last typing; shown while the value is still the one it gave.
  let typed: string | null = null
  let writing = false
  watch(source, () => {
    if (!writing) typed = null
  }, { flush: 'sync' })
  return customRef<string>((track, trigger) => ({
    get() {
      track()
      const v = source.value as unknown
      if (typed !== null && typeof v === 'number' && parseNumberText(typed) === v) return typed
      if (v === 0 || v === null || v === undefined || v === '' || v === false) return ''
      if (typeof v === 'number' && Number.isNaN(v)) return ''
      return formatNumberText(v)
    },
    set(text: string) {
      const kept = keptAmountText(text)
      if (aboveMoneyCeiling(kept.replace(/,/g, ''))) {
        tooLarge()
      } else {
        typed = kept
        writing = true
        try {
          source.value = parseNumberText(kept)
        } finally {
          writing = false
        }
      }
      // Redrawn even when the value stayed: the field must drop what was not kept.
      trigger()
    },
  }))
}

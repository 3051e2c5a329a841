// How the page reads text into numbers and writes amounts into entry fields.
import { Decimal } from './money'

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

// A decimal digit of another script (a full-width one from an input method, say) and the
// full-width point. Digits of one script stand in a run of ten, zero first.
const OTHER_DIGIT = /[\p{Nd}\uFF0E]/gu
const DIGIT = /\p{Nd}/u

/**
 * `text` with the decimal digits of every script written as the ASCII digits they are,
 * and the full-width point as "."; one character for one, so places in the text stay
 * (a digit outside the basic plane, two characters long, is left as it is).
 */
export function asciiDigits(text: string): string {
  return text.replace(OTHER_DIGIT, (c) => {
    if (c === '\uFF0E') return '.'
    if (c.length !== 1 || (c >= '0' && c <= '9')) return c
    let zero = c.charCodeAt(0)
    while (DIGIT.test(String.fromCharCode(zero - 1))) zero--
    return String((c.charCodeAt(0) - zero) % 10)
  })
}

// The text of a value with everything but digits and points removed. Numbers are
// written out in plain decimals first, so 1e-7 is not read as "17".
function digitsAndPoints(value: unknown): string {
  const text =
    typeof value === 'number' && Number.isFinite(value)
      ? (Decimal.parse(value)?.toString() ?? '')
      : String(value)
  return asciiDigits(text).replace(/[^0-9.]/g, '')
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

/** How an entry field writes what it keeps. */
export interface FieldRules {
  /** "," between groups of three digits of the whole part (amounts; a quantity box has none). */
  grouped: boolean
}

export const AMOUNT_FIELD: FieldRules = { grouped: true }
/** A cart line's quantity box: the amount rule without thousands separators. */
const QUANTITY_FIELD: FieldRules = { grouped: false }

// The place in a shown text just after its `count`-th digit or point (separators skipped).
function placeAfter(text: string, count: number): number {
  if (count <= 0) return 0
  let seen = 0
  for (let i = 0; i < text.length; i++) {
    if (text[i] !== ',' && ++seen === count) return i + 1
  }
  return text.length
}

/**
 * What an entry field keeps of a typed text, and where the caret then goes. It keeps the
 * leading number of the digits and points: at most one point and two decimals (a second
 * point or a third decimal ends it), no leading zeros, a leading point written "0.", the
 * whole part grouped when the rules say so. The caret, at `caret` in the typed text (its
 * end when not given), stays after the digit it followed, wherever the grouping moved it.
 */
export function keptFieldText(typed: unknown, caret?: number, rules: FieldRules = AMOUNT_FIELD): { text: string; caret: number } {
  // A number is read by its plain decimals (1e-7 is not "17").
  const raw = typeof typed === 'string' ? asciiDigits(typed) : digitsAndPoints(typed ?? '')
  const at = Math.max(0, Math.min(caret ?? raw.length, raw.length))
  const significant = (s: string) => s.replace(/[^0-9.]/g, '')
  let kept = /^\d*(\.\d{0,2})?/.exec(significant(raw))?.[0] ?? ''
  // How many of the kept digits and points lie before the caret.
  let before = Math.min(significant(raw.slice(0, at)).length, kept.length)
  const zeros = /^0+(?=\d)/.exec(kept)?.[0].length ?? 0
  kept = kept.slice(zeros)
  before = Math.max(0, before - zeros)
  if (kept.startsWith('.')) {
    kept = `0${kept}`
    if (before > 0) before++
  }
  const point = kept.indexOf('.')
  const whole = point < 0 ? kept : kept.slice(0, point)
  const text = (rules.grouped ? groupThousands(whole) : whole) + kept.slice(whole.length)
  return { text, caret: placeAfter(text, before) }
}

/** What a quantity box keeps of a typed text: digits with at most one point and two decimals. */
export function keptQuantityText(text: unknown): string {
  return keptFieldText(text, undefined, QUANTITY_FIELD).text
}

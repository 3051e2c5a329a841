// Money helpers on exact decimals. Records and screens keep amounts as JS numbers;
// these functions read them (an empty or unreadable amount counts 0), compute
// exactly, and give a number back, so no float drift reaches a total or a comparison.
import { Decimal, type RoundingMode } from './decimal'

export { Decimal, type RoundingMode } from './decimal'

const ONE_HUNDREDTH = Decimal.ofUnits(1n, 2)

/** Anything an amount field or record may hold: a number, numeric text, "" or nothing. */
export type AmountLike = Decimal | number | string | null | undefined

/** The exact value of an amount; empty or unreadable counts 0. */
export function dec(value: unknown): Decimal {
  return Decimal.from(value)
}

/** The amount as a number; empty or unreadable counts 0. */
export function amountOrZero(value: unknown): number {
  return Decimal.from(value).toNumber()
}

/** Exact sum of amounts, each empty or unreadable one counting 0. */
export function sumAmounts(...values: unknown[]): number {
  return Decimal.sum(values).toNumber()
}

/** Exact a - b. */
export function subtractAmounts(a: unknown, b: unknown): number {
  return dec(a).minus(dec(b)).toNumber()
}

/** Exact a x b (a price times a quantity, for example). */
export function multiplyAmounts(a: unknown, b: unknown): number {
  return dec(a).times(dec(b)).toNumber()
}

/** Exact base x percent / 100. */
export function percentOf(base: unknown, percent: unknown): Decimal {
  return dec(base).times(dec(percent)).times(ONE_HUNDREDTH)
}

/** -1, 0 or 1 as a is below, equal to or above b, compared exactly. */
export function compareAmounts(a: unknown, b: unknown): -1 | 0 | 1 {
  return dec(a).compare(dec(b))
}

/** The amount rounded to `digits` fraction digits. */
export function roundAmount(value: unknown, digits = 0, mode: RoundingMode = 'halfUp'): number {
  return dec(value).round(digits, mode).toNumber()
}

/**
 * The largest amount the till takes in any money field, record or upload. It has 14
 * digits with its two decimals, so a JS number and its JSON text hold it, and the sum of
 * a sale's few amounts, exactly; anything larger would be stored rounded.
 */
export const MONEY_CEILING = Decimal.ofUnits(99_999_999_999_999n, 2)

/** What a refused amount says. */
export const AMOUNT_TOO_LARGE = `Amount too large! The highest amount allowed is ${MONEY_CEILING.toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',')}`

/** Whether an amount is above the ceiling, compared exactly (empty or unreadable is not). */
export function aboveMoneyCeiling(value: unknown): boolean {
  return dec(value).gt(MONEY_CEILING)
}

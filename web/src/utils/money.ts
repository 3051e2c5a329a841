// Exact decimal numbers for money, rates and quantities, on decimal.js. Binary floating
// point cannot hold 0.1 or 4.10 exactly, and a total, a VAT or a change amount must never
// move by a rounding step because of that. Records and screens keep amounts as JS
// numbers; the helpers below read them (an empty or unreadable amount counts 0), compute
// exactly, and give a number back, so no float drift reaches a total or a comparison.
import DecimalJs from 'decimal.js'

type RoundingMode =
  /** To the nearest; halves towards plus infinity (2.5 -> 3, -2.5 -> -2). */
  | 'halfUp'
  /** To the nearest; halves away from zero (2.5 -> 3, -2.5 -> -3). */
  | 'halfAwayFromZero'
  /** Towards plus infinity ("rounded up"). */
  | 'ceil'
  /** Towards minus infinity. */
  | 'floor'
  /** Towards zero ("the whole part"). */
  | 'trunc'

const ROUNDING: Record<RoundingMode, DecimalJs.Rounding> = {
  halfUp: DecimalJs.ROUND_HALF_CEIL,
  halfAwayFromZero: DecimalJs.ROUND_HALF_UP,
  ceil: DecimalJs.ROUND_CEIL,
  floor: DecimalJs.ROUND_FLOOR,
  trunc: DecimalJs.ROUND_DOWN,
}

// Sums and products stay exact: no amount a till handles comes near a thousand digits.
// Text is always plain decimals, never an exponent.
const Exact = DecimalJs.clone({ precision: 1000, toExpNeg: -9e15, toExpPos: 9e15 })
// A quotient's leading digits, cut (not rounded), for rounding it once to the digits asked.
const QUOTIENT_DIGITS = 100
const Quotient = Exact.clone({ precision: QUOTIENT_DIGITS, rounding: DecimalJs.ROUND_DOWN })

/** What the arithmetic accepts: a Decimal, a JS number, or numeric text. */
type DecimalInput = Decimal | number | string | bigint

// The leading decimal number of a text, the way the page reads numbers everywhere:
// optional blanks, an optional sign, digits with at most one point, an optional exponent.
const LEADING_DECIMAL = /^\s*([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)/

export class Decimal {
  private readonly value: DecimalJs

  private constructor(value: DecimalJs) {
    // No negative zero: it would print as "-0" and fail an equality with 0.
    this.value = value.isZero() && value.isNegative() ? value.abs() : value
  }

  static readonly ZERO = new Decimal(new Exact(0))

  /** Exact value of units / 10^scale. */
  static ofUnits(units: bigint, scale = 0): Decimal {
    return new Decimal(new Exact(`${units}e${-scale}`))
  }

  /**
   * The decimal reading of a value: a Decimal or bigint as it is, a finite number by its
   * shortest decimal form (so 0.1 is exactly one tenth), text by its leading decimal
   * number. Null when nothing can be read (NaN, infinities, text without a number).
   */
  static parse(value: unknown): Decimal | null {
    if (value instanceof Decimal) return value
    if (typeof value === 'bigint') return new Decimal(new Exact(value.toString()))
    if (typeof value === 'number') return Number.isFinite(value) ? new Decimal(new Exact(value)) : null
    if (typeof value !== 'string') return null
    const m = LEADING_DECIMAL.exec(value)
    return m ? new Decimal(new Exact(m[1]!)) : null
  }

  /** Like parse, with anything unreadable counting as zero. */
  static from(value: unknown): Decimal {
    return Decimal.parse(value) ?? Decimal.ZERO
  }

  private static of(value: DecimalInput): DecimalJs {
    const d = Decimal.parse(value)
    if (!d) throw new RangeError(`Not a number: ${String(value)}`)
    return d.value
  }

  private static divisor(value: DecimalInput): DecimalJs {
    const d = Decimal.of(value)
    if (d.isZero()) throw new RangeError('Division by zero')
    return d
  }

  plus(other: DecimalInput): Decimal {
    return new Decimal(this.value.plus(Decimal.of(other)))
  }

  minus(other: DecimalInput): Decimal {
    return new Decimal(this.value.minus(Decimal.of(other)))
  }

  times(other: DecimalInput): Decimal {
    return new Decimal(this.value.times(Decimal.of(other)))
  }

  /** this / other, rounded to `digits` fraction digits by `mode`. */
  dividedBy(other: DecimalInput, digits: number, mode: RoundingMode = 'halfAwayFromZero'): Decimal {
    const o = Decimal.divisor(other)
    const cut = new Exact(Quotient.div(this.value, o))
    // A quotient that does not end within the cut lies strictly beyond it; one more digit
    // says so, so the rounding below sees the right side of a half.
    const exact = cut.times(o).eq(this.value)
    const beyond = exact ? cut : cut.plus(new Exact(10).pow(cut.e - QUOTIENT_DIGITS).times(cut.s))
    return new Decimal(beyond.toDecimalPlaces(digits, ROUNDING[mode]))
  }

  /** The whole part of this / other (towards zero). */
  wholeQuotient(other: DecimalInput): Decimal {
    return new Decimal(this.value.divToInt(Decimal.divisor(other)))
  }

  /** this - other x wholeQuotient(other): the remainder, with the sign of this. */
  remainder(other: DecimalInput): Decimal {
    return new Decimal(this.value.mod(Decimal.divisor(other)))
  }

  /** Rounded to `digits` fraction digits (0: a whole number). */
  round(digits = 0, mode: RoundingMode = 'halfAwayFromZero'): Decimal {
    return new Decimal(this.value.toDecimalPlaces(digits, ROUNDING[mode]))
  }

  negated(): Decimal {
    return new Decimal(this.value.negated())
  }

  abs(): Decimal {
    return this.isNegative() ? this.negated() : this
  }

  /** -1, 0 or 1. */
  compare(other: DecimalInput): -1 | 0 | 1 {
    return this.value.comparedTo(Decimal.of(other)) as -1 | 0 | 1
  }

  eq(other: DecimalInput): boolean {
    return this.value.eq(Decimal.of(other))
  }
  gt(other: DecimalInput): boolean {
    return this.value.gt(Decimal.of(other))
  }
  gte(other: DecimalInput): boolean {
    return this.value.gte(Decimal.of(other))
  }
  lt(other: DecimalInput): boolean {
    return this.value.lt(Decimal.of(other))
  }
  lte(other: DecimalInput): boolean {
    return this.value.lte(Decimal.of(other))
  }
  isZero(): boolean {
    return this.value.isZero()
  }
  isNegative(): boolean {
    return this.value.isNegative()
  }

  /** The exact sum; each unreadable value counts 0. */
  static sum(values: Iterable<unknown>): Decimal {
    let total = new Exact(0)
    for (const v of values) {
      const d = Decimal.parse(v)
      if (d) total = total.plus(d.value)
    }
    return new Decimal(total)
  }

  /** Plain decimal text, no exponent: "-1234.5". */
  toString(): string {
    return this.value.toString()
  }

  /** Text with exactly `digits` fraction digits, rounded by `mode`. */
  toFixed(digits: number, mode: RoundingMode = 'halfAwayFromZero'): string {
    return this.round(digits, mode).value.toFixed(digits)
  }

  /** The nearest JS number (exact for every amount a till handles). */
  toNumber(): number {
    return this.value.toNumber()
  }

  toJSON(): number {
    return this.toNumber()
  }
}

const ONE_HUNDREDTH = Decimal.ofUnits(1n, 2)

/** The exact value of an amount; empty or unreadable counts 0. */
export function dec(value: unknown): Decimal {
  return Decimal.from(value)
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
const MONEY_CEILING = Decimal.ofUnits(99_999_999_999_999n, 2)

/** What a refused amount says. */
export const AMOUNT_TOO_LARGE = `Amount too large! The highest amount allowed is ${MONEY_CEILING.toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',')}`

/** Whether an amount is above the ceiling, compared exactly (empty or unreadable is not). */
export function aboveMoneyCeiling(value: unknown): boolean {
  return dec(value).gt(MONEY_CEILING)
}

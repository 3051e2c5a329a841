// Exact decimal numbers for money, rates and quantities. Binary floating point cannot
// hold 0.1 or 4.10 exactly, and a total, a VAT or a change amount must never move by
// a rounding step because of that; every sum, product and rounding here is exact.

export type RoundingMode =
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

/** What the arithmetic accepts: a Decimal, a JS number, or numeric text. */
export type DecimalInput = Decimal | number | string | bigint

const TEN = 10n

function pow10(n: number): bigint {
  return TEN ** BigInt(n)
}

// The leading decimal number of a text, the way the page reads numbers everywhere:
// optional blanks, an optional sign, digits with at most one point, an optional exponent.
const LEADING_DECIMAL = /^\s*([+-]?)(\d+(?:\.\d*)?|\.\d+)(?:[eE]([+-]?\d+))?/

// Rounds the rational num/den (den > 0) to an integer.
function roundRational(num: bigint, den: bigint, mode: RoundingMode): bigint {
  const q = num / den // truncated towards zero
  const r = num % den // carries the sign of num
  if (r === 0n) return q
  const positive = r > 0n
  const twice = (positive ? r : -r) * 2n
  switch (mode) {
    case 'trunc':
      return q
    case 'floor':
      return positive ? q : q - 1n
    case 'ceil':
      return positive ? q + 1n : q
    case 'halfAwayFromZero':
      return twice >= den ? (positive ? q + 1n : q - 1n) : q
    case 'halfUp':
      if (positive) return twice >= den ? q + 1n : q
      return twice > den ? q - 1n : q
  }
}

export class Decimal {
  /** value = units / 10^scale, with no trailing zero digits in units when scale > 0. */
  readonly units: bigint
  readonly scale: number

  private constructor(units: bigint, scale: number) {
    while (scale > 0 && units % TEN === 0n) {
      units /= TEN
      scale -= 1
    }
    if (scale < 0) {
      units *= pow10(-scale)
      scale = 0
    }
    this.units = units
    this.scale = scale
  }

  static readonly ZERO = new Decimal(0n, 0)

  /** Exact value of units / 10^scale. */
  static ofUnits(units: bigint, scale = 0): Decimal {
    return new Decimal(units, scale)
  }

  /**
   * The decimal reading of a value: a Decimal or bigint as it is, a finite number by its
   * shortest decimal form (so 0.1 is exactly one tenth), text by its leading decimal
   * number. Null when nothing can be read (NaN, infinities, text without a number).
   */
  static parse(value: unknown): Decimal | null {
    if (value instanceof Decimal) return value
    if (typeof value === 'bigint') return new Decimal(value, 0)
    if (typeof value === 'number') {
      if (!Number.isFinite(value)) return null
      return Decimal.parse(String(value))
    }
    if (typeof value !== 'string') return null
    const m = LEADING_DECIMAL.exec(value)
    if (!m) return null
    const [, sign, body, exponent] = m
    const point = body!.indexOf('.')
    const intPart = point < 0 ? body! : body!.slice(0, point)
    const fracPart = point < 0 ? '' : body!.slice(point + 1)
    let units = BigInt((intPart || '0') + fracPart)
    if (sign === '-') units = -units
    const exp = exponent ? Number(exponent) : 0
    return new Decimal(units, fracPart.length - exp)
  }

  /** Like parse, with anything unreadable counting as zero. */
  static from(value: unknown): Decimal {
    return Decimal.parse(value) ?? Decimal.ZERO
  }

  private static of(value: DecimalInput): Decimal {
    const d = Decimal.parse(value)
    if (!d) throw new RangeError(`Not a number: ${String(value)}`)
    return d
  }

  private aligned(other: Decimal): [bigint, bigint, number] {
    const scale = Math.max(this.scale, other.scale)
    return [this.units * pow10(scale - this.scale), other.units * pow10(scale - other.scale), scale]
  }

  plus(other: DecimalInput): Decimal {
    const [a, b, scale] = this.aligned(Decimal.of(other))
    return new Decimal(a + b, scale)
  }

  minus(other: DecimalInput): Decimal {
    const [a, b, scale] = this.aligned(Decimal.of(other))
    return new Decimal(a - b, scale)
  }

  times(other: DecimalInput): Decimal {
    const o = Decimal.of(other)
    return new Decimal(this.units * o.units, this.scale + o.scale)
  }

  /** this / other, rounded to `digits` fraction digits by `mode`. */
  dividedBy(other: DecimalInput, digits: number, mode: RoundingMode = 'halfAwayFromZero'): Decimal {
    const o = Decimal.of(other)
    if (o.units === 0n) throw new RangeError('Division by zero')
    let num = this.units * pow10(o.scale + digits)
    let den = o.units * pow10(this.scale)
    if (den < 0n) {
      num = -num
      den = -den
    }
    return new Decimal(roundRational(num, den, mode), digits)
  }

  /** The whole part of this / other (towards zero). */
  wholeQuotient(other: DecimalInput): Decimal {
    return this.dividedBy(other, 0, 'trunc')
  }

  /** this - other x wholeQuotient(other): the remainder, with the sign of this. */
  remainder(other: DecimalInput): Decimal {
    return this.minus(this.wholeQuotient(other).times(other))
  }

  /** Rounded to `digits` fraction digits (0: a whole number). */
  round(digits = 0, mode: RoundingMode = 'halfAwayFromZero'): Decimal {
    if (this.scale <= digits) return this
    return new Decimal(roundRational(this.units, pow10(this.scale - digits), mode), digits)
  }

  negated(): Decimal {
    return new Decimal(-this.units, this.scale)
  }

  abs(): Decimal {
    return this.units < 0n ? this.negated() : this
  }

  /** -1, 0 or 1. */
  compare(other: DecimalInput): -1 | 0 | 1 {
    const [a, b] = this.aligned(Decimal.of(other))
    return a < b ? -1 : a > b ? 1 : 0
  }

  eq(other: DecimalInput): boolean {
    return this.compare(other) === 0
  }
  gt(other: DecimalInput): boolean {
    return this.compare(other) > 0
  }
  gte(other: DecimalInput): boolean {
    return this.compare(other) >= 0
  }
  lt(other: DecimalInput): boolean {
    return this.compare(other) < 0
  }
  lte(other: DecimalInput): boolean {
    return this.compare(other) <= 0
  }
  isZero(): boolean {
    return this.units === 0n
  }
  isNegative(): boolean {
    return this.units < 0n
  }

  static max(a: DecimalInput, b: DecimalInput): Decimal {
    const x = Decimal.of(a)
    const y = Decimal.of(b)
    return x.gte(y) ? x : y
  }

  static min(a: DecimalInput, b: DecimalInput): Decimal {
    const x = Decimal.of(a)
    const y = Decimal.of(b)
    return x.lte(y) ? x : y
  }

  static sum(values: Iterable<unknown>): Decimal {
    let total = Decimal.ZERO
    for (const v of values) total = total.plus(Decimal.from(v))
    return total
  }

  /** Plain decimal text, no exponent: "-1234.5". */
  toString(): string {
    const negative = this.units < 0n
    let digits = (negative ? -this.units : this.units).toString()
    if (this.scale > 0) {
      digits = digits.padStart(this.scale + 1, '0')
      digits = `${digits.slice(0, -this.scale)}.${digits.slice(-this.scale)}`
    }
    return negative ? `-${digits}` : digits
  }

  /** Text with exactly `digits` fraction digits, rounded by `mode`. */
  toFixed(digits: number, mode: RoundingMode = 'halfAwayFromZero'): string {
    const r = this.round(digits, mode)
    const negative = r.units < 0n
    let text = (negative ? -r.units : r.units).toString()
    const scale = r.scale
    if (digits > 0) {
      text = text.padStart(scale + 1, '0')
      const whole = text.slice(0, text.length - scale)
      const frac = text.slice(text.length - scale).padEnd(digits, '0')
      text = `${whole}.${frac}`
    }
    return negative && r.units !== 0n ? `-${text}` : text
  }

  /** The nearest JS number (exact for every amount a till handles). */
  toNumber(): number {
    return Number(this.toString())
  }

  toJSON(): number {
    return this.toNumber()
  }
}

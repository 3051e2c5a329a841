// Cart arithmetic: line totals with quantity tiers and the totals of a sale, all on
// exact decimals and given back as numbers.
import { Decimal, dec } from './money'

/** A quantity tier of a product: `qty` units together for `price`, shown as `name`. */
export interface DiscountTier {
  qty: number | string
  price: number | string
  name: string
  [member: string]: unknown
}

interface PricedLineInput {
  qty: unknown
  sellingPrice: unknown
  discounts?: DiscountTier[] | null
}

interface LinePrice {
  /** The line total. */
  Sub: number
  /** The tier applied, or null when none applies. */
  tier: DiscountTier | null
  /** The line's tiers, largest quantity first (the line keeps its list in this order). */
  discounts: DiscountTier[]
}

/**
 * The line total. With tiers, the largest tier whose quantity the line reaches prices
 * as many whole tiers as fit, the rest at the unit price, and the sum is cut to its
 * whole part; without an applicable tier, the unit price times the quantity, exact and
 * not rounded. A tier whose quantity is not above 0 can never apply and is skipped.
 */
export function priceCartLine(line: PricedLineInput): LinePrice {
  const qty = dec(line.qty)
  const unit = dec(line.sellingPrice)
  const tiers = Array.isArray(line.discounts) ? line.discounts : []
  const sorted = [...tiers].sort((a, b) => dec(b?.qty).compare(dec(a?.qty)))
  const tier = sorted.find((t) => {
    const tq = dec(t?.qty)
    return tq.gt(0) && tq.lte(qty)
  })
  if (!tier) return { Sub: unit.times(qty).toNumber(), tier: null, discounts: sorted }
  const tq = dec(tier.qty)
  const sub = qty
    .wholeQuotient(tq)
    .times(dec(tier.price))
    .plus(qty.remainder(tq).times(unit))
    .round(0, 'trunc')
  return { Sub: sub.toNumber(), tier, discounts: sorted }
}

/** The sum of the lines' totals rounded to a whole number, halves upwards. */
export function cartSubTotal(lines: ReadonlyArray<{ Sub?: unknown }>): number {
  return Decimal.sum(lines.map((l) => l?.Sub)).round(0, 'halfUp').toNumber()
}

/** VAT of a sub total: total x percent / 100 rounded up; 0 unless the percent is above 0. */
export function vatAmountOf(total: unknown, vatPercent: unknown): number {
  const p = dec(vatPercent)
  if (!p.gt(0)) return 0
  return dec(total).times(p).times(Decimal.ofUnits(1n, 2)).round(0, 'ceil').toNumber()
}

/**
 * Service charge of a sub total: with a percent type, total x charge / 100 rounded up,
 * else the charge itself; 0 when switched off, or when charge or total is not above 0.
 */
export function serviceChargeAmountOf(
  total: unknown,
  charge: unknown,
  isPercent: boolean,
  enabled: boolean,
): number {
  const c = dec(charge)
  const t = dec(total)
  if (!enabled || !c.gt(0) || !t.gt(0)) return 0
  if (!isPercent) return c.toNumber()
  return t.times(c).times(Decimal.ofUnits(1n, 2)).round(0, 'ceil').toNumber()
}

/** Amounts received by means of payment; empty or unreadable ones count 0. */
interface ReceivedAmounts {
  cash?: unknown
  pos?: unknown
  transfer?: unknown
  credit?: unknown
}

/** The store settings the totals read (a store's settings record carries them). */
interface TotalsSettings {
  VATNumber?: string
  ServiceCharge?: string
  ServiceChargeType?: string
}

export interface CartTotalsInput {
  lines: ReadonlyArray<{ Sub?: unknown }>
  settings?: TotalsSettings | null
  /** The cashier's service-charge check box. */
  serviceChargeEnabled: boolean
  /** The discount typed in the payment dialog; empty or unreadable counts 0. */
  discount?: unknown
  received?: ReceivedAmounts
}

interface CartTotals {
  /** Sub total: the lines' totals, rounded to a whole number. */
  total: number
  vatPercent: number
  vatAmount: number
  serviceCharge: number
  serviceChargeAmount: number
  grandTotalDue: number
  discount: number
  /** The part of the discount that came off: at most the grand total. */
  discountGiven: number
  /** Grand total less the discount, never below 0. */
  totalDue: number
  totalRcv: number
  /** Received less due when more was received, else 0. */
  totalChange: number
  /** Whether the amount received covers the amount due. */
  toBeProcessed: boolean
}

/**
 * Every total of a cart. VAT and service charge are taken on the rounded sub total
 * before the discount; the discount comes off the grand total.
 */
export function computeCartTotals(input: CartTotalsInput): CartTotals {
  const s = input.settings ?? {}
  const total = cartSubTotal(input.lines)
  const vatPercent = dec(s.VATNumber)
  const vatAmount = vatAmountOf(total, vatPercent)
  const serviceCharge = dec(s.ServiceCharge)
  const serviceChargeAmount = serviceChargeAmountOf(
    total,
    serviceCharge,
    s.ServiceChargeType === 'P',
    input.serviceChargeEnabled,
  )
  const grand = dec(total).plus(vatAmount).plus(serviceChargeAmount)
  const discount = dec(input.discount)
  const due = grand.gte(discount) ? grand.minus(discount) : Decimal.ZERO
  const r = input.received ?? {}
  const rcv = Decimal.sum([r.cash, r.pos, r.transfer, r.credit])
  return {
    total,
    vatPercent: vatPercent.toNumber(),
    vatAmount,
    serviceCharge: serviceCharge.toNumber(),
    serviceChargeAmount,
    grandTotalDue: grand.toNumber(),
    discount: discount.toNumber(),
    discountGiven: (grand.gte(discount) ? discount : grand).toNumber(),
    totalDue: due.toNumber(),
    totalRcv: rcv.toNumber(),
    totalChange: rcv.gt(due) ? rcv.minus(due).toNumber() : 0,
    toBeProcessed: rcv.gte(due),
  }
}

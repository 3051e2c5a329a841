// The payment dialog's rules as pure functions: the checks before a sale is saved, the
// credit-limit rule and its utilisation bar, and which customer choice counts. Every
// amount is read exactly (an empty or unreadable field counts 0), so 200.2 + 799.7 is
// 999.9 and never 999.9000000000001.
import { AMOUNT_TOO_LARGE, Decimal, aboveMoneyCeiling, dec } from '@/utils/money'
import { parseNumberText } from '@/utils/numberText'

export const CHECK_TEXTS = Object.freeze({
  emptyCart: 'Cart is Empty!',
  invalidAmount: 'Invalid Amount, Cannot process payment',
  posTransferOver: 'Invalid POS or Transfer Amount Entered...',
  lessThanDue: 'Amount Recieved Less Than Total Due...',
  noQuantity: 'Invalid Quantity on Cart, Cannot process payment',
  tooLarge: AMOUNT_TOO_LARGE,
})

interface PaymentCheckInput {
  /** Number of cart lines. */
  lines: number
  /** The lines' quantities; a sale carries none that is not above 0. */
  quantities?: readonly unknown[]
  totalDue: unknown
  cash: unknown
  pos: unknown
  transfer: unknown
  credit: unknown
  isCustomer: boolean
  maxLimit: boolean
}

/** The amounts of a sale, exact; each empty or unreadable one 0. */
export function receivedAmounts(p: Pick<PaymentCheckInput, 'cash' | 'pos' | 'transfer' | 'credit'>) {
  const cash = dec(p.cash)
  const pos = dec(p.pos)
  const transfer = dec(p.transfer)
  const credit = dec(p.credit)
  return { cash, pos, transfer, credit, total: Decimal.sum([cash, pos, transfer, credit]) }
}

/**
 * The first check a payment fails, as the toast's text, or null when it may be saved.
 * An empty cart is never a sale.
 */
export function paymentRefusal(p: PaymentCheckInput): string | null {
  if (!(p.lines > 0)) return CHECK_TEXTS.emptyCart
  if (p.quantities?.some((q) => !dec(q).gt(0))) return CHECK_TEXTS.noQuantity
  const due = dec(p.totalDue)
  const r = receivedAmounts(p)
  if ([due, r.cash, r.pos, r.transfer, r.credit, r.total].some(aboveMoneyCeiling)) return CHECK_TEXTS.tooLarge
  if ((r.total.lt(due) && !p.isCustomer) || (p.isCustomer && p.maxLimit)) return CHECK_TEXTS.invalidAmount
  if (r.pos.plus(r.transfer).gt(due)) return CHECK_TEXTS.posTransferOver
  if (r.total.lt(due)) return CHECK_TEXTS.lessThanDue
  return null
}

/** Change to give: received less due when more was received, else 0. */
export function changeOf(totalDue: unknown, received: unknown): number {
  const due = dec(totalDue)
  const rcv = dec(received)
  return rcv.gt(due) ? rcv.minus(due).toNumber() : 0
}

/**
 * Whether a customer selection names a customer: not empty, not 0 and not "0", whatever
 * the id's type (ids arrive as numbers or as text).
 */
export function isChosenCustomer(id: unknown): boolean {
  if (id === null || id === undefined || typeof id === 'boolean') return false
  const text = String(id).trim()
  if (text === '' || text === '0') return false
  if (typeof id === 'number') return Number.isFinite(id) && id !== 0
  return true
}

/**
 * The limit rule: the customer may take `due` on account when the balance after it is
 * still at least the credit limit (a limit of -50,000 lets a balance of 0 owe 50,000).
 */
export function withinCreditLimit(balance: unknown, due: unknown, limit: unknown): boolean {
  return dec(balance).minus(dec(due)).gte(dec(limit))
}

// A signed amount of a display text: a leading "-" is the sign, the rest read as the
// entry fields read numbers.
function signedReading(value: unknown): number {
  if (typeof value === 'number') return value
  const text = String(value ?? '').trim()
  const negative = text.startsWith('-')
  const n = parseNumberText(negative ? text.slice(1) : text)
  if (n === '') return Number.NaN
  return negative ? -n : n
}

/** How much of the credit limit the balance uses, in percent (0 when there is no limit). */
export function creditUtilPercent(limit: unknown, balance: unknown): number {
  const L = signedReading(limit)
  const B = signedReading(balance)
  if (L === 0 || !Number.isFinite(L) || !Number.isFinite(B)) return 0
  const used = L < 0 ? Math.max(0, -B) : Math.max(0, B)
  return dec(used).times(dec(100)).toNumber() / Math.abs(L)
}

/** The bar's mark: "near" from 80 to below 100 percent, "over" from 100. */
export function utilisationLevel(percent: number): '' | 'near' | 'over' {
  if (percent >= 100) return 'over'
  if (percent >= 80) return 'near'
  return ''
}

/** The customer select's text of a customer: phone, " | ", name, upper case. */
export function customerLabel(c: { phone?: unknown; name?: unknown }): string {
  return `${String(c.phone ?? '')} | ${String(c.name ?? '')}`.toUpperCase()
}

interface CustomerIndex<C> {
  search(query: string, limit?: number): C[]
}

/**
 * A search over the cached customers: each label is made upper case once, so a search
 * over thousands of customers is one pass of substring tests.
 */
export function indexCustomers<C extends { phone?: unknown; name?: unknown }>(list: readonly C[]): CustomerIndex<C> {
  const labels = list.map((c) => customerLabel(c))
  return {
    search(query: string, limit = 50): C[] {
      const needle = query.trim().toUpperCase()
      const out: C[] = []
      for (let i = 0; i < list.length && out.length < limit; i++) {
        if (needle === '' || labels[i].includes(needle)) out.push(list[i])
      }
      return out
    },
  }
}

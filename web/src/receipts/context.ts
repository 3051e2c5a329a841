// What the builders read besides the record and the settings: the active store, the
// logged-in user and the money form, handed in by the caller, and the maker's address.
import type { StoreRecord } from '@/records/till'
import { trusted, type Markup } from './escape'

/** What the caller hands in: read when the document is built, not when it was asked for. */
export interface ReceiptSource {
  readonly store: Partial<StoreRecord> | null | undefined
  readonly user: { title?: unknown; name?: unknown } | null | undefined
  formatMoney(value: unknown): string
}

export interface ReceiptContext {
  store: Partial<StoreRecord>
  user: { title?: unknown; name?: unknown }
  /** The money form, inserted as it is and never broken across lines. */
  money: (value: unknown) => Markup
  maker: string
}

/** The maker's web address as printed: the deployment's origin without its scheme. */
function makerAddress(origin: string | undefined = import.meta.env.VITE_MAKER_ORIGIN): string {
  const text = (origin ?? '').trim()
  if (text === '') return ''
  try {
    return new URL(text).host || text
  } catch {
    return text
  }
}

/** An amount as printed: one unbreakable piece (the stylesheet's .money), whatever the paper. */
function moneyMarkup(formatted: string): Markup {
  return trusted(`<span class="money">${formatted}</span>`)
}

export function receiptContext(source: ReceiptSource): ReceiptContext {
  return {
    store: source.store ?? {},
    user: source.user ?? {},
    money: (value) => moneyMarkup(source.formatMoney(value)),
    maker: makerAddress(),
  }
}

/** Each blank-separated word with a capital first letter and the rest in lower case. */
export function capitaliseWords(value: unknown): string {
  return String(value ?? '')
    .split(' ')
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1).toLowerCase())
    .join(' ')
}

/** Whether an amount (number or numeric text) is above 0. */
export function aboveZero(value: unknown): boolean {
  const n = typeof value === 'number' ? value : Number(value)
  return Number.isFinite(n) && n > 0
}

/** The names of the breakdown's members whose amount is above 0, in its own order. */
export function paidChannels(breakdown: Record<string, unknown>): string[] {
  return Object.keys(breakdown).filter((name) => {
    const member = breakdown[name] as { amount?: unknown } | null
    return typeof member === 'object' && member !== null && aboveZero(member.amount)
  })
}

/** The payment breakdown of a record; a record without one is refused. */
export function parseBreakdown(paymentData: unknown): Record<string, unknown> {
  if (typeof paymentData !== 'string') throw new Error('The record carries no payment breakdown')
  const parsed: unknown = JSON.parse(paymentData)
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    throw new Error('The payment breakdown is not an object')
  }
  return parsed as Record<string, unknown>
}

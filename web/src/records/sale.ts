// The records the sales screen writes and the synchronisation uploads: sales and
// orders, deposits, shifts with their tendered amounts, the shift's running totals,
// the emptied-cart log and held carts. Members are built in the order the back end
// and the receipts expect them.
import type { RecordId } from './till'
import { Decimal, dec } from '@/utils/money'
import { readDecimal } from '@/utils/numberText'
import { TIME_NOT_SET, generateTimestamp, generateUniqueID } from '@/utils/timeId'
import { toStorable } from './storable'

/** A cart line as the sale records carry it (a product copy with qty and Sub). */
export interface CartLineRecord {
  SID: number
  qty: number
  Sub: number
  [member: string]: unknown
}

export interface PaymentBreakdown {
  Cash: { amount: number; change: number }
  POS: { amount: number; bankID: RecordId; refID: string }
  BankTransfer: { amount: number; bankID: RecordId; refID: string }
  Credit: { amount: number; cID: RecordId; cDesc: string }
}

export type InvoiceStatus = 'processed' | 'pending'

export interface InvoiceRecord<L extends object = CartLineRecord> {
  storeID: RecordId
  userID: RecordId
  userD: string
  invID: RecordId
  invStatus: InvoiceStatus
  uniqueID: string
  tillSessionID: string
  cart: L[]
  totalDue: number
  VAT: number
  serviceCharge: number
  discount: number | ''
  change: number
  totalRcv: number
  /** The PaymentBreakdown as JSON text; null for an order. */
  paymentData: string | null
  invTimeStamp: string
}

export interface DepositRecord {
  storeID: RecordId
  userID: RecordId
  cusID: RecordId
  userD: string
  invID: 2
  name: string
  uniqueID: string
  tillSessionID: string
  cart: []
  totalDue: number
  discount: 0
  change: 0
  totalRcv: number
  balance: number
  paymentData: string
  invTimeStamp: string
}

export interface TenderedAmounts {
  Open: number
  Cash: number
  POS: number
  Transfer: number
  PettyExp: number
  ExpDesc: string | 0
}

export interface ShiftRecord {
  uniqueID: string
  userAgent: string
  storeID: RecordId
  userID: RecordId
  openBy: RecordId
  closeBy: RecordId
  tendered: TenderedAmounts
  openTimeStamp: string
  closeTimeStamp: string
  /** 0 open, 1 closed. */
  isActive: 0 | 1
}

export interface SessionSummaryRecord {
  tillSessionID: string
  userID: RecordId
  storeID: RecordId
  startTime: string
  totalCash: number
  totalPOS: number
  totalTransfer: number
  totalCredit: number
  transactionCount: number
  lastUpdated: string
  /**
   * The uniqueIDs of the sales booked into these totals, so that a sale is booked once and
   * one whose booking was cut off (the till stopped between saving and booking) is found.
   */
  bookedSales?: string[]
}

export interface DeletedCartRecord {
  uniqueID: string
  tillID: RecordId
  storeID: RecordId
  userID: RecordId
  delTimeStamp: string
  cartIDs: unknown[]
}

export interface HeldCartRecord<L extends object = CartLineRecord> {
  invID: string
  storeID: RecordId
  userID: RecordId
  userD: string
  cart: L[]
  totalDue: number
  invTimeStamp: string
}

/** A line of an unpaid order as the back end makes it. */
export interface UnpaidInvoiceLine {
  SID: number | string
  Qty?: number | string | null
  Cost?: number | string
  Sub?: number | string
  Discounted?: number | string
  Price?: number | string
  [member: string]: unknown
}

const amount = (v: unknown) => dec(v).toNumber()
const text = (v: unknown) => (v === null || v === undefined ? '' : String(v))
const idOrEmpty = (v: unknown): RecordId => (typeof v === 'number' || typeof v === 'string' ? v : '')

export interface SaleBreakdownInput {
  cash?: unknown
  change?: unknown
  posAmount?: unknown
  posBankID?: unknown
  posRefID?: unknown
  transferAmount?: unknown
  transferBankID?: unknown
  transferRefID?: unknown
  creditAmount?: unknown
  /** The chosen customer's id; none chosen gives the text "0". */
  creditCustomerID?: unknown
  creditDesc?: unknown
}

/** The breakdown of a sale; every empty amount counts 0. */
export function buildSaleBreakdown(p: SaleBreakdownInput): PaymentBreakdown {
  const cid = p.creditCustomerID
  return {
    Cash: { amount: amount(p.cash), change: amount(p.change) },
    POS: { amount: amount(p.posAmount), bankID: idOrEmpty(p.posBankID), refID: text(p.posRefID) },
    BankTransfer: {
      amount: amount(p.transferAmount),
      bankID: idOrEmpty(p.transferBankID),
      refID: text(p.transferRefID),
    },
    Credit: {
      amount: amount(p.creditAmount),
      cID: cid === null || cid === undefined || cid === '' || cid === 0 ? '0' : idOrEmpty(cid),
      cDesc: text(p.creditDesc),
    },
  }
}

export interface DepositBreakdownInput {
  cash?: unknown
  posAmount?: unknown
  posBankID?: unknown
  posRefID?: unknown
  transferAmount?: unknown
  transferBankID?: unknown
  transferRefID?: unknown
  customerID: RecordId
}

/** The breakdown of a customer deposit: no change, no credit, "Repayment". */
export function buildDepositBreakdown(p: DepositBreakdownInput): PaymentBreakdown {
  return {
    Cash: { amount: amount(p.cash), change: 0 },
    POS: { amount: amount(p.posAmount), bankID: idOrEmpty(p.posBankID), refID: text(p.posRefID) },
    BankTransfer: {
      amount: amount(p.transferAmount),
      bankID: idOrEmpty(p.transferBankID),
      refID: text(p.transferRefID),
    },
    Credit: { amount: 0, cID: p.customerID, cDesc: 'Repayment' },
  }
}

export interface InvoiceInput<L extends object> {
  storeID: RecordId
  userID: RecordId
  userD: string
  /** The unpaid invoice being paid, 0 (or not above 0) for none. */
  activeInvID?: unknown
  invStatus: InvoiceStatus
  /** A fresh id (nextUniqueId of the queue); made here when not given. */
  uniqueID?: string
  tillSessionID: string
  cart: L[]
  totalDue: unknown
  VAT: unknown
  serviceCharge: unknown
  /** The discount field's value; an emptied field stays "". */
  discount: number | '' | null | undefined
  change: unknown
  totalRcv: unknown
  /** The breakdown of a sale; null for an order. */
  payment: PaymentBreakdown | null
  invTimeStamp?: string
}

export function buildInvoiceRecord<L extends object>(p: InvoiceInput<L>): InvoiceRecord<L> {
  const inv = p.activeInvID
  const invID: RecordId =
    (typeof inv === 'number' || typeof inv === 'string') && dec(inv).gt(0) ? inv : 0
  return {
    storeID: p.storeID,
    userID: p.userID,
    userD: p.userD,
    invID,
    invStatus: p.invStatus,
    uniqueID: p.uniqueID ?? generateUniqueID(),
    tillSessionID: p.tillSessionID,
    cart: p.cart,
    totalDue: amount(p.totalDue),
    VAT: amount(p.VAT),
    serviceCharge: amount(p.serviceCharge),
    discount: p.discount === '' ? '' : amount(p.discount),
    change: amount(p.change),
    totalRcv: amount(p.totalRcv),
    paymentData: p.payment ? JSON.stringify(p.payment) : null,
    invTimeStamp: p.invTimeStamp ?? generateTimestamp(),
  }
}

export interface DepositInput {
  storeID: RecordId
  userID: RecordId
  userD: string
  customer: { id: RecordId; name: string; balance?: unknown }
  uniqueID?: string
  tillSessionID: string
  payment: PaymentBreakdown
  invTimeStamp?: string
}

/** A deposit: total = cash + POS + transfer; the new balance = cached balance + total. */
export function buildDepositRecord(p: DepositInput): DepositRecord {
  const sum = Decimal.sum([p.payment.Cash.amount, p.payment.POS.amount, p.payment.BankTransfer.amount])
  return {
    storeID: p.storeID,
    userID: p.userID,
    cusID: p.customer.id,
    userD: p.userD,
    invID: 2,
    name: p.customer.name,
    uniqueID: p.uniqueID ?? generateUniqueID(),
    tillSessionID: p.tillSessionID,
    cart: [],
    totalDue: sum.toNumber(),
    discount: 0,
    change: 0,
    totalRcv: sum.toNumber(),
    balance: dec(p.customer.balance).plus(sum).toNumber(),
    paymentData: JSON.stringify(p.payment),
    invTimeStamp: p.invTimeStamp ?? generateTimestamp(),
  }
}

export interface OpenShiftInput {
  uniqueID?: string
  /** The device till's code. */
  tillCode: string
  storeID: RecordId
  userID: RecordId
  /** The opening entry: empty gives 0, else its decimal reading. */
  openingEntry: unknown
  openTimeStamp?: string
}

/** The shift record written when a shift opens. */
export function buildOpenShiftRecord(p: OpenShiftInput): ShiftRecord {
  const entry = p.openingEntry
  const reading = entry === '' || entry === null || entry === undefined ? 0 : readDecimal(entry)
  const open = Number.isFinite(reading) ? reading : 0
  return {
    uniqueID: p.uniqueID ?? generateUniqueID(),
    userAgent: p.tillCode,
    storeID: p.storeID,
    userID: p.userID,
    openBy: p.userID,
    closeBy: 0,
    tendered: { Open: open, Cash: 0, POS: 0, Transfer: 0, PettyExp: 0, ExpDesc: 0 },
    openTimeStamp: p.openTimeStamp ?? generateTimestamp(),
    closeTimeStamp: TIME_NOT_SET,
    isActive: 0,
  }
}

export interface CloseShiftInput {
  storeID: RecordId
  /** The logged-in user, who closes the shift. */
  userID: RecordId
  cash?: unknown
  pos?: unknown
  transfer?: unknown
  pettyExp?: unknown
  expDesc?: unknown
  closeTimeStamp?: string
}

/** The closed record that replaces the open one under the same id. */
export function buildClosedShiftRecord(open: ShiftRecord, p: CloseShiftInput): ShiftRecord {
  return {
    uniqueID: open.uniqueID,
    storeID: p.storeID,
    userID: p.userID,
    openBy: open.userID,
    closeBy: p.userID,
    tendered: {
      Open: open.tendered?.Open ?? 0,
      Cash: amount(p.cash),
      POS: amount(p.pos),
      Transfer: amount(p.transfer),
      PettyExp: amount(p.pettyExp),
      ExpDesc: text(p.expDesc),
    },
    openTimeStamp: open.openTimeStamp,
    closeTimeStamp: p.closeTimeStamp ?? generateTimestamp(),
    userAgent: open.userAgent,
    isActive: 1,
  }
}

/** A shift's running totals before its first payment. */
export function buildSessionSummary(
  tillSessionID: string,
  userID: RecordId,
  storeID: RecordId,
  now: Date = new Date(),
): SessionSummaryRecord {
  const iso = now.toISOString()
  return {
    tillSessionID,
    userID,
    storeID,
    startTime: iso,
    totalCash: 0,
    totalPOS: 0,
    totalTransfer: 0,
    totalCredit: 0,
    transactionCount: 0,
    lastUpdated: iso,
    bookedSales: [],
  }
}

/** The totals with one more payment booked (each missing amount counts 0), summed exactly. */
export function addPaymentToSummary(
  summary: SessionSummaryRecord,
  payment: Partial<Record<keyof PaymentBreakdown, { amount?: unknown } | undefined>>,
  now: Date = new Date(),
): SessionSummaryRecord {
  const add = (total: unknown, part: { amount?: unknown } | undefined) => {
    const n = readDecimal(part?.amount)
    return dec(total).plus(Number.isFinite(n) ? n : 0).toNumber()
  }
  return {
    ...summary,
    totalCash: add(summary.totalCash, payment.Cash),
    totalPOS: add(summary.totalPOS, payment.POS),
    totalTransfer: add(summary.totalTransfer, payment.BankTransfer),
    totalCredit: add(summary.totalCredit, payment.Credit),
    transactionCount: (Number(summary.transactionCount) || 0) + 1,
    lastUpdated: now.toISOString(),
  }
}

export interface DeletedCartInput {
  uniqueID?: string
  tillID: RecordId
  storeID: RecordId
  userID: RecordId
  cart: ReadonlyArray<{ SID?: unknown }>
  delTimeStamp?: string
}

/** The emptied-cart log entry: the SID of every line, in cart order. */
export function buildDeletedCartRecord(p: DeletedCartInput): DeletedCartRecord {
  return {
    uniqueID: p.uniqueID ?? generateUniqueID(),
    tillID: p.tillID,
    storeID: p.storeID,
    userID: p.userID,
    delTimeStamp: p.delTimeStamp ?? generateTimestamp(),
    cartIDs: p.cart.map((line) => line.SID),
  }
}

export interface HeldCartInput<L extends object> {
  invID?: string
  storeID: RecordId
  userID: RecordId
  userD: string
  cart: L[]
  totalDue: unknown
  invTimeStamp?: string
}

/**
 * A held cart as plain data. Each line keeps copies of descriptionAll (an empty object
 * when missing), discounts (an empty list when missing) and generics (null when missing).
 */
export function buildHeldCartRecord<L extends object>(p: HeldCartInput<L>): HeldCartRecord<L> {
  const cart = p.cart.map((line) => {
    const l = line as Record<string, unknown>
    return {
      ...l,
      descriptionAll: l.descriptionAll ?? {},
      discounts: l.discounts ?? [],
      generics: l.generics ?? null,
    } as unknown as L
  })
  return toStorable({
    invID: p.invID ?? generateUniqueID(),
    storeID: p.storeID,
    userID: p.userID,
    userD: p.userD,
    cart,
    totalDue: amount(p.totalDue),
    invTimeStamp: p.invTimeStamp ?? generateTimestamp(),
  })
}

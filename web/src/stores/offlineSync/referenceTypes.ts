// The reference records the till downloads and keeps for offline use. Members beyond
// the named ones stay as the back end sent them.
import type { RecordId } from '@/records/till'

/** A product category: `id` matches a product's `categoryID`; `name` labels its chip. */
export interface CategoryRecord {
  id: RecordId
  name: string
  status: string
  [member: string]: unknown
}

/** A customer with an account: shown as "PHONE | NAME". */
export interface CustomerRecord {
  id: RecordId
  name: string
  phone?: string
  balance?: number | string
  creditLimit?: number | string
  [member: string]: unknown
}

/** A bank of the card terminals. */
export interface PosBankRecord {
  id: RecordId
  name: string
  [member: string]: unknown
}

/** An account for bank transfers; only active ones ("1") are cached. */
export interface TransferBankRecord {
  id: RecordId
  name: string
  number?: string
  bank?: string
  isActive?: string
  [member: string]: unknown
}

/** A line of an unpaid order, as the back end makes it from the order's cart. */
export interface UnpaidInvoiceLine {
  SID: RecordId
  Qty?: number | string
  Cost?: number | string
  Sub?: number | string
  Discounted?: number | string
  Price?: number | string
  [member: string]: unknown
}

/** A sales representative's order waiting for a cashier; `invoiceData` is a list in the cache. */
export interface UnpaidInvoiceRecord {
  invID: RecordId
  invoiceCode?: string
  invoiceData: UnpaidInvoiceLine[] | unknown[] | string
  itemsCount?: number | string
  totalDue?: number | string
  user?: string
  regTimestamp?: string
  [member: string]: unknown
}

export interface SavedBanks {
  POSBanks: PosBankRecord[]
  TransferBanks: TransferBankRecord[]
}

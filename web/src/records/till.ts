// The till, its store and the store's selling rules, as the back end sends them and as
// the device keeps them. Members the back end adds beyond these stay in the records.
import type { PrintSettingsRecord } from './printSettings'
import { DEFAULT_CURRENCY } from '@/utils/currency'
import { readDecimal } from '@/utils/numberText'

/** An id as the back end sends it: a number, or the same number as text. */
export type RecordId = number | string

/** A till as the back end describes it. */
export interface TillRecord {
  id: RecordId
  code: string
  /** 1 (or "1"): registered to a device; 0: free to register. */
  assigned?: number | string | null
  /** JSON text of a PrintSettingsRecord, or the record itself. */
  printSettings?: string | Partial<PrintSettingsRecord> | null
  /** Object name of the store logo under "storesDP/". */
  LogoVer?: string | null
  imagePath?: string | null
  localDp?: string | null
  [member: string]: unknown
}

/** The store's rules of selling; every flag is text and compared exactly. */
export interface StoreSettings {
  Curr?: string
  PMode?: string
  SalesQty?: string
  SalesExp?: string
  TillDiscount?: string
  VATNumber?: string
  ServiceCharge?: string
  ServiceChargeType?: string
  AutoPrint?: string
  DelSingle?: string
  hideSalesItem?: string
  hideSalesItemTxt?: string
  SalesMsg?: string
  DisCash?: string
  DisPOSTrans?: string
  [flag: string]: unknown
}

/** The store the till belongs to. */
export interface StoreRecord {
  id: RecordId
  name: string
  address?: string
  phone_numbers?: string
  logo?: string
  LogoVer?: string | null
  imagePath?: string | null
  localDp?: string | null
  /** 1: sales representatives place orders and cashiers take their payment. */
  dedicatedCashier?: number | string
  settings?: StoreSettings | null
  [member: string]: unknown
}

/** The device's till as the local store "till" keeps it, under String(id). */
export interface LocalTillEntry {
  id: RecordId
  tillD: TillRecord
  /** The StoreRecord at the time of saving, as JSON text. */
  storeD: string
}

/** Whether the till is registered to a device (1 as a number or as text). */
export function isTillAssigned(till: Pick<TillRecord, 'assigned'> | null | undefined): boolean {
  const a = till?.assigned
  return a === 1 || a === '1'
}

/** The key of a till's entry in the local store "till". */
export function tillEntryKey(id: RecordId): string {
  return String(id)
}

/** The local entry of a till: the till itself and the store as JSON text. */
export function buildLocalTillEntry(till: TillRecord, store: StoreRecord): LocalTillEntry {
  return { id: till.id, tillD: till, storeD: JSON.stringify(store) }
}

/** The store kept in a local till entry; throws when the text does not parse. */
export function storeOfTillEntry(entry: LocalTillEntry): StoreRecord {
  return JSON.parse(entry.storeD) as StoreRecord
}

/** How the payment dialog opens: "S" single, "M" multiple, "C" credit, other: no tab. */
export type PaymentMode = 'S' | 'M' | 'C' | (string & {})

/**
 * The store's selling rules read from its settings. An absent flag behaves like any
 * value other than the one a rule tests; a missing settings object counts as all
 * flags absent.
 */
export interface StoreRules {
  /** The Curr setting, "NGN" when absent or empty (not yet checked against Intl). */
  currency: string
  paymentMode: PaymentMode
  /** SalesQty "Y": quantities are not limited by stock, negative stock is downloaded. */
  sellBeyondStock: boolean
  /** SalesExp "Y": expired products are downloaded and sold. */
  sellExpired: boolean
  /** TillDiscount "N": the discount field is disabled. */
  discountDisabled: boolean
  /** VATNumber read as a decimal, 0 when absent, empty or unreadable. */
  vatPercent: number
  /** ServiceCharge read as a decimal, 0 when absent, empty or unreadable. */
  serviceCharge: number
  /** ServiceChargeType "P": the service charge is a percent of the sub total. */
  serviceChargeIsPercent: boolean
  /** AutoPrint "Y": receipts print at once. */
  autoPrint: boolean
  /** DelSingle "N": single cart lines cannot be deleted. */
  singleDeleteDisabled: boolean
  /** hideSalesItem "Y": receipt lines show the label instead of the brand. */
  hideSalesItem: boolean
  /** The label of hidden receipt lines ("Item" when empty). */
  hideSalesItemText: string
  salesMessage: string
  /** DisCash "Y": the close-shift dialog shows the cash total. */
  showCashTotal: boolean
  /** DisPOSTrans "Y": the close-shift dialog shows the POS and transfer totals. */
  showPosTransferTotals: boolean
  /** dedicatedCashier 1. */
  dedicatedCashier: boolean
}

function decimalOrZero(text: unknown): number {
  const n = readDecimal(text)
  return Number.isFinite(n) ? n : 0
}

export function storeRules(store: Pick<StoreRecord, 'settings' | 'dedicatedCashier'> | null | undefined): StoreRules {
  const s: StoreSettings = store?.settings ?? {}
  const text = (v: unknown) => (typeof v === 'string' ? v : '')
  return {
    currency: text(s.Curr) || DEFAULT_CURRENCY,
    paymentMode: s.PMode == null ? 'M' : text(s.PMode),
    sellBeyondStock: s.SalesQty === 'Y',
    sellExpired: s.SalesExp === 'Y',
    discountDisabled: s.TillDiscount === 'N',
    vatPercent: decimalOrZero(s.VATNumber),
    serviceCharge: decimalOrZero(s.ServiceCharge),
    serviceChargeIsPercent: s.ServiceChargeType === 'P',
    autoPrint: s.AutoPrint === 'Y',
    singleDeleteDisabled: s.DelSingle === 'N',
    hideSalesItem: s.hideSalesItem === 'Y',
    hideSalesItemText: text(s.hideSalesItemTxt) || 'Item',
    salesMessage: text(s.SalesMsg),
    showCashTotal: s.DisCash === 'Y',
    showPosTransferTotals: s.DisPOSTrans === 'Y',
    dedicatedCashier: Number(store?.dedicatedCashier) === 1,
  }
}

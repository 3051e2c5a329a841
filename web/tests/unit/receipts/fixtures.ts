// Records, store and settings for the receipt builders' tests.
import { createPinia, setActivePinia } from 'pinia'
import { copyDefaultPrintSettings, type PrintSettingsRecord } from '@/records/printSettings'
import type { DepositRecord, InvoiceRecord, ShiftRecord } from '@/records/sale'
import type { StoreRecord } from '@/records/till'
import { useAuthStore } from '@/stores/auth'

export function seatStore(store: Partial<StoreRecord> = {}, user: Record<string, unknown> = {}): void {
  setActivePinia(createPinia())
  const auth = useAuthStore()
  auth.activeStoreD = {
    id: 1,
    name: 'Lekki Mart',
    address: '12 Admiralty Way',
    phone_numbers: '0801 234 5678',
    settings: { Curr: 'NGN', hideSalesItem: 'N', hideSalesItemTxt: '', SalesMsg: 'Thanks for shopping' },
    ...store,
  } as StoreRecord
  auth.userD = { id: 2, username: 'ade', title: 'Mr', name: 'Ade Bello', ...user } as never
}

export function settings(over: Partial<PrintSettingsRecord> = {}): PrintSettingsRecord {
  return { ...copyDefaultPrintSettings(), ...over }
}
export const NARROW = settings({ pageSize: 'thermal58', pageWidth: '50mm', fontSize: '10px', headerFontSize: '12px' })
export const WIDE = settings()

export function breakdown(p: { cash?: number; pos?: number; transfer?: number; credit?: number; cID?: unknown } = {}): string {
  return JSON.stringify({
    Cash: { amount: p.cash ?? 0, change: 0 },
    POS: { amount: p.pos ?? 0, bankID: '', refID: '' },
    BankTransfer: { amount: p.transfer ?? 0, bankID: '', refID: '' },
    Credit: { amount: p.credit ?? 0, cID: p.cID ?? '0', cDesc: '' },
  })
}

export function line(brand: string, sellingPrice: number, qty: number, Sub = sellingPrice * qty, stockIn = 'Piece') {
  return { SID: 1, brand, sellingPrice, qty, Sub, stockIn, productCode: 'P1' }
}

export function sale(over: Partial<InvoiceRecord> = {}): InvoiceRecord {
  return {
    storeID: 1,
    userID: 2,
    userD: 'Ade Bello',
    invID: 0,
    invStatus: 'processed',
    uniqueID: '2612141579045',
    tillSessionID: '261214800001',
    cart: [line('Peak Milk 400g', 1500, 2), line('Golden Penny Semovita', 2450, 1)],
    totalDue: 5450,
    VAT: 0,
    serviceCharge: 0,
    discount: 0,
    change: 0,
    totalRcv: 5450,
    paymentData: breakdown({ cash: 5450 }),
    invTimeStamp: '2026-12-14 15:07:09',
    ...over,
  }
}

export function deposit(over: Partial<DepositRecord> = {}): DepositRecord {
  return {
    storeID: 1,
    userID: 2,
    cusID: 7,
    userD: 'Ade Bello',
    invID: 2,
    name: 'CHIOMA okafor',
    uniqueID: '2612141600001',
    tillSessionID: '261214800001',
    cart: [],
    totalDue: 20000,
    discount: 0,
    change: 0,
    totalRcv: 20000,
    balance: 5000,
    paymentData: breakdown({ cash: 15000, pos: 5000, cID: 7 }),
    invTimeStamp: '2026-12-14 16:00:01',
    ...over,
  }
}

export function shift(over: Partial<ShiftRecord> = {}): ShiftRecord {
  return {
    uniqueID: '261214800001',
    storeID: 1,
    userID: 2,
    openBy: 2,
    closeBy: 2,
    tendered: { Open: 5000, Cash: 120000, POS: 45000, Transfer: 30500, PettyExp: 2000, ExpDesc: 'Diesel' },
    openTimeStamp: '2026-12-14 08:00:00',
    closeTimeStamp: '2026-12-14 20:00:00',
    userAgent: 'TM-001',
    isActive: 1,
    ...over,
  }
}

/** The document parsed, for reading it as a printer would. */
export function parse(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html')
}

/** The text of an element as printed: a line break counts as a blank. */
export function text(el: Element | null | undefined): string {
  if (!el) return ''
  const copy = el.cloneNode(true) as Element
  for (const br of copy.querySelectorAll('br')) br.replaceWith(' ')
  return (copy.textContent ?? '').replace(/\s+/g, ' ').trim()
}
export const rowsOf = (doc: Document, part: 'thead' | 'tbody' | 'tfoot') =>
  [...doc.querySelectorAll(`.itemsTable ${part} tr`)].map((tr) => [...tr.children].map((c) => text(c)))

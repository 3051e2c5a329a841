// A seated till for the sales screen's unit tests: fresh local databases, a store with
// the given settings, the market's cashier, and products to add.
import { vi } from 'vitest'
import type { ProductRecord } from '@/stores/offlineSync'
import { Notifier } from '@/services/notifier'
import { freshPage, seatTill, type Page } from './offlineSyncSupport'

export interface ProductPlan {
  price: number | string
  stock?: number
  tiers?: Array<{ qty: unknown; price: unknown; name?: string }>
  code?: string
  brand?: string
  category?: string
  active?: string
}

export function product(SID: number, p: ProductPlan): ProductRecord {
  return {
    SID,
    productCode: p.code ?? `P${SID}`,
    brand: p.brand ?? `Brand ${SID}`,
    description: `Description ${SID}`,
    descriptionAll: {},
    categoryID: p.category ?? '1',
    discounts: (p.tiers ?? []) as ProductRecord['discounts'],
    generics: null,
    costPrice: 1,
    sellingPrice: Number(p.price),
    discounted: Number(p.price),
    stockIn: 'Piece',
    stockQty: p.stock ?? 1000,
    isActive: p.active ?? '1',
    qty: 1,
    Sub: Number(p.price),
  } as unknown as ProductRecord
}

export interface Toasts {
  error: string[]
  success: string[]
}

export async function seated(opts: { settings?: Record<string, string>; user?: Record<string, unknown>; store?: Record<string, unknown> } = {}) {
  const page: Page = await freshPage()
  const seat = await seatTill({ store: { settings: { SalesQty: 'N', SalesExp: 'N', ...opts.settings }, ...opts.store }, user: opts.user })
  const toasts: Toasts = { error: [], success: [] }
  vi.spyOn(Notifier, 'error').mockImplementation((m) => void toasts.error.push(String(m)))
  vi.spyOn(Notifier, 'success').mockImplementation((m) => void toasts.success.push(String(m)))
  return { ...seat, page, toasts }
}

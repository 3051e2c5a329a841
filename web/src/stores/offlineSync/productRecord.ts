// A product as the stock endpoints send it, and its conversion into the record the till
// caches (records/product.ts).
import { readDecimal, readWholeNumber } from '@/utils/numberText'
import type { DiscountTier, ProductRecord } from '@/records/product'
import { logError } from '@/utils/log'

export type { ProductRecord } from '@/records/product'

/** A product row of stock/fetchAllStock and stock/fetchUpdatedStock: text members. */
export interface StockRow {
  SID: string | number
  productCode?: unknown
  brand?: unknown
  description?: unknown
  categoryID?: unknown
  discounts?: unknown
  expiryDate?: unknown
  generics?: unknown
  manufacturer?: unknown
  productType?: unknown
  itemShowTill?: unknown
  costPrice?: unknown
  sellingPrice?: unknown
  stockIn?: unknown
  stockQty?: unknown
  stockVersion?: unknown
  isActive?: unknown
  oldStockID?: unknown
  [member: string]: unknown
}

/** "1" marks an active product; the cache keeps only those. */
export function isActiveProduct(p: { isActive?: unknown } | null | undefined): boolean {
  return p?.isActive === '1'
}

/** "big  RED apple " -> "Big Red Apple". */
function titleCaseBrand(brand: unknown): string {
  if (brand === null || brand === undefined) return ''
  const words = String(brand).trim().toLowerCase().split(/\s+/).filter((w) => w !== '')
  return words.map((w) => w.charAt(0).toUpperCase() + w.slice(1)).join(' ')
}

// A member that carries JSON text. A value that is already parsed (an object or list)
// is taken as it is; a missing member is an error, as is text that is not JSON.
function parseJsonMember(value: unknown, name: string): unknown {
  if (typeof value === 'string') return JSON.parse(value)
  if (value === undefined) throw new Error(`missing ${name}`)
  return value
}

function descriptionText(parsed: unknown): string {
  if (parsed === null || parsed === undefined) throw new TypeError('description is null')
  if (Array.isArray(parsed) && parsed.length === 0) return ''
  if (typeof parsed === 'object' && !Array.isArray(parsed)) {
    const members = Object.values(parsed as Record<string, unknown>)
    if (members.every((m) => m === '')) return ''
  }
  const other = (parsed as { other?: unknown }).other
  if (other === undefined || other === null || other === '') return ''
  return typeof other === 'string' ? other : String(other)
}

function genericsValue(parsed: unknown): unknown[] | unknown | null {
  if (Array.isArray(parsed) && (parsed.length === 0 || (parsed.length === 1 && parsed[0] === ''))) return null
  return parsed
}

function discountsValue(raw: unknown): DiscountTier[] {
  if (raw === undefined || raw === null || raw === '') return []
  const parsed = parseJsonMember(raw, 'discounts')
  return Array.isArray(parsed) ? (parsed as DiscountTier[]) : []
}

function textOrKeep(value: unknown): string {
  return value === null || value === undefined ? '' : String(value)
}

/**
 * The cached record of one stock row, members in their fixed order. Throws when the
 * row cannot be converted (description, discounts or generics that are not JSON, a
 * description of null, missing generics). `withOldStockId` adds the replaced entry's
 * SID, as the incremental update needs it.
 */
export function convertStockRow(row: StockRow, withOldStockId = false): ProductRecord {
  const descriptionAll = parseJsonMember(row.description, 'description')
  const description = descriptionText(descriptionAll)
  const discounts = discountsValue(row.discounts)
  const generics = genericsValue(parseJsonMember(row.generics, 'generics'))
  const selling = readDecimal(row.sellingPrice)
  const record: ProductRecord = {
    brand: titleCaseBrand(row.brand),
    description,
    descriptionAll,
    categoryID: row.categoryID,
    discounts,
    expiryDate: row.expiryDate,
    generics,
    manufacturer: row.manufacturer,
    productCode: row.productCode,
    productType: row.productType,
    itemShowTill: row.itemShowTill,
    costPrice: readDecimal(row.costPrice),
    sellingPrice: selling,
    discounted: selling,
    SID: readWholeNumber(row.SID),
    stockIn: row.stockIn,
    stockQty: readWholeNumber(row.stockQty),
    stockVersion: row.stockVersion,
    isActive: textOrKeep(row.isActive),
    Sub: selling,
    qty: 1,
  }
  if (!withOldStockId) return record
  const old = readWholeNumber(row.oldStockID)
  // oldStockID sits after SID; rebuild the object so the member order stays fixed.
  const ordered = {} as ProductRecord
  for (const [key, value] of Object.entries(record)) {
    ordered[key] = value
    if (key === 'SID') ordered.oldStockID = Number.isNaN(old) ? 0 : old
  }
  return ordered
}

/**
 * Converts every row that can be converted; a row that cannot is dropped with a
 * console line naming its SID.
 */
export function convertStockRows(rows: unknown, withOldStockId = false): ProductRecord[] {
  if (!Array.isArray(rows)) return []
  const out: ProductRecord[] = []
  for (const row of rows as StockRow[]) {
    try {
      out.push(convertStockRow(row, withOldStockId))
    } catch (error) {
      logError(`Error parsing item with SID ${(row as StockRow | null)?.SID}:`, error)
    }
  }
  return out
}

/**
 * One record per SID: each SID keeps the place of its first appearance and the values
 * of its last.
 */
export function dedupeBySid(products: ProductRecord[]): ProductRecord[] {
  const bySid = new Map<number, ProductRecord>()
  for (const p of products) bySid.set(p.SID, p)
  return [...bySid.values()]
}

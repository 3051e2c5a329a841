// A product as the till caches it: the record the catalogue, the search table and the
// cart lines share. Its conversion from the stock endpoints' rows is in the offline data.

/** One quantity tier: `qty` units together cost `price`; `name` labels the line meanwhile. */
export interface DiscountTier {
  qty: number | string
  price: number | string
  name?: string
  [member: string]: unknown
}

/** A cached product (and, with qty and Sub changed, a cart line). */
export interface ProductRecord {
  brand: string
  description: string
  descriptionAll: unknown
  categoryID: unknown
  discounts: DiscountTier[]
  expiryDate: unknown
  generics: unknown[] | unknown | null
  manufacturer: unknown
  productCode: unknown
  productType: unknown
  itemShowTill: unknown
  costPrice: number
  sellingPrice: number
  discounted: number
  SID: number
  /** Only on records that came through the incremental update. */
  oldStockID?: number
  stockIn: unknown
  stockQty: number
  stockVersion: unknown
  isActive: string
  Sub: number
  qty: number
  [member: string]: unknown
}

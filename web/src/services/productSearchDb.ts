// The indexed copy of the product cache that the product search reads: the IndexedDB
// database "productSearchDB" with one table, always rebuilt from the cached list.
import Dexie, { type Table } from 'dexie'
import type { ProductRecord } from '@/records/product'
import { logError, logInfo } from '@/utils/log'

const PRODUCT_SEARCH_DB_NAME = 'productSearchDB'
const PRODUCT_SEARCH_DB_VERSION = 1
const PRODUCT_SEARCH_SCHEMA = '++id, productCode, brand, description, generics'

/** A row of the table: a cached product with the id the database gave it. */
export type ProductSearchRow = ProductRecord & { id?: number }

export class ProductSearchDatabase extends Dexie {
  products!: Table<ProductSearchRow, number>

  constructor() {
    // The table is a rebuildable copy of the cache, so its writes need not wait for the
    // disk; the upload queues, which hold the only copy of a sale, do not use this.
    super(PRODUCT_SEARCH_DB_NAME, { chromeTransactionDurability: 'relaxed' })
    this.version(PRODUCT_SEARCH_DB_VERSION).stores({ products: PRODUCT_SEARCH_SCHEMA })
  }
}

let instance: ProductSearchDatabase | null = null

/**
 * The page's one handle on the search database, made on first use and kept; null when
 * it cannot be made (the next call tries again). The database opens on its first read
 * or write.
 */
export function openProductSearchDb(): ProductSearchDatabase | null {
  if (instance) return instance
  try {
    logInfo('Creating new Dexie database instance for product search')
    const db = new ProductSearchDatabase()
    logInfo('Dexie database schema initialized successfully')
    instance = db
    return db
  } catch (error) {
    logError('Critical error initializing Dexie database:', error)
    return null
  }
}

/**
 * Empties the table (the application reset: the next store's catalogue must not find
 * the previous store's products). Works whether or not this page has the handle open.
 */
export async function clearProductSearchDb(): Promise<void> {
  const db = instance ?? new ProductSearchDatabase()
  try {
    await db.products.clear()
  } finally {
    if (db !== instance) db.close()
  }
}

/** Closes and forgets the handle (tests start each case with a fresh one). */
export function closeProductSearchDb(): void {
  instance?.close()
  instance = null
}

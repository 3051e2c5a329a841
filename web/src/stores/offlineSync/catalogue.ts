// The page's copy of the cached product list, and the one queue through which every
// write of that list goes.
//
// Reading the stored list (productParts.ts) costs hundreds of milliseconds at tens of
// thousands of products, and scanning the search table for a text about a second. So the
// page keeps the list in memory, equal to the stored one, with the fields that searches
// match already lower-cased, and answers barcode, text and category lookups from it.
// Writes of the list (full reload, incremental update, a sale's stock cut) run one after
// another through one queue, so none of them overwrites another's result with an older
// list; each writes only the stored parts that changed.
import { openTilloraStore, type TilloraStore } from '@/services/db'
import { readDecimal, readWholeNumber } from '@/utils/numberText'
import { isActiveProduct, type ProductRecord } from './productRecord'
import { yielder } from './idbSlices'
import {
  PartIndex,
  planParts,
  readStoredList,
  StaleParts,
  wholeLayout,
  writeParts,
  writePartsAlong,
  type PartLayout,
} from './productParts'
import { describeError, logError, logInfo, logWarning } from '@/utils/log'

/** The handle on the `products` store that the catalogue reads and writes. */
export const productsStore: TilloraStore = openTilloraStore('products')

/** How long to wait before writing again the parts whose write failed. */
const STOCK_WRITE_DELAY_MS = 1_000

/** What a text search returns at most. */
export const SEARCH_LIMIT = 50

// A write of a whole new list: the stock updates kept for a merge go with it.
const REPLACES = { dropReceived: true }

interface Normalised {
  active: boolean
  brand: string
  code: string
  description: string
  generics: string
  /** The four fields joined by NUL, for one substring test per row. */
  joined: string
  /** Why the row could not be read for searching; such a row is skipped. */
  failure?: unknown
}

function lowerText(value: unknown): string {
  if (value === null || value === undefined) return ''
  return (typeof value === 'string' ? value : String(value)).toLowerCase()
}

// The generic names as searched: the text itself, otherwise the JSON text of the list,
// or of an empty text when there is none (so a lone double quote matches those too).
function genericsText(generics: unknown): string {
  if (typeof generics === 'string') return generics.toLowerCase()
  try {
    return (JSON.stringify(generics ?? '') ?? '').toLowerCase()
  } catch (error) {
    logWarning('Error processing generics for product:', error)
    return ''
  }
}

// Records are never changed in place (a change makes a new record), so the matching
// form of a record that stays in the next list is reused rather than made again.
const normalised = new WeakMap<object, Normalised>()

function normalise(p: ProductRecord): Normalised {
  if (p && typeof p === 'object') {
    const known = normalised.get(p)
    if (known) return known
  }
  let n: Normalised
  try {
    n = makeNormalised(p)
  } catch (failure) {
    n = { active: false, brand: '', code: '', description: '', generics: '', joined: '', failure }
  }
  if (p && typeof p === 'object') normalised.set(p, n)
  return n
}

function makeNormalised(p: ProductRecord): Normalised {
  const brand = lowerText(p?.brand)
  const code = lowerText(p?.productCode)
  const description = lowerText(p?.description)
  const generics = genericsText(p?.generics)
  return {
    active: isActiveProduct(p),
    brand,
    code,
    description,
    generics,
    joined: `${brand}\u0000${code}\u0000${description}\u0000${generics}`,
  }
}

function matches(n: Normalised, needle: string): boolean {
  if (!needle.includes('\u0000')) return n.joined.includes(needle)
  return (
    n.brand.includes(needle) ||
    n.code.includes(needle) ||
    n.description.includes(needle) ||
    n.generics.includes(needle)
  )
}

function skipProduct(row: unknown, error: unknown): void {
  logError('Skipping product with error:', `SID ${String((row as { SID?: unknown } | null)?.SID)}: ${describeError(error)}`)
}

function copy<T>(value: T): T {
  return structuredClone(value)
}

/**
 * One product per SID for the screens: entries without a SID (or SID 0) are dropped;
 * for each SID the last entry wins and takes the place of the first.
 */
export function deduplicateProducts<T extends { SID?: unknown }>(products: unknown): T[] {
  if (!Array.isArray(products)) return []
  const bySid = new Map<unknown, T>()
  for (const p of products as Array<T | null | undefined>) {
    if (!p || p.SID === undefined || p.SID === null || p.SID === 0) continue
    bySid.set(p.SID, p)
  }
  return [...bySid.values()]
}

// Below this depth a value is compared member by member; deeper ones by their JSON text.
const DEEP_COMPARE_LEVELS = 32

// Lists and objects as JSON makes them; anything else (a date, a map) is compared as text.
function plain(value: object): boolean {
  const proto = Object.getPrototypeOf(value)
  return proto === Object.prototype || proto === Array.prototype || proto === null
}

function sameValue(a: unknown, b: unknown, level = 0): boolean {
  if (a === b) return true
  if (typeof a === 'number' && typeof b === 'number') return Number.isNaN(a) && Number.isNaN(b)
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false
  if (level >= DEEP_COMPARE_LEVELS || !plain(a) || !plain(b)) return JSON.stringify(a) === JSON.stringify(b)
  // Member by member, without making text (nor key lists): a catalogue's comparison would
  // otherwise make hundreds of thousands of strings for the collector to clear. Members are
  // matched by name, so the same members in another order count as the same.
  if (Array.isArray(a) !== Array.isArray(b)) return false
  if (Array.isArray(a)) {
    const other = b as unknown[]
    if (a.length !== other.length) return false
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i], other[i], level + 1)) return false
    return true
  }
  const x = a as Record<string, unknown>
  const y = b as Record<string, unknown>
  let count = 0
  for (const k in x) {
    if (!(k in y) || !sameValue(x[k], y[k], level + 1)) return false
    count++
  }
  for (const _k in y) count--
  return count === 0
}

/** Whether two records hold the same members with the same values. */
export function sameRecord(a: ProductRecord, b: ProductRecord): boolean {
  if (a === b) return true
  // Plain members first: a changed price or stock is found without comparing the lists.
  let count = 0
  for (const k in a) {
    const x = a[k]
    if (!(k in b)) return false
    if ((typeof x !== 'object' || x === null) && !sameValue(x, b[k])) return false
    count++
  }
  for (const _k in b) count--
  if (count !== 0) return false
  for (const k in a) {
    const x = a[k]
    if (typeof x === 'object' && x !== null && !sameValue(x, b[k])) return false
  }
  return true
}

/** One record replaced in place. */
interface RowChange {
  before: ProductRecord
  after: ProductRecord
}

/** A sale's stock cut: the changed records, and the page's list before and after it. */
export interface StockCut {
  changes: RowChange[]
  before: ProductRecord[]
  after: ProductRecord[]
}

interface Indexes {
  norm: Normalised[]
  byCode: Map<unknown, number[]>
  bySid: Map<number, number>
}

function indexInto(ix: Indexes, list: ProductRecord[], from: number, to: number): void {
  for (let i = from; i < to; i++) {
    const p = list[i]
    ix.norm.push(normalise(p))
    const code = p?.productCode
    const at = ix.byCode.get(code)
    if (at) at.push(i)
    else ix.byCode.set(code, [i])
    if (p && !ix.bySid.has(p.SID)) ix.bySid.set(p.SID, i)
  }
}

function buildIndexesNow(list: ProductRecord[]): Indexes {
  const ix: Indexes = { norm: [], byCode: new Map(), bySid: new Map() }
  indexInto(ix, list, 0, list.length)
  return ix
}

/** The lookup indexes of a list, made a slice of the page's time at a go. */
async function buildIndexes(list: ProductRecord[]): Promise<Indexes> {
  const ix: Indexes = { norm: [], byCode: new Map(), bySid: new Map() }
  const pause = yielder()
  for (let at = 0; at < list.length; at += 1024) {
    await pause()
    indexInto(ix, list, at, Math.min(list.length, at + 1024))
  }
  return ix
}

class Catalogue {
  private list: ProductRecord[] | null = null
  private norm: Normalised[] = []
  private byCode = new Map<unknown, number[]>()
  private bySid = new Map<number, number>()
  private categoryView: { winners: number[]; byCategory: Map<unknown, number[]> } | null = null
  /** Counts the lists set with new indexes (a category view belongs to one of them). */
  private generation = 0
  private loading: Promise<ProductRecord[]> | null = null
  private tail: Promise<unknown> = Promise.resolve()
  /** How the list is stored; null when unknown or still in the old single value. */
  private layout: PartLayout | null = null
  private parts: PartIndex | null = null
  /** Parts (indexes into the layout) changed in memory and not yet written. */
  private unwritten = new Set<number>()
  private dirty = false
  private pending = 0
  private persistTimer: ReturnType<typeof setTimeout> | null = null
  private listeners = new Set<(list: ProductRecord[]) => void>()

  // ---- the in-memory copy -------------------------------------------------------

  /** The list as this page knows it; loads the stored one on first use. */
  async load(): Promise<ProductRecord[]> {
    if (this.list) return this.list
    if (!this.loading) {
      this.loading = (async () => {
        try {
          const stored = await readStoredList(productsStore)
          const built = await buildIndexes(stored.list)
          // A write that finished meanwhile is newer than what was read.
          if (!this.list) {
            this.setList(stored.list, built)
            this.setLayout(stored.layout)
            // A cache of the old form is stored in parts once, in the background.
            if (stored.oldForm) void this.enqueue(() => this.migrate(stored.list))
          }
          return this.list as ProductRecord[]
        } finally {
          this.loading = null
        }
      })()
    }
    return this.loading
  }

  /** The list if it is loaded, without loading it. */
  peek(): ProductRecord[] | null {
    return this.list
  }

  onChange(listener: (list: ProductRecord[]) => void): () => void {
    this.listeners.add(listener)
    return () => this.listeners.delete(listener)
  }

  private setLayout(layout: PartLayout | null): void {
    this.layout = layout
    this.parts = layout ? new PartIndex(layout) : null
    this.unwritten.clear()
  }

  private async migrate(list: ProductRecord[]): Promise<void> {
    if (this.list !== list || this.layout) return
    try {
      const layout = wholeLayout(list.length)
      await writeParts(productsStore, list, layout)
      if (this.list === list && !this.layout) this.setLayout(layout)
    } catch (error) {
      logError('Error saving products:', error)
    }
  }

  private setList(list: ProductRecord[], built?: Indexes): void {
    const ix = built ?? buildIndexesNow(list)
    this.list = list
    this.norm = ix.norm
    this.byCode = ix.byCode
    this.bySid = ix.bySid
    this.categoryView = null
    this.generation++
    for (const l of this.listeners) l(list)
  }

  // Replaces single records in place; the indexes stay valid unless a code, SID or
  // category changed, in which case they are rebuilt.
  private replaceRows(changes: Map<number, ProductRecord>): void {
    const old = this.list as ProductRecord[]
    const next = old.slice()
    let reindex = false
    for (const [i, p] of changes) {
      const before = old[i]
      if (
        before?.productCode !== p.productCode ||
        before?.SID !== p.SID ||
        before?.categoryID !== p.categoryID ||
        before?.category !== p.category
      ) {
        reindex = true
      }
      next[i] = p
    }
    if (reindex) {
      this.setList(next)
      return
    }
    this.list = next
    for (const [i, p] of changes) this.norm[i] = normalise(p)
    for (const l of this.listeners) l(next)
  }

  // ---- the write queue ----------------------------------------------------------

  /** Runs `task` after every write queued before it; a failed task does not stop the queue. */
  enqueue<T>(task: () => Promise<T>): Promise<T> {
    this.pending++
    const run = this.tail.then(task, task).finally(() => (this.pending = Math.max(0, this.pending - 1)))
    this.tail = run.then(
      () => undefined,
      () => undefined,
    )
    return run
  }

  /** Whether no write of the list is queued or running. */
  idle(): boolean {
    return this.pending === 0
  }

  /** A write of the whole `list` (the caller's own, not changed afterwards), queued behind the others. */
  replaceList(list: ProductRecord[]): Promise<void> {
    return this.enqueue(() => this.saveList(list))
  }

  /** Inside a queued task: writeList, its failure logged and raised. */
  async saveList(list: ProductRecord[]): Promise<void> {
    try {
      await this.writeList(list)
    } catch (error) {
      logError('Error saving products:', error)
      throw error
    }
  }

  /**
   * Inside a queued task: writes `list` under "products" and makes it the page's copy.
   * A failed write leaves both the stored and the in-memory list as they were. The list
   * replaces the cache, so stock updates kept for a merge go with the same write (a merge
   * writes them into the list; a reload brings newer rows).
   */
  async writeList(list: ProductRecord[]): Promise<void> {
    // Parts changed by a sale and not yet written are not known to the plan: all is written.
    const plan =
      this.list && this.unwritten.size === 0
        ? await planParts(this.list, this.layout, this.bySid, list, sameRecord)
        : null
    const built = await buildIndexes(list)
    // Lookups see the new list while it is being stored (a whole list takes seconds); a
    // failed write puts the previous one back, so the page's copy ends equal to the stored.
    const previous = { list: this.list, layout: this.layout, unwritten: new Set(this.unwritten), dirty: this.dirty }
    const layout = plan ? plan.layout : wholeLayout(list.length)
    this.setList(list, built)
    this.setLayout(layout)
    this.dirty = false
    try {
      if (plan) {
        try {
          await writeParts(productsStore, list, layout, plan.dirty, plan.removed, REPLACES)
        } catch (error) {
          if (!(error instanceof StaleParts)) throw error
          // The stored parts are not the ones planned on: the list is written whole.
          const whole = wholeLayout(list.length)
          await writeParts(productsStore, list, whole, undefined, [], REPLACES)
          this.setLayout(whole)
        }
      } else {
        await writeParts(productsStore, list, layout, undefined, [], REPLACES)
      }
    } catch (error) {
      if (this.list === list) {
        if (previous.list) this.setList(previous.list)
        else {
          this.list = null
          this.generation++
        }
        this.setLayout(previous.layout)
        for (const p of previous.unwritten) this.unwritten.add(p)
        this.dirty = previous.dirty
      }
      throw error
    }
  }

  /**
   * Inside a queued task: lowers the stock of the sold lines in the page's copy; the
   * stored list follows shortly after (one write for a burst of sales). Returns each
   * changed record before and after, for the search table.
   */
  private planCut(before: ProductRecord[], lines: ReadonlyArray<{ SID?: unknown; qty?: unknown }>) {
    const changes = new Map<number, ProductRecord>()
    for (const line of lines) {
      const sid = readWholeNumber(line?.SID)
      const at = this.bySid.get(sid)
      if (at === undefined) {
        logInfo('Product with SID: ' + line?.SID + ' not found.')
        continue
      }
      const qty = readDecimal(line?.qty)
      if (!Number.isFinite(qty)) {
        logWarning(`Quantity ${String(line?.qty)} of SID ${sid} is not a number; stock left as it is.`)
        continue
      }
      const current = changes.get(at) ?? before[at]
      changes.set(at, { ...current, stockQty: current.stockQty - qty })
    }
    return changes
  }

  private applyCut(before: ProductRecord[], changes: Map<number, ProductRecord>): StockCut {
    this.replaceRows(changes)
    return {
      changes: [...changes].map(([i, after]) => ({ before: before[i], after })),
      before,
      after: this.list as ProductRecord[],
    }
  }

  async cutStock(lines: ReadonlyArray<{ SID?: unknown; qty?: unknown }>): Promise<StockCut> {
    const before = await this.load()
    const changes = this.planCut(before, lines)
    if (changes.size === 0) return { changes: [], before, after: before }
    const cut = this.applyCut(before, changes)
    if (this.parts) for (const i of changes.keys()) this.unwritten.add(this.parts.partOf(i))
    this.dirty = true
    // The parts of the sold products are written now (a few records each); a failure is
    // retried a moment later and never fails the sale.
    await this.persistIfDirty()
    return cut
  }

  /**
   * Inside a queued task: the stock cut of `lines` written in the same transaction as the
   * caller's `alongside` requests (a queued sale), which commits both or neither; the page's
   * copy changes once it has committed. Null, with nothing done, when that cannot be had
   * (the list not loaded, its parts unknown, the caller's store on another connection).
   */
  async cutStockAlong(
    lines: ReadonlyArray<{ SID?: unknown; qty?: unknown }>,
    alongside: { store: TilloraStore; work(store: IDBObjectStore): void },
  ): Promise<StockCut | null> {
    const before = this.list
    const layout = this.layout
    const parts = this.parts
    if (!before || !layout || !parts || this.unwritten.size > 0) return null
    const changes = this.planCut(before, lines)
    if (changes.size === 0) return null
    const next = before.slice()
    for (const [i, p] of changes) next[i] = p
    const dirty = new Set([...changes.keys()].map((i) => parts.partOf(i)))
    const done = await writePartsAlong(productsStore, next, layout, dirty, alongside)
    if (!done) return null
    return this.applyCut(before, changes)
  }

  private schedulePersist(): void {
    this.dirty = true
    if (this.persistTimer) return
    this.persistTimer = setTimeout(() => {
      this.persistTimer = null
      void this.enqueue(() => this.persistIfDirty())
    }, STOCK_WRITE_DELAY_MS)
  }

  private async persistIfDirty(): Promise<void> {
    if (!this.dirty || !this.list) return
    const snapshot = this.list
    const parts = [...this.unwritten]
    this.dirty = false
    try {
      let written = false
      if (this.layout) {
        try {
          await writeParts(productsStore, snapshot, this.layout, parts)
          if (this.list === snapshot) for (const p of parts) this.unwritten.delete(p)
          written = true
        } catch (error) {
          if (!(error instanceof StaleParts)) throw error
        }
      }
      if (!written) {
        const layout = wholeLayout(snapshot.length)
        await writeParts(productsStore, snapshot, layout)
        if (this.list === snapshot) this.setLayout(layout)
      }
    } catch (error) {
      logError('Error saving products:', error)
      // Try again later; the page's copy stays the one to write.
      if (this.list === snapshot) this.schedulePersist()
    }
  }

  /** Resolves once every queued write, a pending stock write included, has ended. */
  flush(): Promise<void> {
    if (this.persistTimer) {
      clearTimeout(this.persistTimer)
      this.persistTimer = null
    }
    return this.enqueue(() => this.persistIfDirty())
  }

  /** Whether the page's copy holds changes not yet written back. */
  hasPendingWrite(): boolean {
    return this.dirty
  }

  // ---- lookups ------------------------------------------------------------------

  async byProductCode(code: unknown): Promise<ProductRecord[]> {
    const list = await this.load()
    const hits = (this.byCode.get(code) ?? []).filter((i) => this.norm[i].active).map((i) => list[i])
    return copy(deduplicateProducts<ProductRecord>(hits))
  }

  async search(text: unknown, limit = SEARCH_LIMIT, activeOnly = true): Promise<ProductRecord[]> {
    if (typeof text !== 'string' || text.trim() === '') return []
    const list = await this.load()
    const needle = text.toLowerCase()
    const hits: ProductRecord[] = []
    for (let i = 0; i < list.length && hits.length < limit; i++) {
      const n = this.norm[i]
      if (n.failure !== undefined) {
        skipProduct(list[i], n.failure)
        continue
      }
      if ((activeOnly && !n.active) || !matches(n, needle)) continue
      hits.push(list[i])
    }
    // One row that cannot be copied is left out; the others still answer the search.
    const found: ProductRecord[] = []
    for (const hit of deduplicateProducts<ProductRecord>(hits)) {
      try {
        found.push(copy(hit))
      } catch (error) {
        skipProduct(hit, error)
      }
    }
    return found
  }

  async bySidLookup(sid: unknown): Promise<ProductRecord | null> {
    const list = await this.load()
    const at = this.bySid.get(readWholeNumber(sid))
    return at === undefined ? null : copy(list[at])
  }

  async category(category: unknown, limit = SEARCH_LIMIT): Promise<{ products: ProductRecord[]; total: number }> {
    for (;;) {
      await this.load()
      const generation = this.generation
      const view = this.categoryView ?? (await this.buildCategoryView())
      // The view's places hold in the list of its generation (single records replaced
      // meanwhile included).
      const list = this.list
      if (!list || generation !== this.generation) continue
      const all = category === undefined || category === null || category === '' || category === 'all'
      const members = all ? view.winners : (view.byCategory.get(category) ?? [])
      return { products: copy(members.slice(0, limit).map((i) => list[i])), total: members.length }
    }
  }

  // Made a slice of the page's time at a go; a list set meanwhile (new indexes) makes it
  // again, while single records replaced meanwhile keep their places and categories.
  private async buildCategoryView(): Promise<NonNullable<Catalogue['categoryView']>> {
    for (;;) {
      const list = this.list ?? (await this.load())
      const generation = this.generation
      const pause = yielder()
      // deduplicateProducts by index: the winner of a SID is its last entry, placed first.
      const slot = new Map<unknown, number>()
      const winners: number[] = []
      for (let i = 0; i < list.length; i++) {
        if ((i & 1023) === 0) await pause()
        const p = list[i]
        if (!p || p.SID === undefined || p.SID === null || p.SID === 0) continue
        const at = slot.get(p.SID)
        if (at === undefined) {
          slot.set(p.SID, winners.length)
          winners.push(i)
        } else {
          winners[at] = i
        }
      }
      const byCategory = new Map<unknown, number[]>()
      const add = (key: unknown, i: number) => {
        const at = byCategory.get(key)
        if (at) at.push(i)
        else byCategory.set(key, [i])
      }
      for (let w = 0; w < winners.length; w++) {
        if ((w & 1023) === 0) await pause()
        const i = winners[w]
        const p = list[i]
        add(p.categoryID, i)
        if (p.category !== undefined && p.category !== p.categoryID) add(p.category, i)
      }
      if (generation !== this.generation) continue
      this.categoryView ??= { winners, byCategory }
      return this.categoryView
    }
  }

  // ---- tests --------------------------------------------------------------------

  reset(): void {
    if (this.persistTimer) clearTimeout(this.persistTimer)
    this.persistTimer = null
    this.dirty = false
    this.list = null
    this.layout = null
    this.parts = null
    this.unwritten.clear()
    this.norm = []
    this.byCode = new Map()
    this.bySid = new Map()
    this.categoryView = null
    this.generation++
    this.loading = null
    this.tail = Promise.resolve()
    this.pending = 0
  }
}

export const catalogue = new Catalogue()

// ---- lookups for the product search ------------------------------------------------

/**
 * The active products whose `productCode` equals `code` exactly (same type and case,
 * no trimming), one per SID, in cached order. Copies: changing them changes no cache.
 */
export function findActiveByProductCode(code: unknown): Promise<ProductRecord[]> {
  return catalogue.byProductCode(code)
}

/**
 * The text search: active products whose lower-case brand, product code, description
 * or generic names contain the lower-case `text` (not trimmed); the first `limit` hits
 * in cached order, then one per SID. A blank text gives an empty list.
 */
export function searchActiveProducts(text: unknown, limit = SEARCH_LIMIT): Promise<ProductRecord[]> {
  return catalogue.search(text, limit)
}

/**
 * The category view: the cached list with one product per SID, those of `category`
 * ("all" or nothing: every product; else `categoryID` or `category` equal to it, with no
 * conversion between text and number), the first `limit` of them in cached order, and
 * how many the category holds.
 */
export function categoryProducts(
  category: unknown,
  limit = SEARCH_LIMIT,
): Promise<{ products: ProductRecord[]; total: number }> {
  return catalogue.category(category, limit)
}

/** The cached product with that SID (the first one), or null. */
export function findProductBySid(sid: unknown): Promise<ProductRecord | null> {
  return catalogue.bySidLookup(sid)
}

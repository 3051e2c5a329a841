// The sales-screen benchmark page: the real screen `Till` on a seated market till with a
// generated catalogue, driven by key events typed into its search field the way a
// keyboard-wedge scanner types them. The same run measures the screen as it is and the
// way the screen's description reads literally (lookups scanning the search table, the
// category view re-reading the whole stored list, every line priced again on each
// change). The driver (../till.mjs) calls window.bench and prints the figures.
import 'bootstrap/dist/css/bootstrap.min.css'
import 'material-icons/iconfont/filled.css'
import { createApp, nextTick, watch } from 'vue'
import { getActivePinia } from 'pinia'
import Till from '@/components/till/Till.vue'
import { seatMarketTill } from '../../tests/fakes/seatedTill'
import { deduplicateProducts, useOfflineSyncStore, type ProductRecord } from '@/stores/offlineSync'
import { productsStore } from '@/stores/offlineSync/catalogue'
import { STORE_KEYS } from '@/services/db'
import { catalogueLookups, setProductLookups, useTillProductsStore, type ProductLookups } from '@/stores/tillProducts'
import { setRepriceEveryLine, useCartStore } from '@/stores/cart'
import { useShiftStore } from '@/stores/shift'
import { publishBench, watchMainThread } from '../pageDriver'

let sync: ReturnType<typeof useOfflineSyncStore>

// ---- the literal way ------------------------------------------------------------------

function matchesText(row: ProductRecord, needle: string): boolean {
  const text = (v: unknown) => String(v ?? '').toLowerCase()
  const generics = typeof row.generics === 'string' ? row.generics : JSON.stringify(row.generics ?? '')
  return (
    text(row.brand).includes(needle) ||
    text(row.productCode).includes(needle) ||
    text(row.description).includes(needle) ||
    String(generics).toLowerCase().includes(needle)
  )
}

const literalLookups: ProductLookups = {
  async byCode(code) {
    const db = sync.initProductSearchDB()!
    return deduplicateProducts(await db.products.where('productCode').equals(code).filter((r) => r.isActive === '1').toArray())
  },
  async search(text, activeOnly) {
    const db = sync.initProductSearchDB()!
    const needle = text.toLowerCase()
    const rows = await db.products.filter((r) => (!activeOnly || r.isActive === '1') && matchesText(r, needle)).limit(50).toArray()
    return deduplicateProducts(rows)
  },
  async category(category) {
    // The whole cached list read from storage for each view.
    const list = deduplicateProducts<ProductRecord>((await productsStore.getItem<ProductRecord[]>(STORE_KEYS.products)) ?? [])
    const all = category === 'all' || category === undefined || category === null
    const members = all ? list : list.filter((p) => p.categoryID === category || p.category === category)
    return { products: members.slice(0, 50), total: members.length }
  },
}

// ---- timing hooks -----------------------------------------------------------------------

let categoryStartedAt = NaN
let lookupStartedAt = NaN
let lookupEndedAt = NaN
let keyupAt = NaN
let searchStartedAt = NaN

function timedLookups(base: ProductLookups): ProductLookups {
  return {
    byCode: async (code) => {
      lookupStartedAt = performance.now()
      const hits = await base.byCode(code)
      lookupEndedAt = performance.now()
      return hits
    },
    search: (text, activeOnly) => {
      searchStartedAt = performance.now()
      return base.search(text, activeOnly)
    },
    category: (category) => {
      categoryStartedAt = performance.now()
      return base.category(category)
    },
  }
}

function useWay(name: string): void {
  const literal = name === 'literal'
  setRepriceEveryLine(literal)
  setProductLookups(timedLookups(literal ? literalLookups : catalogueLookups))
}

// ---- the wedge ---------------------------------------------------------------------------

// Each key in a task of its own, as a scanner's keys come. A message to the window itself is
// the next task in both engines; a MessageChannel's message is not (WebKit routes it through
// another process and hands it over about a frame later, which is the benchmark's own wait,
// not the till's).
const waitingForTask: Array<() => void> = []
window.addEventListener('message', (event) => {
  if (event.source === window && event.data === 'bench-next-task') waitingForTask.shift()?.()
})

function nextTask(): Promise<void> {
  return new Promise((ok) => {
    waitingForTask.push(ok)
    window.postMessage('bench-next-task', '*')
  })
}

function field(): HTMLInputElement {
  return document.getElementById('productInput') as HTMLInputElement
}

async function typeText(text: string, gapMs = 0): Promise<void> {
  const el = field()
  for (const ch of text) {
    el.dispatchEvent(new KeyboardEvent('keydown', { key: ch, bubbles: true, cancelable: true }))
    el.value += ch
    el.dispatchEvent(new InputEvent('input', { bubbles: true, data: ch, inputType: 'insertText' }))
    el.dispatchEvent(new KeyboardEvent('keyup', { key: ch, bubbles: true }))
    if (gapMs) await new Promise((ok) => setTimeout(ok, gapMs))
    else await nextTask()
  }
}

async function pressEnter(): Promise<void> {
  const el = field()
  el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }))
  await nextTask()
  keyupAt = performance.now()
  el.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter', bubbles: true }))
}

/** Resolves with the time of the first change under `target` after the call. */
function nextMutation(target: Element, timeoutMs = 30_000): Promise<number> {
  return new Promise((ok, fail) => {
    const timer = setTimeout(() => {
      observer.disconnect()
      fail(new Error('no change of ' + target.id))
    }, timeoutMs)
    const observer = new MutationObserver(() => {
      clearTimeout(timer)
      observer.disconnect()
      ok(performance.now())
    })
    observer.observe(target, { childList: true, subtree: true, characterData: true, attributes: true })
  })
}

const settle = () => new Promise<void>((ok) => requestAnimationFrame(() => setTimeout(ok, 0)))

// When the grid's list was last rendered: a watch that runs after the render.
let resultsRenderedAt = NaN
function watchResults(): void {
  watch(
    () => useTillProductsStore().searchResults,
    () => (resultsRenderedAt = performance.now()),
    { flush: 'post' },
  )
}

/** Resolves once the grid has rendered a list asked for after `since`, with that time. */
async function resultsAfter(since: number, timeoutMs = 30_000): Promise<number> {
  const end = performance.now() + timeoutMs
  while (!(resultsRenderedAt > since)) {
    if (performance.now() > end) return NaN
    await new Promise((ok) => setTimeout(ok, 1))
  }
  return resultsRenderedAt
}

// ---- the page ----------------------------------------------------------------------------

const bench = {
  async setup(backendUrl: string): Promise<number> {
    sync = await seatMarketTill(backendUrl)
    sync.swalError = async () => undefined
    sync.swalWarning = async () => undefined
    sync.swalSuccess = async () => undefined
    await sync.fetchAllStocksAndSave('reset')
    await sync.flushProductWrites()
    // The search table must hold every row for the literal way's scans.
    await sync.initializeProductsDB(true)
    const app = createApp(Till)
    app.use(getActivePinia()!)
    app.mount('#app')
    watchResults()
    await new Promise((ok) => setTimeout(ok, 1500))
    useShiftStore().showopeningBalanceModal = false
    await settle()
    return (await sync.getProductsFromLocalForage()).length
  },

  /** Codes of distinct active products spread over the catalogue. */
  async codes(count: number): Promise<string[]> {
    const list = deduplicateProducts<ProductRecord>(await sync.getProductsFromLocalForage())
    const byCode = new Map<string, number>()
    for (const p of list) byCode.set(String(p.productCode), (byCode.get(String(p.productCode)) ?? 0) + 1)
    const unique = list.filter((p) => byCode.get(String(p.productCode)) === 1 && p.isActive === '1')
    return Array.from({ length: count }, (_, i) => String(unique[(i * 104729) % unique.length]!.productCode))
  },

  /** Scans: key events of each code and Enter, to its line in the cart and the category view after it. */
  async scans(name: string, codes: string[], linesPerSale = 20) {
    useWay(name)
    const cart = useCartStore()
    cart.emptyCart()
    const products = useTillProductsStore()
    products.clearSearchField()
    await settle()
    const cartList = document.getElementById('cartList')!
    const mainThread = watchMainThread()
    const toLine: number[] = []
    const fromFirstKey: number[] = []
    const categoryView: number[] = []
    let missed = 0
    let longTasks: number[] = []
    // Where the time from the last key to the line goes: Enter's key-down to its key-up
    // (the page's other work between the two tasks), to the lookup, the lookup, to the line.
    const steps = { toKeyup: [] as number[], toLookup: [] as number[], lookup: [] as number[], toMutation: [] as number[] }
    try {
      for (let i = 0; i < codes.length; i++) {
        if (i % linesPerSale === 0) {
          cart.emptyCart()
          await settle()
        }
        const before = cart.cart.length
        const lineShown = nextMutation(cartList)
        categoryStartedAt = NaN
        const t0 = performance.now()
        await typeText(codes[i]!)
        const typed = performance.now()
        await pressEnter()
        const t1 = await lineShown
        toLine.push(t1 - typed)
        steps.toKeyup.push(keyupAt - typed)
        steps.toLookup.push(lookupStartedAt - keyupAt)
        steps.lookup.push(lookupEndedAt - lookupStartedAt)
        steps.toMutation.push(t1 - lookupEndedAt)
        fromFirstKey.push(t1 - t0)
        const t2 = Number.isFinite(categoryStartedAt) ? await resultsAfter(categoryStartedAt) : NaN
        categoryView.push(t2 - categoryStartedAt)
        if (cart.cart.length !== before + 1) missed++
        await settle()
      }
    } finally {
      longTasks = mainThread.stop().longTasks.map((t) => t.ms)
    }
    return { toLine, fromFirstKey, categoryView, longTasks, missed, steps }
  },

  /** A text that finds nothing typed into the field: from the debounced search's start to the emptied grid. */
  async noHitSearches(name: string, rounds: number) {
    useWay(name)
    const products = useTillProductsStore()
    const times: number[] = []
    for (let i = 0; i < rounds; i++) {
      products.clearSearchField()
      field().value = ''
      await products.handleCategoryClick('all')
      await settle()
      searchStartedAt = NaN
      await typeText(`zq${i}xj-no-such`, 15)
      while (!Number.isFinite(searchStartedAt)) await new Promise((ok) => setTimeout(ok, 1))
      const t = await resultsAfter(searchStartedAt)
      times.push(t - searchStartedAt)
      await settle()
    }
    products.clearSearchField()
    field().value = ''
    return times
  },

  /** A cart of `lines` lines; the plus of one line: to its total and the cart's total rendered. */
  async quantityChanges(name: string, lines: number, rounds: number) {
    useWay(name)
    const cart = useCartStore()
    cart.emptyCart()
    // Products with stock for a plus; each line starts at 1, plus and minus alternate.
    const pool = deduplicateProducts<ProductRecord>(await sync.getProductsFromLocalForage()).filter((p) => p.isActive === '1' && p.stockQty >= 5)
    const step = Math.max(1, Math.floor(pool.length / lines))
    for (let i = 0; i < lines; i++) cart.addToCart(pool[(i * step) % pool.length]!)
    await nextTick()
    await settle()
    const total = document.getElementById('cartTotal')!
    const times: number[] = []
    for (let i = 0; i < rounds; i++) {
      // A plus, then a minus on the same line.
      const row = document.querySelectorAll('#cartList .cart-line')[(Math.floor(i / 2) * 37) % lines] as HTMLElement
      const plus = row.querySelector('.qty-plus') as HTMLButtonElement
      const minus = row.querySelector('.qty-minus') as HTMLButtonElement
      const button = i % 2 === 0 ? plus : minus
      const shown = nextMutation(total)
      const t0 = performance.now()
      button.click()
      times.push((await shown) - t0)
      await settle()
    }
    cart.emptyCart()
    await settle()
    return { times, lines: cart.cart.length }
  },
}

publishBench(bench)

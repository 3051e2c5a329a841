// The sale benchmark page: the payment store's confirmation (what Enter in the payment
// dialog runs) from the call to the cart emptied and the queue entry durably written,
// on a catalogue loaded from the sample back end, done as the store does it ("ours")
// and as the design reads literally ("literal": the whole product list read and
// rewritten and the search table rebuilt within each sale); and the customer search
// over thousands of cached customers. The driver (../sale.mjs) calls window.bench.
import Swal from 'sweetalert2'
import { watch } from 'vue'
import { offlineInvoicesStore } from '@/services/db'
import { seatMarketTill } from '../../tests/fakes/seatedTill'
import { processPayment } from '@/flows/checkout'
import { useCartStore } from '@/stores/cart'
import { usePaymentStore } from '@/stores/payment'
import { saveOpeningBalance } from '@/flows/shift'
import { useShiftStore } from '@/stores/shift'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import type { CustomerRecord, ProductRecord } from '@/stores/offlineSync'
import { publishBench, watchMainThread, type LongTask } from '../pageDriver'

let sync: Awaited<ReturnType<typeof seatMarketTill>>
let products: ProductRecord[] = []
const ourStockCut = { fn: null as null | ((lines: ReadonlyArray<{ SID?: unknown; qty?: unknown }>) => Promise<void>) }

// Long tasks of the main thread, watched the same way in both engines.
function longTasksBefore(tasks: LongTask[], to: number): number[] {
  return tasks.filter((t) => t.start <= to).map((t) => t.ms)
}

const idle = () => new Promise<void>((ok) => setTimeout(ok, 0))

/** Closes the dialog after the sale and waits until it is gone. */
async function closeDialog(): Promise<void> {
  Swal.close()
  while (Swal.isVisible()) await new Promise((ok) => setTimeout(ok, 10))
}

async function setup(backendUrl: string): Promise<number> {
  sync = await seatMarketTill(backendUrl)
  sync.swalError = async () => undefined
  sync.swalWarning = async () => undefined
  sync.swalSuccess = async () => undefined
  useOnlineStatusStore().updateOnlineStatus(true)
  await sync.fetchAllStocksAndSave('reset')
  await sync.flushProductWrites()
  products = (await sync.getProductsFromLocalForage()).filter((p) => Number(p.stockQty) > 5)
  ourStockCut.fn = sync.subtractCartStock.bind(sync)
  const shift = useShiftStore()
  shift.openingBalance = '1500'
  await saveOpeningBalance()
  return products.length
}

/** The literal design's stock cut: read the whole list, cut, write it all, rebuild the table. */
async function literalStockCut(lines: ReadonlyArray<{ SID?: unknown; qty?: unknown }>): Promise<void> {
  const list = await sync.getProductsFromLocalForage()
  for (const line of lines) {
    const p = list.find((x) => x.SID === line.SID)
    if (p) p.stockQty = Number(p.stockQty) - Number(line.qty)
    else console.log('Product with SID: ' + String(line.SID) + ' not found.')
  }
  await sync.saveProductsToLocalForage(list)
  await sync.initializeProductsDB(true)
}

let seq = 0

/** The literal design's queueing: the entry, the count, then the whole-list stock cut. */
async function literalQueue(record: Parameters<typeof sync.queueOfflineInvoice>[0]): Promise<void> {
  const copy = JSON.parse(JSON.stringify(record))
  await offlineInvoicesStore.setItem(String(copy.uniqueID), copy)
  await sync.refreshOfflineInvoicesCount()
  await literalStockCut(Array.isArray(copy.cart) ? copy.cart : [])
}

let ourQueue: typeof sync.queueOfflineInvoice | null = null

async function sales(way: 'ours' | 'literal', count: number) {
  ourQueue ??= sync.queueOfflineInvoice.bind(sync)
  // The store's way queues the sale and cuts its stock in one transaction; the literal way
  // is the design's read-everything, write-everything.
  sync.queueOfflineInvoice = way === 'literal' ? literalQueue : ourQueue
  sync.subtractCartStock = way === 'literal' ? literalStockCut : (ourStockCut.fn as typeof sync.subtractCartStock)
  const cart = useCartStore()
  const payment = usePaymentStore()
  const times: number[] = []
  const whole: number[] = []
  const long: number[] = []
  const longToEmptied: number[] = []
  let notDone = 0
  // The moment the cart is emptied: the sale is on disk by then (the queue write comes first).
  let emptiedAt = NaN
  const stop = watch(
    () => cart.cart.length,
    (n) => {
      if (n === 0) emptiedAt = performance.now()
    },
    { flush: 'sync' },
  )
  for (let i = 0; i < count; i++) {
    const lines = 1 + (i % 3)
    for (let l = 0; l < lines; l++) cart.addToCart(products[(seq++ * 7919) % products.length])
    await payment.openPaymentModal()
    payment.cashRcv = cart.totalDue
    const keysBefore = (await offlineInvoicesStore.keys()).length
    await idle()
    emptiedAt = NaN
    const mainThread = watchMainThread()
    const t0 = performance.now()
    await processPayment()
    const t1 = performance.now()
    const tasks = mainThread.stop().longTasks
    times.push(emptiedAt - t0)
    whole.push(t1 - t0)
    long.push(...tasks.map((t) => t.ms))
    longToEmptied.push(...longTasksBefore(tasks, emptiedAt))
    const keysAfter = (await offlineInvoicesStore.keys()).length
    if (cart.cart.length !== 0 || keysAfter !== keysBefore + 1 || payment.showPaymentModal) notDone++
    await closeDialog()
    // The cashier turns to the next customer; what the sale left to the background ends.
    await sync.flushProductWrites()
  }
  stop()
  sync.subtractCartStock = ourStockCut.fn as typeof sync.subtractCartStock
  sync.queueOfflineInvoice = ourQueue
  return { times, whole, long, longToEmptied, notDone }
}

/** Long tasks while the background write-back of one sale runs (ours only). */
async function backgroundAfterSale() {
  const cart = useCartStore()
  const payment = usePaymentStore()
  cart.addToCart(products[(seq++ * 7919) % products.length])
  await payment.openPaymentModal()
  payment.cashRcv = cart.totalDue
  await processPayment()
  const mainThread = watchMainThread()
  const t0 = performance.now()
  await sync.flushProductWrites()
  const t1 = performance.now()
  const tasks = mainThread.stop().longTasks
  await closeDialog()
  return { ms: t1 - t0, long: tasks.map((t) => t.ms) }
}

function customers(n: number): CustomerRecord[] {
  const first = ['Ada', 'Bola', 'Chidi', 'Dayo', 'Emeka', 'Funke', 'Gbenga', 'Halima', 'Ife', 'Jide']
  const last = ['Okafor', 'Bello', 'Eze', 'Adeyemi', 'Nwosu', 'Ibrahim', 'Okeke', 'Balogun']
  return Array.from({ length: n }, (_, i) => ({
    id: i + 1,
    name: `${first[i % first.length]} ${last[(i * 7) % last.length]} ${i}`,
    phone: `080${String(10_000_000 + i * 37).padStart(8, '0')}`,
    balance: String(-(i % 50) * 1000),
    creditLimit: '-50000',
  }))
}

async function customerSearch(n: number, rounds: number) {
  const payment = usePaymentStore()
  payment.customersLoaded = customers(n)
  const queries = ['', 'bola', 'OKAFOR', '0801', '4999', 'zz-no-such', 'ife bal', '37']
  const t0 = performance.now()
  payment.searchCustomers('first')
  const first = performance.now() - t0
  // Timed in batches of 10: WebKit's clock moves in 1 ms steps.
  const times: number[] = []
  let single = 0
  for (let i = 0; i < rounds; i += 10) {
    const b = performance.now()
    for (let j = i; j < Math.min(rounds, i + 10); j++) {
      const q = queries[j % queries.length] + (j >= queries.length ? String(j % 10) : '')
      const s = performance.now()
      payment.searchCustomers(q)
      single = Math.max(single, performance.now() - s)
    }
    times.push((performance.now() - b) / Math.min(10, rounds - i))
  }
  return { first, times, max: single }
}

const bench = { setup, sales, backgroundAfterSale, customerSearch }
publishBench(bench)

// The order flow of a dedicated-cashier store against the sample back end: the
// representative's order, reopening it, the cashier loading it by card or by code, and
// the link between the cart and the unpaid invoice.
import { describe, expect, it, vi, beforeEach } from 'vitest'

const prints = vi.hoisted(() => ({ slips: [] as unknown[] }))
vi.mock('@/services/receiptPrinter', () => ({
  printPaidInvoice: vi.fn(async () => {}),
  printOrderSlip: vi.fn(async (record: unknown) => void prints.slips.push(record)),
  printDepositReceipt: vi.fn(async () => {}),
  loadPrintSettings: vi.fn(async () => ({})),
}))
const dialogs = vi.hoisted(() => ({ shown: [] as Array<Record<string, unknown>>, answer: { isConfirmed: true } as { isConfirmed: boolean } }))
vi.mock('sweetalert2', () => ({
  default: {
    fire: vi.fn(async (opts: Record<string, unknown>) => {
      dialogs.shown.push(opts)
      return dialogs.answer
    }),
    isVisible: () => false,
    getPopup: () => null,
  },
}))

import { offlineInvoicesStore } from '@/services/db'
import { useCartStore } from '@/stores/cart'
import { useOfflineSyncStore } from '@/stores/offlineSync'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import {
  ORDER_OFFLINE,
  ORDER_REFUSED,
  INVALID_INVOICE,
  INVALID_INVOICE_FORMAT,
  NO_INVOICE_ITEMS,
  INVOICE_NOT_FOUND,
  loadInvoiceToCart,
  processOrder,
  searchUnpaidEnter,
} from '@/flows/order'
import { useTillProductsStore } from '@/stores/tillProducts'
import { useBackendAndFreshPage, type Backend } from '../offlineSyncSupport'
import { CASHIER, PRODUCTS, REP, recordToasts, seatWholesale, type Toasts } from '../wholesaleSupport'
import { until } from '../until'

let backend: Backend
useBackendAndFreshPage((b) => (backend = b), () => {})

let toasts: Toasts
beforeEach(() => {
  toasts = recordToasts()
  prints.slips.length = 0
  dialogs.shown.length = 0
  dialogs.answer = { isConfirmed: true }
})

const SYNC = 'invoices/syncOfflineInvoices'
/** An accepted order finishes on its own (the slip's dialog, then the slip): wait until the n-th slip is printed. */
const slipPrinted = (n: number) => until(() => expect(prints.slips).toHaveLength(n))

async function repWithCart(settings: Record<string, string> = {}) {
  await seatWholesale(REP, settings)
  const cart = useCartStore()
  cart.addToCart(structuredClone(PRODUCTS[0]))
  cart.addToCart(structuredClone(PRODUCTS[0]))
  cart.addToCart(structuredClone(PRODUCTS[1]))
  return cart
}

async function placedOrders() {
  return (await backend.requests(SYNC)).filter((r) => r.method === 'POST')
}

describe('the representative places an order', () => {
  it('posts the cart as a pending order with no payment, empties the cart and offers the slip', async () => {
    const cart = await repWithCart()
    await processOrder()
    await slipPrinted(1)
    const [post] = await placedOrders()
    const body = post.body as Record<string, any>
    expect(body).toMatchObject({ storeID: 2, userID: 22, userD: 'John Okafor', invID: 0, invStatus: 'pending', paymentData: null, tillSessionID: 'SHIFT-22', totalDue: 750 })
    expect(Object.keys(body)).toEqual(['storeID', 'userID', 'userD', 'invID', 'invStatus', 'uniqueID', 'tillSessionID', 'cart', 'totalDue', 'VAT', 'serviceCharge', 'discount', 'change', 'totalRcv', 'paymentData', 'invTimeStamp'])
    expect(body.cart.map((l: any) => [l.SID, l.qty, l.Sub])).toEqual([[900001, 2, 400], [900002, 1, 350]])
    expect(cart.cart).toEqual([])
    expect(cart.activeInvID).toBe(0)
    expect(dialogs.shown.map((d) => [d.title, d.confirmButtonText])).toEqual([['Invoice Processed!', 'Print']])
    expect(prints.slips).toHaveLength(1)
    expect((prints.slips[0] as any).uniqueID).toBe(body.uniqueID)
    // The back end keeps it as an unpaid invoice under its uniqueID.
    const state = await backend.control('GET', 'state')
    expect(state.orders.find((o: any) => o.invoiceCode === body.uniqueID)).toMatchObject({ status: 'pending', itemsCount: 2 })
  })

  it('with AutoPrint the slip prints at once and no dialog shows', async () => {
    await repWithCart({ AutoPrint: 'Y' })
    await processOrder()
    // Without change the finish ends with the slip: no dialog can follow it.
    await slipPrinted(1)
    expect(dialogs.shown).toEqual([])
  })

  it.each([
    ['offline', ORDER_OFFLINE],
    ['an empty cart', 'Cart is empty!'],
  ])('%s posts nothing', async (situation, message) => {
    const cart = await repWithCart()
    if (situation === 'offline') useOnlineStatusStore().updateOnlineStatus(false)
    else cart.emptyCart()
    await processOrder()
    expect(toasts.errors).toEqual([message])
    expect(await placedOrders()).toEqual([])
  })

  it('a refused order keeps the cart and says so', async () => {
    const cart = await repWithCart()
    await backend.control('POST', 'faults', { path: SYNC, kind: 'refuse' })
    await processOrder()
    expect(toasts.errors).toEqual([ORDER_REFUSED])
    expect(cart.cart).toHaveLength(2)
    expect(prints.slips).toEqual([])
  })

  it('two quick presses place one order', async () => {
    await repWithCart()
    await backend.control('POST', 'faults', { path: SYNC, kind: 'delay', ms: 150 })
    await Promise.all([processOrder(), processOrder(), processOrder()])
    expect(await placedOrders()).toHaveLength(1)
    expect((await backend.control('GET', 'state')).orders.filter((o: any) => o.userID === 22 && o.invID > 1002)).toHaveLength(1)
  })

  it('a reopened order is sent again under its invID; the next order carries invID 0', async () => {
    const cart = await repWithCart()
    await processOrder()
    await slipPrinted(1)
    const first = (await placedOrders())[0].body as Record<string, any>
    const invID = (await backend.control('GET', 'state')).orders.find((o: any) => o.invoiceCode === first.uniqueID).invID

    // "INV-" + the code in the search box: looked up online and loaded for a change.
    const answer = await useOfflineSyncStore().searchUnpaidInvoiceOnline(first.uniqueID)
    await loadInvoiceToCart(answer, 'update')
    expect(toasts.successes).toContain(`Invoice ${first.uniqueID} loaded to cart`)
    expect(cart.activeInvID).toBe(invID)
    cart.addToCart(structuredClone(PRODUCTS[1]))
    await processOrder()
    await slipPrinted(2)
    const resent = (await placedOrders())[1].body as Record<string, any>
    expect(resent.invID).toBe(invID)
    expect(resent.cart.map((l: any) => [l.SID, l.qty])).toEqual([[900001, 2], [900002, 2]])
    const mine = (await backend.control('GET', 'state')).orders.filter((o: any) => o.invID === invID)
    expect(mine).toHaveLength(1)
    expect(mine[0].invoiceCode).toBe(resent.uniqueID)

    cart.addToCart(structuredClone(PRODUCTS[0]))
    await processOrder()
    expect(((await placedOrders())[2].body as Record<string, any>).invID).toBe(0)
  })
})

/** A line of an unpaid invoice as the back end makes it. */
const line = (SID: unknown, Qty: unknown, extra: Record<string, unknown> = {}) => ({ SID, Qty, Cost: 1, Sub: 0, Discounted: 0, Price: 0, ...extra })

describe('loading an unpaid invoice into the cart', () => {

  it.each([
    ['no invoice', null, INVALID_INVOICE],
    ['text that does not parse', { invID: 7, invoiceCode: 'X', invoiceData: '[{' }, INVALID_INVOICE_FORMAT],
    ['an empty text', { invID: 7, invoiceCode: 'X', invoiceData: '' }, NO_INVOICE_ITEMS],
    ['the offline lookup (an empty list)', [], NO_INVOICE_ITEMS],
  ])('%s is refused and leaves the cart', async (_name, invoice, message) => {
    await seatWholesale(CASHIER)
    const cart = useCartStore()
    cart.addToCart(structuredClone(PRODUCTS[1]))
    await loadInvoiceToCart(invoice, 'new')
    expect(toasts.errors).toEqual([message])
    expect(cart.cart.map((l) => l.SID)).toEqual([900002])
  })

  it('a card replaces the cart with its lines, skips unknown products and refuses inactive ones', async () => {
    await seatWholesale(CASHIER)
    const cart = useCartStore()
    cart.addToCart(structuredClone(PRODUCTS[1]))
    await loadInvoiceToCart(
      { invID: 1001, invoiceCode: 'C1', invoiceData: JSON.stringify([line('900001', 3), line(424242, 1), line(900003, 1)]) },
      'new',
    )
    expect(cart.cart.map((l) => [l.SID, l.qty, l.Sub])).toEqual([[900001, 3, 600]])
    expect(cart.activeInvID).toBe(1001)
    expect(toasts.errors).toEqual(['The product is not active!'])
    expect(toasts.successes).toEqual(['Invoice C1 loaded to cart'])
  })

  it('no line that matches a product: the cart is empty, not linked, and the load is still reported', async () => {
    await seatWholesale(CASHIER)
    const cart = useCartStore()
    await loadInvoiceToCart({ invID: 1002, invoiceCode: 'C2', invoiceData: [line(1, 1)] }, 'new')
    expect(cart.cart).toEqual([])
    expect(cart.activeInvID).toBe(0)
    expect(toasts.successes).toEqual(['Invoice C2 loaded to cart'])
  })
})

describe('the cashier enters an invoice code', () => {
  async function cashierWithCachedOrders() {
    const { sync } = await seatWholesale(CASHIER)
    const products = useTillProductsStore()
    await backend.control('POST', 'records', {
      collection: 'orders',
      add: { invID: 3001, storeID: 2, userID: 22, user: 'John Okafor', invoiceCode: 'A100', status: 'pending', itemsCount: 1, totalDue: '400',
        invoiceData: JSON.stringify([line('900001', 2, { Discounted: '200' })]), regTimestamp: '2025-12-15 10:00:00' },
    })
    await backend.control('POST', 'records', {
      collection: 'orders',
      add: { invID: 3002, storeID: 2, userID: 22, user: 'John Okafor', invoiceCode: 'B200', status: 'pending', itemsCount: 1, totalDue: '350',
        invoiceData: JSON.stringify([line('900002', 0)]), regTimestamp: '2025-12-15 10:05:00' },
    })
    await sync.fetchUnpaidInvoices('background')
    return { cart: useCartStore(), products }
  }

  it.each([
    ['inv-A100', 'A100'],
    ['  INV-A100 ', 'A100'],
    ['A100', 'A100'],
  ])('%j loads the cached order %s and clears the box', async (typed) => {
    const { cart, products } = await cashierWithCachedOrders()
    products.inputNeedle = typed
    await searchUnpaidEnter()
    expect(cart.cart.map((l) => [l.SID, l.qty])).toEqual([[900001, 2]])
    expect(cart.activeInvID).toBe(3001)
    expect(products.inputNeedle).toBe('')
    expect(toasts.successes).toEqual(['Invoice A100 loaded to cart'])
  })

  it.each([['INV-'], ['inv-'], ['   ']])('%j searches nothing', async (typed) => {
    const { cart, products } = await cashierWithCachedOrders()
    const lookup = vi.spyOn(products, 'searchUnpaidInvoiceLocally')
    products.inputNeedle = typed
    await searchUnpaidEnter()
    expect(lookup).not.toHaveBeenCalled()
    expect(toasts.errors).toEqual([])
    expect(cart.cart).toEqual([])
  })

  it('a card loads its joined lines as one line per product', async () => {
    const { cart, products } = await cashierWithCachedOrders()
    await products.loadOfflineUnpaidInvoices()
    const card = products.invoiceSearchResults.find((i) => i.invoiceCode === 'A100')
    await loadInvoiceToCart(card, 'new')
    cart.addToCart(structuredClone(PRODUCTS[0]))
    expect(cart.cart.map((l) => [l.SID, l.qty, l.Sub])).toEqual([[900001, 3, 600]])
    expect(cart.activeInvID).toBe(3001)
  })

  it('an unknown code is refused', async () => {
    const { products } = await cashierWithCachedOrders()
    products.inputNeedle = 'INV-Z999'
    await searchUnpaidEnter()
    expect(toasts.errors).toEqual([INVOICE_NOT_FOUND])
  })

  it('the same code twice does not double the lines; another code replaces the first one\'s lines', async () => {
    const { cart } = await cashierWithCachedOrders()
    await searchUnpaidEnter('INV-A100')
    await searchUnpaidEnter('INV-A100')
    expect(cart.cart.map((l) => [l.SID, l.qty])).toEqual([[900001, 2]])
    await searchUnpaidEnter('INV-B200')
    expect(cart.cart.map((l) => [l.SID, l.qty])).toEqual([[900002, 1]])
    expect(cart.activeInvID).toBe(3002)
  })

  it('an order paid by a sale still waiting in the queue does not come back with the next fetch', async () => {
    await cashierWithCachedOrders()
    const sync = useOfflineSyncStore()
    await offlineInvoicesStore.setItem('2512151200001', { uniqueID: '2512151200001', invID: 3001, invStatus: 'processed', cart: [] })
    const fetched = await sync.fetchUnpaidInvoices('background')
    expect(fetched.map((o) => o.invID)).not.toContain(3001)
    expect(fetched.map((o) => o.invID)).toContain(3002)
  })

  it('emptying, holding or recalling a cart ends its link to the invoice', async () => {
    const { cart } = await cashierWithCachedOrders()
    await searchUnpaidEnter('INV-A100')
    await cart.cartClear()
    expect(cart.activeInvID).toBe(0)

    await searchUnpaidEnter('INV-A100')
    await cart.holdInvoice()
    expect(cart.activeInvID).toBe(0)

    await searchUnpaidEnter('INV-B200')
    const held = (await cart.holdInvoiceModal(), cart.invoicesHold[0])
    await cart.handleInvoiceHeld(held.invID)
    expect(cart.cart.map((l) => l.SID)).toEqual([900001])
    expect(cart.activeInvID).toBe(0)
  })
})

// The sales screen's cart: lines with their stock rules and tier pricing, the totals the
// payment dialog works with, removing and emptying (with its emptied-cart log record),
// and carts put on hold and recalled.
import { defineStore } from 'pinia'
import { computed, nextTick, reactive, ref, shallowRef, toRaw, watch } from 'vue'
import { askDialog, plainAlert } from '@/services/dialogs'
import { deletedCartStore, openTilloraStore, STORE_KEYS } from '@/services/db'
import { Notifier } from '@/services/notifier'
import { TOASTS } from '@/services/toastTexts'
import { buildDeletedCartRecord, buildHeldCartRecord, type HeldCartRecord } from '@/records/sale'
import { toStorable } from '@/records/storable'
import type { RecordId } from '@/records/till'
import { useAuthStore } from '@/stores/auth'
import type { ProductRecord } from '@/stores/offlineSync'
import { computeCartTotals, priceCartLine, type CartTotalsInput, type DiscountTier as PricingTier } from '@/utils/pricing'
import { AMOUNT_TOO_LARGE, aboveMoneyCeiling, dec } from '@/utils/money'
import { keptQuantityText, readDecimal } from '@/utils/numberText'
import { nextUniqueId } from '@/utils/timeId'
import { logError, logInfo } from '@/utils/log'

/** A cart line: a copy of the product with the quantity and the line total. */
export type CartLine = ProductRecord

/** What the payment dialog has taken: the discount and the amounts received. */
type TenderAmounts = Pick<CartTotalsInput, 'discount' | 'received'>

const NO_TENDER: TenderAmounts = { discount: 0 }

const STOCK_EXCEEDED = "The quantity you're adding exceeds the available stock!"
const TYPED_STOCK_EXCEEDED = 'The Quantity you entered is greater than the available stock!'
const NOT_ACTIVE = 'The product is not active!'
const SINGLE_DELETE_DISABLED = 'Single item delete disabled by admin. But you can empty cart!'

const SHAKE_MS = 1_000
export const PULSE_MS = 400
export const REMOVE_SLIDE_MS = 300

/** The held carts live in one list under one key; every change reads and writes it whole. */
export const holdInvoicesStore = openTilloraStore('holdInvoices')

let repriceEveryLine = false

/**
 * Whether every line is priced again after each change (true), or only the lines whose
 * quantity, price or tiers changed (the default; the others' totals cannot have moved).
 * The benchmark compares the two.
 */
export function setRepriceEveryLine(on: boolean): void {
  repriceEveryLine = on
}

interface PricedInputs {
  qty: unknown
  price: unknown
  tiers: unknown
  tierKey: string
}

// The tiers as they price: a change of any tier's quantity or price counts.
function tierKey(tiers: unknown): string {
  if (!Array.isArray(tiers) || tiers.length === 0) return ''
  return tiers.map((t) => `${String(t?.qty)}@${String(t?.price)}:${String(t?.name)}`).join('|')
}

/** A quantity text that is not a quantity yet but can become one ("0", "0.", ".0"). */
export function isUnfinishedQuantity(text: unknown): boolean {
  return typeof text === 'string' && text !== '' && /^0*\.?0*$/.test(text)
}

function sameOrder(a: unknown[], b: unknown[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i])
}

export const useCartStore = defineStore('cart', () => {
  const auth = useAuthStore()

  const cart = ref<CartLine[]>([])
  const activeInvID = ref<RecordId>(0)
  const isServiceChargeEnabled = ref(true)
  const serviceChargeShake = ref(false)
  const showholdInvoiceModal = ref(false)
  const invoicesHold = shallowRef<HeldCartRecord<CartLine>[]>([])
  /** The last line whose total changed by plus or minus, for its pulse. */
  const pulse = ref<{ SID: unknown; seq: number }>({ SID: null, seq: 0 })
  /** Lines sliding out before they leave the cart. */
  const removing = reactive(new Set<CartLine>())
  /** How many times a product was put into the cart. */
  const linesAdded = ref(0)

  const settings = computed(() => auth.getStoreD?.settings ?? {})
  const sellBeyondStock = computed(() => settings.value.SalesQty === 'Y')

  // ---- line pricing -------------------------------------------------------------

  const priced = new WeakMap<object, PricedInputs>()

  function priceLine(line: CartLine): void {
    const raw = toRaw(line)
    const inputs: PricedInputs = { qty: raw.qty, price: raw.sellingPrice, tiers: raw.discounts, tierKey: tierKey(raw.discounts) }
    const before = priced.get(raw)
    if (
      !repriceEveryLine &&
      before &&
      before.qty === inputs.qty &&
      before.price === inputs.price &&
      before.tiers === inputs.tiers &&
      before.tierKey === inputs.tierKey
    ) {
      return
    }
    const result = priceCartLine({ qty: raw.qty, sellingPrice: raw.sellingPrice, discounts: raw.discounts as PricingTier[] })
    logInfo('item', raw.SID, '1958 selectedDiscount', result.tier?.name ?? null)
    if (Array.isArray(raw.discounts) && raw.discounts.length > 0 && !sameOrder(raw.discounts, result.discounts)) {
      line.discounts = result.discounts as CartLine['discounts']
    }
    if (result.tier) line.stockIn = result.tier.name
    if (raw.Sub !== result.Sub) line.Sub = result.Sub
    const after = toRaw(line)
    priced.set(raw, { qty: after.qty, price: after.sellingPrice, tiers: after.discounts, tierKey: tierKey(after.discounts) })
  }

  // Pricing writes tiers back in their order, which wakes the watch below; that nested
  // call is skipped, the running pass covers every line.
  let repricing = false

  /** Prices the lines again after a change of the cart or of a line. */
  function repriceCart(): void {
    if (repricing) return
    repricing = true
    try {
      for (const line of cart.value) priceLine(line)
    } finally {
      repricing = false
    }
  }

  // Every change of a line's quantity, price or tiers, from wherever it comes (a typed
  // quantity, another store loading an order), prices the cart again at once, so the
  // totals never show a stale line.
  watch(
    () => {
      const lines = cart.value
      const seen: unknown[] = [lines.length]
      for (const l of lines) seen.push(l, l.qty, l.sellingPrice, l.discounts, tierKey(l.discounts))
      return seen
    },
    repriceCart,
    { flush: 'sync' },
  )

  // ---- totals -------------------------------------------------------------------

  // Where the tender's amounts come from: the payment dialog hands its own in.
  const tenderAmounts = shallowRef<() => TenderAmounts>(() => NO_TENDER)
  function takeTenderAmounts(source: () => TenderAmounts): void {
    tenderAmounts.value = source
  }

  /** The totals of `lines` with the given tender. */
  function totalsWith(amounts: TenderAmounts, lines: CartLine[] = cart.value) {
    return computeCartTotals({
      lines,
      settings: settings.value,
      serviceChargeEnabled: isServiceChargeEnabled.value,
      discount: amounts.discount,
      received: amounts.received,
    })
  }

  const totals = computed(() => totalsWith(tenderAmounts.value()))
  const total = computed(() => totals.value.total)
  const vatPercent = computed(() => totals.value.vatPercent)
  const vatAmount = computed(() => totals.value.vatAmount)
  const serviceCharge = computed(() => totals.value.serviceCharge)
  const serviceChargeAmount = computed(() => totals.value.serviceChargeAmount)
  const grandTotalDue = computed(() => totals.value.grandTotalDue)
  const totalDue = computed(() => totals.value.totalDue)
  const discountGiven = computed(() => totals.value.discountGiven)
  const totalRcv = computed(() => totals.value.totalRcv)
  const totalChange = computed(() => totals.value.totalChange)
  const toBeProcessed = computed(() => totals.value.toBeProcessed)
  const isAllowDiscount = computed(() => settings.value.TillDiscount === 'N')

  // ---- lines --------------------------------------------------------------------

  let shakeTimer: ReturnType<typeof setTimeout> | null = null
  function shakeServiceCharge(): void {
    if (!(serviceCharge.value > 0)) return
    serviceChargeShake.value = true
    if (shakeTimer) clearTimeout(shakeTimer)
    shakeTimer = setTimeout(() => {
      serviceChargeShake.value = false
      shakeTimer = null
    }, SHAKE_MS)
  }

  // Counted for the screen, which scrolls to the new line and gives the search field the focus.
  function afterLineAdded(): void {
    linesAdded.value++
  }

  function stockOf(line: { stockQty?: unknown }): number {
    const n = readDecimal(line.stockQty)
    return Number.isFinite(n) ? n : 0
  }

  // A line owns its copy of the product, plain data like every record it goes into.
  function copyOf(product: ProductRecord): ProductRecord {
    return toStorable(toRaw(product))
  }

  /** Adds one unit of a product (a new line, or one more on its line). */
  function addToCart(product: ProductRecord): void {
    if (!product || product.isActive !== '1') {
      Notifier.error(NOT_ACTIVE, 5)
      return
    }
    const existing = cart.value.find((l) => l.SID === product.SID)
    if (existing) {
      const old = readDecimal(existing.qty)
      const sum = dec(Number.isFinite(old) && old !== 0 ? old : 1).plus(1).toNumber()
      setQuantity(existing, sum, STOCK_EXCEEDED)
    } else {
      const own = readDecimal(product.qty)
      const line = { ...copyOf(product), qty: Number.isFinite(own) && own !== 0 ? own : 1 } as CartLine
      if (!sellBeyondStock.value && stockOf(line) < 1) {
        Notifier.error(STOCK_EXCEEDED, 5)
        // A product out of stock still goes in with one unit; a negative stock would
        // give the line a quantity below one, which no sale can carry.
        line.qty = 1
      }
      cart.value.push(line)
    }
    shakeServiceCharge()
    afterLineAdded()
  }

  /**
   * A line's quantity becomes `wanted` unless the stock refuses it: above the stock the
   * toast shows and the line takes the stock, or keeps what it had when the stock cannot
   * carry a sale (below one unit, or negative), so no line ever drops to 0 or below.
   */
  function setQuantity(line: CartLine, wanted: number, toast: string): void {
    const stock = stockOf(line)
    if (sellBeyondStock.value || !(wanted > stock)) {
      line.qty = wanted
      return
    }
    Notifier.error(toast, 5)
    if (stock >= 1) line.qty = stock
  }

  /**
   * Key-up in a line's quantity field. The typed text counts as the quantity box keeps it:
   * at most two decimals like every amount, so the line's stored total is exactly its
   * quantity times its price and no step of the quantity is worth less than a hundredth
   * of the price; above the money ceiling it is refused and the line keeps its quantity.
   * While the cashier is still typing (`finished` false) a text that can still become a
   * quantity ("0", "0.", "0.0") waits; the rule takes the finished value: one not above 0
   * becomes 1.
   */
  function qtyKeyUp(index: number, typed: unknown, finished = true): void {
    const line = cart.value[index]
    if (!line) return
    const text = keptQuantityText(typed)
    if (aboveMoneyCeiling(text)) {
      Notifier.error(AMOUNT_TOO_LARGE, 5)
      return
    }
    if (!finished && isUnfinishedQuantity(text)) return
    const n = readDecimal(text)
    setQuantity(line, Number.isFinite(n) && n > 0 ? n : 1, TYPED_STOCK_EXCEEDED)
  }

  function pulseLine(line: CartLine): void {
    void nextTick(() => {
      pulse.value = { SID: line.SID, seq: pulse.value.seq + 1 }
    })
  }

  function increaseQuantity(index: number, step = 1): void {
    const line = cart.value[index]
    if (!line) return
    setQuantity(line, dec(line.qty).plus(step).toNumber(), STOCK_EXCEEDED)
    shakeServiceCharge()
    pulseLine(line)
  }

  function decreaseQuantity(index: number, step = 1): void {
    const line = cart.value[index]
    if (!line) return
    if (dec(line.qty).gt(1)) line.qty = dec(line.qty).minus(step).toNumber()
    pulseLine(line)
  }

  function removeLines(lines: CartLine[]): void {
    const gone = new Set(lines.map((l) => toRaw(l)))
    cart.value = cart.value.filter((l) => !gone.has(toRaw(l)))
  }

  /** The line's delete button: it slides out, then leaves the cart. */
  function deleteItem(index: number): Promise<void> {
    if (settings.value.DelSingle === 'N') {
      Notifier.error(SINGLE_DELETE_DISABLED, 5)
      return Promise.resolve()
    }
    const line = cart.value[index]
    if (!line || removing.has(line)) return Promise.resolve()
    removing.add(line)
    return new Promise((done) =>
      setTimeout(() => {
        removing.delete(line)
        // By identity: the cart may have changed while the line slid out.
        removeLines([line])
        done()
      }, REMOVE_SLIDE_MS),
    )
  }

  function isRemoving(line: CartLine): boolean {
    return removing.has(line)
  }

  /**
   * After a finished sale or an accepted order: the sold lines leave without a record (all
   * lines when none are named), so a line scanned while the sale was being saved stays.
   */
  function emptyCart(sold?: CartLine[]): void {
    if (sold) removeLines(sold)
    else cart.value = []
    activeInvID.value = 0
  }

  /** "Empty": logs the emptied cart for upload, then empties it. */
  async function cartClear(): Promise<void> {
    const lines = [...cart.value]
    try {
      const till = auth.getTillD
      const record = buildDeletedCartRecord({
        uniqueID: await nextUniqueId(deletedCartStore),
        tillID: till?.id ?? '',
        storeID: auth.getStoreD?.id ?? '',
        userID: auth.getUser?.id ?? '',
        cart: lines.map((l) => toRaw(l)),
      })
      await deletedCartStore.setItem(record.uniqueID, record)
    } catch (error) {
      logError('Error saving Deleted Cart:', error)
      return
    }
    // Only the lines that were logged leave: one scanned while the record was written stays.
    removeLines(lines)
    activeInvID.value = 0
  }

  // ---- held carts ---------------------------------------------------------------

  // Holding, recalling and clearing each read the whole list, change it and write it
  // back; they run one after another so that none writes over another's change.
  let heldQueue: Promise<unknown> = Promise.resolve()
  function serialised<T>(task: () => Promise<T>): Promise<T> {
    const run = heldQueue.then(task, task)
    heldQueue = run.then(
      () => undefined,
      () => undefined,
    )
    return run
  }

  async function readHeldList(): Promise<HeldCartRecord<CartLine>[]> {
    const stored = await holdInvoicesStore.getItem<unknown>(STORE_KEYS.heldInvoices)
    return Array.isArray(stored) ? (stored as HeldCartRecord<CartLine>[]) : []
  }

  function visibleHeld(list: HeldCartRecord<CartLine>[]): HeldCartRecord<CartLine>[] {
    const storeID = auth.getStoreD?.id
    const user = auth.getUser
    const admin = Array.isArray(user?.roles) && user.roles.includes('store-admin')
    return list.filter(
      (r) => String(r?.storeID) === String(storeID) && (admin || String(r?.userID) === String(user?.id)),
    )
  }

  /** Refreshes the list the held-carts dialog shows. */
  async function loadHoldInvoices(): Promise<HeldCartRecord<CartLine>[]> {
    try {
      invoicesHold.value = visibleHeld(await readHeldList())
    } catch (error) {
      logError('Error loading held invoices:', error)
      Notifier.error(TOASTS.heldInvoicesNotLoaded, 5)
      invoicesHold.value = []
    }
    return invoicesHold.value
  }

  // Lines taken by a hold that is still writing: a second hold pressed meanwhile takes
  // only what was added since.
  const beingHeld = new Set<object>()

  function totalDueOf(lines: CartLine[]): number {
    if (lines.length === cart.value.length) return totalDue.value
    return totalsWith({ discount: tenderAmounts.value().discount }, lines).totalDue
  }

  /** Puts the cart on hold; true once it is held (the caller then resets the payment dialog). */
  function holdInvoice(): Promise<boolean> {
    // The cart as the cashier saw it when pressing Hold.
    const lines = cart.value.filter((l) => !beingHeld.has(toRaw(l)))
    if (lines.length === 0) {
      Notifier.error(TOASTS.nothingToHold, 3)
      return Promise.resolve(false)
    }
    const due = totalDueOf(lines)
    const raw = lines.map((l) => toRaw(l))
    raw.forEach((l) => beingHeld.add(l))
    return serialised(async () => {
      try {
        const list = await readHeldList()
        const user = auth.getUser
        const record = buildHeldCartRecord<CartLine>({
          invID: await nextUniqueId(list.map((r) => String(r?.invID))),
          storeID: auth.getStoreD?.id ?? '',
          userID: user?.id ?? '',
          userD: String(user?.name ?? ''),
          cart: raw,
          totalDue: due,
        })
        await holdInvoicesStore.setItem(STORE_KEYS.heldInvoices, [...list, record])
        removeLines(lines)
      } catch (error) {
        logError('Error holding invoice:', error)
        Notifier.error(TOASTS.invoiceNotHeld, 5)
        return false
      } finally {
        raw.forEach((l) => beingHeld.delete(l))
      }
      await loadHoldInvoices()
      activeInvID.value = 0
      Notifier.success(TOASTS.invoiceHeld, 3)
      return true
    })
  }

  async function holdInvoiceModal(): Promise<void> {
    const list = await loadHoldInvoices()
    if (list.length > 0) showholdInvoiceModal.value = true
    else Notifier.error(TOASTS.noInvoiceHeld, 5)
  }

  function closeholdInvoiceModal(): void {
    showholdInvoiceModal.value = false
  }

  /** Recalls a held cart into the cart (replacing what it holds) and closes the dialog. */
  function handleInvoiceHeld(invID: unknown): Promise<void> {
    return serialised(async () => {
      try {
        const list = await readHeldList()
        const storeID = auth.getStoreD?.id
        const at = list.findIndex((r) => String(r?.invID) === String(invID) && String(r?.storeID) === String(storeID))
        if (at < 0) {
          logInfo('Invoice not found')
          Notifier.error(TOASTS.invoiceNotFound, 3)
          return
        }
        const record = list[at]
        // The record found, by its place: ids made on other days may repeat.
        const rest = list.slice(0, at).concat(list.slice(at + 1))
        await holdInvoicesStore.setItem(STORE_KEYS.heldInvoices, rest)
        cart.value = Array.isArray(record.cart) ? record.cart.map((l) => ({ ...l })) : []
        activeInvID.value = 0
        await loadHoldInvoices()
      } catch (error) {
        logError('Error loading hold invoice:', error)
        Notifier.error(TOASTS.invoiceNotLoaded, 5)
      } finally {
        closeholdInvoiceModal()
      }
    })
  }

  /** "Clear All": after a confirmation, removes the held carts this user may see. */
  async function clearHold(): Promise<void> {
    const answer = await askDialog({
      icon: 'warning',
      title: 'Are you sure?',
      text: "You won't be able to revert this!",
      showCancelButton: true,
      confirmButtonColor: '#3085d6',
      cancelButtonColor: '#d33',
      confirmButtonText: 'Yes, delete all!',
      // Enter pressed twice must not delete every held cart: the keys start on the cancel
      // button, and Escape closes the question wherever the focus is.
      focusCancel: true,
      keydownListenerCapture: true,
    })
    if (!answer.isConfirmed) return
    await serialised(async () => {
      try {
        const list = await readHeldList()
        const shown = new Set(visibleHeld(list))
        await holdInvoicesStore.setItem(
          STORE_KEYS.heldInvoices,
          list.filter((r) => !shown.has(r)),
        )
        await loadHoldInvoices()
        closeholdInvoiceModal()
        void plainAlert('success', 'Deleted!', 'All hold invoices have been cleared.')
      } catch (error) {
        logError('Error clearing hold invoices:', error)
        void plainAlert('error', 'Error!', 'Failed to clear hold invoices.')
      }
    })
  }

  /** The screen's start: an empty cart with the service-charge box ticked. */
  function resetCart(): void {
    cart.value = []
    activeInvID.value = 0
    isServiceChargeEnabled.value = true
    showholdInvoiceModal.value = false
  }

  return {
    cart,
    activeInvID,
    isServiceChargeEnabled,
    serviceChargeShake,
    showholdInvoiceModal,
    invoicesHold,
    pulse,
    linesAdded,
    total,
    vatPercent,
    vatAmount,
    serviceCharge,
    serviceChargeAmount,
    grandTotalDue,
    totalDue,
    discountGiven,
    totalRcv,
    totalChange,
    toBeProcessed,
    isAllowDiscount,
    repriceCart,
    takeTenderAmounts,
    addToCart,
    qtyKeyUp,
    increaseQuantity,
    decreaseQuantity,
    deleteItem,
    isRemoving,
    emptyCart,
    cartClear,
    holdInvoice,
    loadHoldInvoices,
    holdInvoiceModal,
    closeholdInvoiceModal,
    handleInvoiceHeld,
    clearHold,
    resetCart,
  }
})

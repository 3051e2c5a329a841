// The payment dialog, the shift dialogs and what a sale leaves behind (the queue, the
// shift's totals, the cached stock), on a TillPage.
//
//   const pay = new PaymentPage(till)
//   await pay.open()
//   await pay.amount('cash', '3000')
//   await pay.confirm()                      // Enter, as the cashier does
//   expect(await pay.alertText()).toBe('Change: 600')
import type { Locator } from 'playwright-core'
import type { TillPage } from './TillPage'
import { typeByHand } from '../support/keys'

export type AmountField = 'cash' | 'pos' | 'transfer' | 'discount'

const FIELD_IDS: Record<AmountField, string> = {
  cash: '#cashReceived',
  pos: '#posReceived',
  transfer: '#transferReceived',
  discount: '#discountField',
}

export class PaymentPage {
  constructor(readonly till: TillPage) {}

  get page() {
    return this.till.page
  }

  get dialog(): Locator {
    return this.page.locator('#paymentModal')
  }
  get processButton(): Locator {
    return this.dialog.locator('[data-testid="payment-process"]')
  }
  get alert(): Locator {
    return this.page.locator('.swal2-popup')
  }
  get closingDialog(): Locator {
    return this.page.locator('#closingBalanceModal')
  }

  /** Alt+P, and waits for the dialog. */
  async open(): Promise<void> {
    await this.till.key('Alt+P')
    await this.dialog.waitFor()
  }

  async tab(name: 'single' | 'multiple' | 'credit'): Promise<void> {
    await this.dialog.locator(`[data-tab="${name}"]`).click()
    await this.till.settle()
  }

  amountField(field: AmountField): Locator {
    return this.dialog.locator(FIELD_IDS[field])
  }

  /** Types an amount into a field as a cashier does, key by key (the field empties itself on focus). */
  async amount(field: AmountField, text: string): Promise<void> {
    await this.amountField(field).click()
    if (text !== '') await typeByHand(this.page, text)
    await this.till.settle()
  }

  async chooseBank(kind: 'pos' | 'transfer', name: string): Promise<void> {
    await this.dialog.locator(`.bank-carousel[data-kind="${kind}"] .bank-block`, { hasText: name }).first().click()
    await this.till.settle()
  }

  /** Presses Tab, as a cashier at the keyboard does, until `target` has the focus. */
  async tabTo(target: Locator): Promise<void> {
    // Never more presses than the dialog has elements to stop at.
    const stops = await this.dialog.locator('button, input, select, textarea, [tabindex]').count()
    for (let i = 0; i <= stops; i++) {
      if (await target.evaluate((el) => el === document.activeElement)) return
      await this.page.keyboard.press('Tab')
    }
    throw new Error(`Tab never reached ${target}`)
  }

  async chooseCustomer(search: string): Promise<void> {
    const input = this.dialog.locator('#creditCustomer')
    await input.click()
    await typeByHand(this.page, search)
    // The list filters once the field has taken the typed text.
    await this.till.settle()
    await this.dialog.locator('.select-option').first().click()
    await this.till.settle()
  }

  /** Enter, as the cashier confirms; waits until the confirmation has been handled. */
  async confirm(): Promise<void> {
    await this.page.keyboard.press('Enter')
    await this.settled()
  }

  /** Waits while a confirmation is being saved. */
  async settled(): Promise<void> {
    await this.page.waitForFunction(() => !document.querySelector('.loader-overlay'), undefined, { timeout: 30_000 })
    await this.till.settle()
  }

  async field(testId: string): Promise<string> {
    return this.dialog.locator(`[data-testid="${testId}"]`).inputValue()
  }

  async text(testId: string): Promise<string> {
    return (await this.dialog.locator(`[data-testid="${testId}"]`).innerText()).trim()
  }

  async alertTitle(): Promise<string> {
    await this.alert.waitFor()
    return (await this.alert.locator('.swal2-title').innerText()).trim()
  }

  async alertText(): Promise<string> {
    await this.alert.waitFor()
    return (await this.alert.locator('.swal2-html-container').innerText()).trim()
  }

  async alertButton(label: string): Promise<void> {
    await this.alert.getByRole('button', { name: label, exact: true }).click()
    await this.alert.waitFor({ state: 'hidden' })
    await this.till.settle()
  }

  // ---- what the page keeps --------------------------------------------------------

  /** Every value of one store of the page's database, in key order. */
  async stored<T = Record<string, unknown>>(storeName: string): Promise<Array<{ key: string; value: T }>> {
    return this.page.evaluate(
      (name) =>
        new Promise((ok, fail) => {
          const open = indexedDB.open('tilloraDB')
          open.onerror = () => fail(open.error)
          open.onsuccess = () => {
            const db = open.result
            if (!db.objectStoreNames.contains(name)) {
              db.close()
              ok([])
              return
            }
            // The page's side cannot know T; the records are what the caller says they are.
            const out: Array<{ key: string; value: T }> = []
            const cursor = db.transaction(name, 'readonly').objectStore(name).openCursor()
            cursor.onerror = () => fail(cursor.error)
            cursor.onsuccess = () => {
              const c = cursor.result
              if (c) {
                out.push({ key: String(c.key), value: c.value })
                c.continue()
              } else {
                db.close()
                ok(out)
              }
            }
          }
        }),
      storeName,
    ) as Promise<Array<{ key: string; value: T }>>
  }

  async queue(): Promise<Array<Record<string, unknown>>> {
    return (await this.stored('offlineInvoices')).map((e) => e.value)
  }

  /** The queued sales whose ids are not in `known`. The queue reads in key order, and
   * sale ids do not sort by time (second 9 sorts after second 10), so the newest sale is
   * found by its id, never by its place. */
  async queuedSince(known: Set<string>): Promise<Array<Record<string, unknown>>> {
    return (await this.queue()).filter((r) => !known.has(String(r.uniqueID)))
  }

  async queuedIds(): Promise<Set<string>> {
    return new Set((await this.queue()).map((r) => String(r.uniqueID)))
  }

  async summaries(): Promise<Array<Record<string, unknown>>> {
    return (await this.stored('paymentSummary')).map((e) => e.value)
  }

  async shifts(): Promise<Array<Record<string, unknown>>> {
    return (await this.stored('offlineBalance')).map((e) => e.value)
  }

  /** The cached stock of a product. */
  async stockOf(SID: number): Promise<number> {
    // The list is kept in parts ("products:000000", ...); an old cache holds it whole.
    const entries = (await this.stored<unknown[]>('products')).filter((e) => e.key === 'products' || e.key.startsWith('products:'))
    const list = entries.flatMap((e) => (Array.isArray(e.value) ? e.value : [])) as Array<{ SID: number; stockQty: number }>
    return Number(list.find((p) => p.SID === SID)?.stockQty)
  }

  async badge(): Promise<string> {
    const b = this.page.locator('.sync-badge')
    return (await b.count()) ? (await b.innerText()).trim() : ''
  }

  /** Makes the page's writes to one store of its database fail, as a full disk does. */
  async refuseWrites(storeName: string): Promise<void> {
    await this.page.evaluate((name) => {
      const w = window as unknown as { __refused?: Set<string> }
      if (!w.__refused) {
        w.__refused = new Set()
        const refused = w.__refused
        for (const method of ['add', 'put'] as const) {
          const real = IDBObjectStore.prototype[method]
          IDBObjectStore.prototype[method] = function (this: IDBObjectStore, ...args: Parameters<typeof real>) {
            if (refused.has(this.name)) throw new DOMException('The disk is full', 'QuotaExceededError')
            return real.apply(this, args)
          } as typeof real
        }
      }
      w.__refused.add(name)
    }, storeName)
  }

  async allowWrites(storeName: string): Promise<void> {
    await this.page.evaluate((name) => (window as unknown as { __refused?: Set<string> }).__refused?.delete(name), storeName)
  }

  /** Stores print settings on the device, as the printer-settings dialog does. */
  async savePrintSettings(settings: Record<string, unknown>): Promise<void> {
    await this.store('printSettings', [{ key: 'printSettings', value: settings }])
  }

  /** Writes values into one store of the page's database, in one transaction. */
  async store(storeName: string, entries: Array<{ key: string; value: unknown }>): Promise<void> {
    await this.page.evaluate(
      ([name, list]) =>
        new Promise<void>((ok, fail) => {
          const open = indexedDB.open('tilloraDB')
          open.onerror = () => fail(open.error)
          open.onsuccess = () => {
            const db = open.result
            const tx = db.transaction(name, 'readwrite')
            for (const { key, value } of list) tx.objectStore(name).put(value, key)
            tx.oncomplete = () => {
              db.close()
              ok()
            }
            tx.onerror = () => fail(tx.error)
          }
        }),
      [storeName, entries] as const,
    )
  }
}

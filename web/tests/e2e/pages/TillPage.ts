// The sales screen as a cashier drives it: a registered demo till, a user unlocked on it,
// the search field (typed like a keyboard-wedge scanner), the grid, the cart and its
// totals, the keys and the dialogs.
//
//   const till = await TillPage.openSeated(browser, backend)            // cashier on TM-001
//   await till.scan('RICE-5KG')
//   expect(await till.cartLines()).toEqual([{ brand: 'Golden Rice', qty: 1, total: '₦4' }])
//
// The first open in a browser profile registers the till through Login and SelectTill
// (as the store administrator "manager") and waits for the product load; later opens
// reuse the registered device and only unlock the lock screen.
import type { Locator } from 'playwright-core'
import { expect } from 'vitest'
import { ShellPage } from './ShellPage'
import type { TestBrowser } from '../support/browser'
import type { Backend } from '../support/backend'
import { CREDENTIALS } from '../fixtures/demoWorld'
import { backgroundSyncEnded, runPendingSearch } from '../support/pageState'
import { scanKeys } from '../support/keys'

/** The time between two keys a person types (a scanner's keys come a few ms apart). */
export const HAND_KEY_MS = 150

export type TillUser = 'cashier' | 'salesRep' | 'manager' | 'cashier2' | 'salesRep2'

const NAMES: Record<TillUser, string> = {
  cashier: 'Grace Eze',
  salesRep: 'Musa Idris',
  manager: 'Tunde Bello',
  cashier2: 'Kemi Ade',
  salesRep2: 'John Okafor',
}

export interface TillOpenOptions {
  /** Who unlocks the till (default the market's cashier). */
  user?: TillUser
  /** The till to register on a fresh profile (default TM-001 of the market). */
  tillCode?: string
  /** The administrator who registers it (default "manager", who reaches the market only). */
  admin?: { username: string; password: string }
  /** The number of products the back end's catalogue holds, to wait for their load. */
  products?: number
  /**
   * When the opening-balance dialog shows (no open shift), open the shift with this
   * amount through its field and "Open Till" (default "0"); false leaves the dialog.
   */
  openShift?: string | false
}

export interface CartLineView {
  brand: string
  qty: number
  total: string
}

export class TillPage extends ShellPage {
  static async openSeated(browser: TestBrowser, backend: Backend, options: TillOpenOptions = {}): Promise<TillPage> {
    const shell = await ShellPage.open(browser)
    const till = new TillPage(shell.page)
    await till.seat(backend, options)
    return till
  }

  // ---- what is on the screen ----------------------------------------------------
  get screenRoot(): Locator { return this.page.locator('[data-testid="till-screen"]') }
  get searchField(): Locator { return this.page.locator('#productInput') }
  get productCards(): Locator { return this.page.locator('[data-testid="product-grid"] .product-card') }
  get invoiceCards(): Locator { return this.page.locator('[data-testid="invoice-list"] .invoice-card') }
  get chips(): Locator { return this.page.locator('.chips .chip') }
  get cartRows(): Locator { return this.page.locator('#cartList .cart-line') }
  get totalLine(): Locator { return this.page.locator('#cartTotal') }
  get footer(): Locator { return this.page.locator('.cart-footer') }
  get heldDialog(): Locator { return this.page.locator('#holdInvoiceModal') }
  get heldCards(): Locator { return this.page.locator('#holdInvoiceModal .held-card') }
  get passwordDialog(): Locator { return this.page.locator('#passwordModal') }
  get tillMenuButton(): Locator { return this.page.locator('.cart-head .dropdown-trigger') }
  get syncIcon(): Locator { return this.page.locator('.cart-head .head-icon').nth(1) }
  get userPicture(): Locator { return this.page.locator('.user-picture') }

  // ---- seating --------------------------------------------------------------------

  private async seat(backend: Backend, options: TillOpenOptions): Promise<void> {
    await this.settled()
    const user = options.user ?? 'cashier'
    let screen = await this.waitForScreen()
    if (screen === 'Login') {
      const admin = options.admin ?? { username: CREDENTIALS.manager.username!, password: CREDENTIALS.manager.password! }
      const since = await lastSeq(backend)
      await this.adminLogin(admin.username, admin.password)
      await this.selectTill.waitFor()
      await this.tillRow(options.tillCode ?? 'TM-001').locator('button', { hasText: 'Register' }).click()
      await expect.poll(() => this.screen(), { timeout: 30_000 }).toBe('Till')
      await productsLoaded(backend, since, options.products)
      screen = 'Till'
    }
    if (screen === 'Till') {
      if ((await this.currentUserName()) === NAMES[user]) {
        await this.afterUnlock(options)
        return
      }
      // The opening-balance dialog covers the screen; it has a logout of its own.
      if ((await this.shiftAnswer()) === 'asked') await this.openingDialog.getByRole('button', { name: 'Logout' }).click()
      else await this.chooseMenu('Logout')
      await this.lockScreen.waitFor()
    }
    await this.waitForSyncDialogGone()
    await this.userCard(NAMES[user]).click()
    await this.page.fill('.password-input', CREDENTIALS[user].password!)
    await this.page.press('.password-input', 'Enter')
    await this.screenRoot.waitFor()
    await this.afterUnlock(options)
  }

  /** Reloads the tab as a restart of the program does, and seats the user again. */
  async restartSeated(backend: Backend, options: TillOpenOptions = {}): Promise<void> {
    await this.restart()
    await this.seat(backend, options)
  }

  private async waitForScreen(): Promise<'Login' | 'SelectTill' | 'Users' | 'Till'> {
    let found: Awaited<ReturnType<ShellPage['screen']>> = null
    await expect.poll(async () => (found = await this.screen()), { timeout: 15_000 }).not.toBeNull()
    return found!
  }

  private async afterUnlock(options: TillOpenOptions): Promise<void> {
    await this.screenRoot.waitFor()
    if (options.openShift !== false) await this.openShiftIfAsked(options.openShift ?? '0')
    await this.waitForSyncDialogGone()
    if (options.products && (await this.productCards.count()) === 0 && !(await this.invoiceCards.count())) {
      // The product load of a fresh registration may end after the screen first showed
      // its grid; the "All" chip shows the loaded list.
      await expect
        .poll(async () => {
          if ((await this.chips.count()) > 0) await this.chips.first().click()
          return this.productCards.count()
        }, { timeout: 15_000 })
        .toBeGreaterThan(0)
    }
  }

  /**
   * Waits until no synchronisation runs (the tab's start-up run, or the one that opening a
   * shift asks for): a test that reads the upload queue must not race an upload.
   */
  async syncAtRest(): Promise<void> {
    await backgroundSyncEnded(this.page)
  }

  async waitForSyncDialogGone(): Promise<void> {
    await this.page.waitForFunction(
      () =>
        !document.getElementById('app')?.hasAttribute('inert') &&
        !document.querySelector('#syncProgressModal.show') &&
        document.querySelector('.modal-backdrop') === null,
      undefined,
      { timeout: 30_000 },
    )
  }

  async currentUserName(): Promise<string> {
    return (await this.page.locator('.user-block .user-name').innerText()).trim()
  }

  // ---- search and scanning ----------------------------------------------------------

  /**
   * Types a code and Enter into the search field the way a keyboard-wedge scanner does
   * (one key after another, a millisecond apart), and waits until the field has been
   * handled: emptied after a hit, or the lookup done.
   */
  async scan(code: string): Promise<void> {
    await this.searchField.focus()
    await this.page.keyboard.type(code, { delay: 1 })
    await this.page.keyboard.press('Enter')
    await this.settle()
  }

  /** Types text into the field as a person does, and runs the debounced search at once. */
  async search(text: string): Promise<void> {
    await this.searchField.fill('')
    await this.searchField.focus()
    await this.page.keyboard.type(text, { delay: 20 })
    await this.runPendingSearch()
  }

  /**
   * Ends the debounce wait of a typing search now: a search still waiting runs and is
   * waited for; one the page dropped stays dropped. The grid then shows what it will.
   */
  async runPendingSearch(): Promise<void> {
    await runPendingSearch(this.page)
    await this.settle()
  }

  async gridBrands(): Promise<string[]> {
    return (await this.productCards.locator('.product-brand').allInnerTexts()).map((t) => t.trim())
  }

  async chipLabels(): Promise<string[]> {
    return (await this.chips.allInnerTexts()).map((t) => t.trim())
  }

  async chooseChip(label: string): Promise<void> {
    await this.chips.filter({ hasText: new RegExp(`^\\s*${label}\\s*$`) }).click()
    await this.settle()
  }

  async setPageSize(size: number): Promise<void> {
    await this.page.locator('.page-size').selectOption(String(size))
    await this.settle()
  }

  async nextPage(): Promise<void> {
    await this.page.locator('.page-next').click()
    await this.settle()
  }

  async previousPage(): Promise<void> {
    await this.page.locator('.page-prev').click()
    await this.settle()
  }

  // ---- the cart ---------------------------------------------------------------------

  async cartLines(): Promise<CartLineView[]> {
    return this.page.$$eval('#cartList .cart-line', (rows) =>
      rows.map((r) => ({
        brand: (r.querySelector('.line-brand')?.textContent ?? '').trim(),
        qty: Number((r.querySelector('.qty-input') as HTMLInputElement | null)?.value ?? NaN),
        total: (r.querySelector('.line-total')?.textContent ?? '').trim(),
      })),
    )
  }

  /** "Total: ₦1,234" without the label. */
  async total(): Promise<string> {
    return (await this.totalLine.innerText()).replace(/^Total:\s*/, '').trim()
  }

  /** The footer's rows as text (VAT, service charge, sub total, total). */
  async totals(): Promise<{ vat: string | null; serviceCharge: string | null; subTotal: string | null; total: string }> {
    const text = async (selector: string) => {
      const l = this.footer.locator(selector)
      return (await l.count()) ? (await l.innerText()).replace(/\s+/g, ' ').trim() : null
    }
    return { vat: await text('.vat'), serviceCharge: await text('.service-charge'), subTotal: await text('.sub-total'), total: await this.total() }
  }

  line(brand: string): Locator {
    return this.cartRows.filter({ has: this.page.locator('.line-brand', { hasText: brand }) })
  }

  async plus(brand: string): Promise<void> {
    await this.line(brand).locator('.qty-plus').click()
    await this.settle()
  }

  async minus(brand: string): Promise<void> {
    await this.line(brand).locator('.qty-minus').click()
    await this.settle()
  }

  /**
   * Types a quantity into a line's field at a person's pace (well apart from a scanner's
   * burst), then Enter; with `enter` false the field keeps the focus, and the call waits
   * until the field shows what was typed.
   */
  async typeQuantity(brand: string, qty: string, { enter = true } = {}): Promise<void> {
    const field = this.line(brand).locator('.qty-input')
    await field.focus()
    await this.page.keyboard.type(qty, { delay: HAND_KEY_MS })
    if (enter) await this.page.keyboard.press('Enter')
    else await expect.poll(() => field.inputValue(), { timeout: 5_000 }).toBe(qty)
    await this.settle()
  }

  /**
   * A code and Enter at a scanner's pace into whatever has the focus (no click on the
   * search field first), and waits until the search field has taken it.
   */
  async scanWhereFocused(code: string): Promise<void> {
    await scanKeys(this.page, code)
    await this.settle()
  }

  /** Pastes text with Ctrl+V into the field that has the focus, as from the clipboard. */
  async paste(text: string): Promise<void> {
    await this.page.context().grantPermissions(['clipboard-read', 'clipboard-write'])
    await this.page.evaluate((t) => navigator.clipboard.writeText(t), text)
    await this.page.keyboard.press('Control+V')
    await this.settle()
  }

  async deleteLine(brand: string): Promise<void> {
    await this.line(brand).locator('.line-delete').click()
    await this.line(brand).waitFor({ state: 'detached' })
  }

  async emptyButton(): Promise<void> {
    await this.page.locator('.cart-actions .action-empty').click()
    await this.settle()
  }

  async holdButton(): Promise<void> {
    await this.page.locator('.cart-actions .action-hold').click()
    await this.settle()
  }

  // ---- keys and menus -----------------------------------------------------------------

  /** A shortcut such as "Alt+E", pressed with the focus wherever it is. */
  async key(combo: string): Promise<void> {
    await this.page.keyboard.press(combo)
    await this.settle()
  }

  async openTillMenu(): Promise<void> {
    if ((await this.tillMenuButton.getAttribute('aria-expanded')) !== 'true') await this.tillMenuButton.click()
    await this.page.locator('[data-testid="till-menu"]').waitFor()
  }

  async chooseTillMenu(label: string): Promise<void> {
    await this.openTillMenu()
    await this.page.locator('[data-testid="till-menu"] .menu-item', { hasText: label }).click()
    await this.settle()
  }

  /** The texts of the toasts showing now. */
  async toasts(): Promise<string[]> {
    return (await this.page.locator('.ajs-message').allInnerTexts()).map((t) => t.trim())
  }

  /** Waits until a toast with exactly this text shows. */
  async expectToast(text: string): Promise<void> {
    await expect.poll(() => this.toasts(), { timeout: 5_000 }).toContain(text)
  }

  /** Removes every toast, so that a check sees only the next ones. */
  async clearToasts(): Promise<void> {
    await this.page.evaluate(() => document.querySelectorAll('.ajs-message').forEach((m) => m.remove()))
  }
}

async function lastSeq(backend: Backend): Promise<number> {
  const all = await backend.requests()
  return all.length ? all[all.length - 1]!.seq : 0
}

/** Waits until the product load that a registration starts has fetched its last page. */
async function productsLoaded(backend: Backend, since: number, total?: number): Promise<void> {
  await expect
    .poll(
      async () => {
        const pages = await backend.requests({ endpoint: 'stock/fetchAllStock', since })
        if (total === undefined) return pages.some((r) => r.status === 200)
        const lastOffset = String(Math.floor(Math.max(total - 1, 0) / 100) * 100)
        return pages.some((r) => r.query.offset === lastOffset && r.status === 200)
      },
      { timeout: 30_000 },
    )
    .toBe(true)
}

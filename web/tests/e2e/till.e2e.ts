// The sales screen in real Chromium against the sample back end, on a registered demo
// till with the market's cashier: scanning into the real field, the stock rules, the
// prices in the footer, chips and paging, emptying, holding and recalling, the keys and
// the password dialog.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { Backend, launchBrowser, type TestBrowser } from './support'
import { HAND_KEY_MS, TillPage } from './pages/TillPage'

interface RowPlan {
  sid: number
  code: string
  brand: string
  price: string
  stock?: number
  category?: number
  tiers?: Array<{ qty: string; price: string; name: string }>
  active?: boolean
  generics?: string[]
  unit?: string
}

function stockRow(p: RowPlan) {
  return {
    SID: String(p.sid),
    productCode: p.code,
    brand: p.brand,
    description: JSON.stringify({ other: `${p.brand} description`, size: '' }),
    categoryID: String(p.category ?? 1),
    discounts: JSON.stringify(p.tiers ?? []),
    expiryDate: '',
    generics: JSON.stringify(p.generics ?? []),
    manufacturer: 'Tillora Foods',
    productType: 'Goods',
    itemShowTill: '1',
    costPrice: p.price,
    sellingPrice: p.price,
    stockIn: p.unit ?? 'Piece',
    stockQty: String(p.stock ?? 100),
    stockVersion: '1',
    isActive: p.active === false ? '0' : '1',
  }
}

const PRODUCTS: RowPlan[] = [
  { sid: 1, code: 'RICE-5KG', brand: 'Golden Rice', price: '4.10', category: 1 },
  { sid: 2, code: 'TIER-1', brand: 'Malt Drink', price: '200', category: 2, tiers: [{ qty: '6', price: '1000', name: 'Pack' }, { qty: '12', price: '1800', name: 'Dozen' }] },
  { sid: 3, code: 'THIRD-1', brand: 'Third Cake', price: '33.33', category: 1 },
  { sid: 4, code: 'LOW-3', brand: 'Low Stock Soap', price: '500', stock: 3, category: 3 },
  { sid: 5, code: 'ZERO-0', brand: 'Empty Shelf Tea', price: '300', stock: 0, category: 2 },
  { sid: 6, code: 'TWIN-1', brand: 'Twin Biscuit A', price: '150', category: 1 },
  { sid: 7, code: 'TWIN-1', brand: 'Twin Biscuit B', price: '160', category: 1 },
  { sid: 8, code: 'GONE-1', brand: 'Retired Juice', price: '700', active: false, category: 2 },
  { sid: 9, code: 'ABC-UPPER', brand: 'Upper Oats', price: '900', category: 1 },
  { sid: 10, code: 'HTML-1', brand: '<img src=x onerror=window.__pwned=1>', price: '100', category: 4 },
]
// Fillers for the chips and the paging: 40 in Household, 30 in Pharmacy.
for (let i = 0; i < 70; i++) {
  PRODUCTS.push({ sid: 100 + i, code: `FILL-${100 + i}`, brand: `Filler ${String(i).padStart(2, '0')}`, price: '50', category: i < 40 ? 3 : 4 })
}

describe('the sales screen', () => {
  let browser: TestBrowser
  const backend = new Backend()

  beforeAll(async () => {
    await backend.reset('test')
    await backend.setCatalogue({ storeID: 1, rows: PRODUCTS.map(stockRow) })
    browser = await launchBrowser()
  })
  afterAll(() => browser?.close())
  afterEach(async () => {
    await browser?.context.setOffline(false)
    await backend.clearFaults()
  })

  async function openTill(options: Parameters<typeof TillPage.openSeated>[2] = {}): Promise<TillPage> {
    return TillPage.openSeated(browser, backend, { products: PRODUCTS.length, ...options })
  }

  it('scans codes into the cart through the real field, one line per Enter, and shows product text as text', async () => {
    const till = await openTill()
    expect(await till.currentUserName()).toBe('Grace Eze')
    expect(await till.productCards.count()).toBe(10)

    await till.scan('RICE-5KG')
    expect(await till.cartLines()).toEqual([{ brand: 'Golden Rice', qty: 1, total: '₦4' }])
    expect(await till.searchField.inputValue()).toBe('')

    // Two scans of one code in quick succession: one line, quantity 2.
    await till.scan('RICE-5KG')
    expect(await till.cartLines()).toEqual([{ brand: 'Golden Rice', qty: 2, total: '₦8' }])

    // A lower-case code is no exact match, but the text search finds its one product.
    await till.scan('abc-upper')
    expect((await till.cartLines()).map((l) => l.brand)).toEqual(['Golden Rice', 'Upper Oats'])

    // A code two products share adds nothing; the grid shows what the typing found.
    await till.scan('TWIN-1')
    expect(await till.cartRows.count()).toBe(2)
    expect((await till.gridBrands()).sort()).toEqual(['Twin Biscuit A', 'Twin Biscuit B'])
    expect(await till.searchField.inputValue()).toBe('TWIN-1')

    // An inactive product's code is not found. (The field keeps a text that found
    // nothing, as a scanner would append to it; the cashier empties it first.)
    await till.searchField.fill('')
    await till.scan('GONE-1')
    await till.searchField.fill('')
    expect(await till.cartRows.count()).toBe(2)

    // Markup in a product's text is shown as its characters.
    await till.scan('HTML-1')
    expect((await till.cartLines()).at(-1)?.brand).toMatch(/^<img src=x onerror=window.__pwned=1>$/i)
    expect(await till.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined()
    expect(await till.page.locator('#cartList img').count()).toBe(0)
    expect(browser.pageErrors.filter((e) => e.startsWith('pageerror'))).toEqual([])
    await till.close()
  })

  it('keeps the stock rules with their toasts, prices tiers and money exactly, and shows it in the footer', async () => {
    const till = await openTill()
    // Stock 3, scanned four times: 3, and the toast once.
    for (let i = 0; i < 4; i++) await till.scan('LOW-3')
    expect(await till.cartLines()).toEqual([{ brand: 'Low Stock Soap', qty: 3, total: '₦1,500' }])
    expect((await till.toasts()).filter((t) => t === "The quantity you're adding exceeds the available stock!")).toHaveLength(1)
    await till.clearToasts()
    await till.plus('Low Stock Soap')
    expect((await till.cartLines())[0]!.qty).toBe(3)
    await till.expectToast("The quantity you're adding exceeds the available stock!")
    await till.clearToasts()
    // A typed quantity above the stock.
    await till.typeQuantity('Low Stock Soap', '9')
    expect((await till.cartLines())[0]!.qty).toBe(3)
    await till.expectToast('The Quantity you entered is greater than the available stock!')
    await till.clearToasts()
    // Out of stock: added with one unit after the toast.
    await till.scan('ZERO-0')
    expect((await till.cartLines())[1]).toEqual({ brand: 'Empty Shelf Tea', qty: 1, total: '₦300' })
    await till.expectToast("The quantity you're adding exceeds the available stock!")
    await till.key('Alt+E')

    // Tiers compare as numbers: 14 of (12 @ 1,800, 6 @ 1,000, unit 200) cost 2,200; the label follows the tier.
    await till.scan('TIER-1')
    await till.typeQuantity('Malt Drink', '14')
    expect(await till.cartLines()).toEqual([{ brand: 'Malt Drink', qty: 14, total: '₦2,200' }])
    expect(await till.line('Malt Drink').locator('.line-unit').innerText()).toBe('₦200/ Dozen')
    await till.minus('Malt Drink')
    expect((await till.cartLines())[0]!.total).toBe('₦2,000')
    await till.key('Alt+E')

    // 4.10 x 15 = 61.50, a sub total of 62; VAT 7.5 % of 62 is 4.65, rounded up to 5.
    await till.scan('RICE-5KG')
    await till.typeQuantity('Golden Rice', '15')
    expect(await till.totals()).toEqual({ vat: 'VAT (7.5%): ₦5', serviceCharge: null, subTotal: 'Sub Total: ₦62', total: '₦67' })
    await till.key('Alt+E')
    // 3 x 33.33 = 99.99: the line keeps its fraction, the sub total is 100.
    await till.scan('THIRD-1')
    await till.typeQuantity('Third Cake', '3')
    expect((await till.totals()).subTotal).toBe('Sub Total: ₦100')
    expect(await till.total()).toBe('₦108')
    for (const code of ['RICE-5KG', 'TIER-1', 'ABC-UPPER', 'FILL-100']) await till.scan(code)
    await till.clearToasts()
    await till.shot('till-cart-1200')
    // Below 768 px the two cards stack.
    await till.page.setViewportSize({ width: 700, height: 900 })
    const [left, right] = await Promise.all([till.page.locator('.till-left').boundingBox(), till.page.locator('.till-right').boundingBox()])
    expect(right!.y).toBeGreaterThan(left!.y + left!.height - 1)
    await till.shot('till-cart-stacked-700')
    await till.page.setViewportSize({ width: 1200, height: 800 })
    await till.key('Alt+E')
    await till.close()
  })

  it('takes a quantity as typed: never below what a sale carries, a weight below 1, an emptied field, Enter back to the search field', async () => {
    const till = await openTill()
    // Out of stock: the typed quantity and "+" keep the line's one unit, with the toast.
    await till.scan('ZERO-0')
    await till.clearToasts()
    await till.typeQuantity('Empty Shelf Tea', '2')
    expect(await till.cartLines()).toEqual([{ brand: 'Empty Shelf Tea', qty: 1, total: '₦300' }])
    await till.expectToast('The Quantity you entered is greater than the available stock!')
    await till.plus('Empty Shelf Tea')
    expect((await till.cartLines())[0]!.qty).toBe(1)
    await till.key('Alt+E')

    // Four keys typed by hand are no scan; 0.25 stays 0.25, and Enter hands the focus back.
    await till.scan('RICE-5KG')
    await till.typeQuantity('Golden Rice', '0.25')
    expect(await till.cartLines()).toEqual([{ brand: 'Golden Rice', qty: 0.25, total: '₦1' }])
    expect(await till.page.evaluate(() => document.activeElement?.id)).toBe('productInput')
    // Emptied, the field shows the line's quantity at once.
    const field = till.line('Golden Rice').locator('.qty-input')
    await field.focus()
    await till.page.keyboard.press('Backspace')
    await expect.poll(() => field.inputValue()).toBe('1')
    // Letters are dropped as they are typed.
    await field.focus()
    await till.page.keyboard.type('3x', { delay: 150 })
    await expect.poll(() => field.inputValue()).toBe('3')
    await till.page.keyboard.press('Enter')
    expect((await till.cartLines())[0]!.qty).toBe(3)
    await till.key('Alt+E')
    await till.close()
  })

  it('bounds a typed quantity as an amount: two decimals, and nothing above the money ceiling', async () => {
    const till = await openTill()
    await till.scan('ABC-UPPER')
    const field = till.line('Upper Oats').locator('.qty-input')
    // A fourth decimal never lands: 0.0001 of 900 (a line of 0.09, sold for nothing) is 0
    // here, and a finished quantity not above 0 becomes 1.
    await field.focus()
    await till.page.keyboard.type('0.0001', { delay: HAND_KEY_MS })
    await expect.poll(() => field.inputValue()).toBe('0.00')
    await till.page.keyboard.press('Enter')
    expect(await till.cartLines()).toEqual([{ brand: 'Upper Oats', qty: 1, total: '₦900' }])
    await field.focus()
    await till.page.keyboard.type('1.255', { delay: HAND_KEY_MS })
    await expect.poll(() => field.inputValue()).toBe('1.25')
    await till.page.keyboard.press('Enter')
    expect(await till.cartLines()).toEqual([{ brand: 'Upper Oats', qty: 1.25, total: '₦1,125' }])
    // Twenty digits pasted over the quantity: refused with the ceiling's toast.
    await field.focus()
    await till.clearToasts()
    await till.paste('12345678901234567890')
    await till.expectToast('Amount too large! The highest amount allowed is 999,999,999,999.99')
    expect(await field.inputValue()).toBe('1.25')
    await till.page.keyboard.press('Enter')
    expect(await till.cartLines()).toEqual([{ brand: 'Upper Oats', qty: 1.25, total: '₦1,125' }])
    await till.key('Alt+E')
    await till.close()
  })

  it('takes a scanner burst that reaches a quantity box, or nothing, as a scan into the search field', async () => {
    const till = await openTill()
    await till.scan('RICE-5KG')
    // The cashier types 2 (no Enter), then scans: the code goes to the search field.
    await till.typeQuantity('Golden Rice', '2', { enter: false })
    await till.clearToasts()
    await till.scanWhereFocused('FILL-100')
    await expect
      .poll(() => till.cartLines())
      .toEqual([
        { brand: 'Golden Rice', qty: 2, total: '₦8' },
        { brand: 'Filler 00', qty: 1, total: '₦50' },
      ])
    expect(await till.toasts()).toEqual([])
    expect(await till.searchField.inputValue()).toBe('')

    // Alt+H right after a quantity edit leaves the focus nowhere; the next scan still lands.
    await till.typeQuantity('Filler 00', '3', { enter: false })
    await till.key('Alt+H')
    await till.expectToast('Invoice held successfully')
    await till.scanWhereFocused('LOW-3')
    await expect.poll(() => till.cartLines()).toEqual([{ brand: 'Low Stock Soap', qty: 1, total: '₦500' }])
    // The held cart keeps the quantities typed before the hold.
    await till.key('Alt+A')
    await till.heldCards.first().click()
    await expect.poll(() => till.cartLines()).toEqual([
      { brand: 'Golden Rice', qty: 2, total: '₦8' },
      { brand: 'Filler 00', qty: 3, total: '₦150' },
    ])
    await till.key('Alt+E')
    await till.close()
  })

  it('shows the category chips and pages the brand-sorted grid; a typing search left waiting never overwrites a scan', async () => {
    const till = await openTill()
    expect(await till.chipLabels()).toEqual(['All', 'Groceries', 'Drinks', 'Household', 'Pharmacy'])
    await till.chooseChip('Household')
    await till.setPageSize(50)
    const household = await till.gridBrands()
    expect(household).toHaveLength(41)
    expect(household[0]).toBe('Filler 00')
    expect(household.at(-1)).toBe('Low Stock Soap')
    await till.setPageSize(25)
    expect(await till.productCards.count()).toBe(25)
    await till.nextPage()
    expect(await till.productCards.count()).toBe(16)
    await till.nextPage()
    expect(await till.productCards.count()).toBe(16)
    // A new page size goes back to page 1.
    await till.setPageSize(10)
    expect(await till.gridBrands()).toEqual(household.slice(0, 10))
    await till.previousPage()
    expect(await till.gridBrands()).toEqual(household.slice(0, 10))

    // A chip click while the field holds text: the category's products, the text stays.
    await till.search('upper')
    expect(await till.gridBrands()).toEqual(['Upper Oats'])
    await till.chooseChip('Drinks')
    expect((await till.gridBrands()).sort()).toEqual(['Empty Shelf Tea', 'Malt Drink'])
    expect(await till.searchField.inputValue()).toBe('upper')

    // Text typed, then at once a scan: the pending search is dropped, the grid shows the
    // category that the emptied field asks for.
    await till.chooseChip('All')
    await till.searchField.fill('')
    await till.searchField.focus()
    await till.page.keyboard.type('filler 3', { delay: 5 })
    await till.page.keyboard.press('Control+A')
    await till.scan('RICE-5KG')
    // A search still waiting would run now and fill the grid with "Filler 3…".
    await till.runPendingSearch()
    expect(await till.cartLines()).toEqual([{ brand: 'Golden Rice', qty: 1, total: '₦4' }])
    expect(await till.searchField.inputValue()).toBe('')
    expect(await till.productCards.count()).toBe(10)
    expect((await till.gridBrands()).some((b) => b.startsWith('Filler 3'))).toBe(false)
    await till.key('Alt+E')
    await till.close()
  })

  it('logs an emptied cart and uploads it at the next synchronisation; Alt+E on an empty cart writes nothing', async () => {
    const till = await openTill()
    await till.key('Alt+E')
    await till.expectToast('Cart is already empty!')
    await till.scan('RICE-5KG')
    await till.scan('TIER-1')
    await till.emptyButton()
    expect(await till.cartRows.count()).toBe(0)
    const since = (await backend.requests()).at(-1)?.seq ?? 0
    await till.key('Alt+S')
    const ours = async () =>
      (await backend.requests({ endpoint: 'till/syncOfflineDeletedCart', since })).filter(
        (r) => JSON.stringify((r.body as { cartIDs?: unknown }).cartIDs) === '[1,2]',
      )
    await expect.poll(async () => (await ours()).length, { timeout: 20_000 }).toBe(1)
    const [upload] = await ours()
    expect(upload!.body).toMatchObject({ tillID: 101, storeID: 1, userID: 11, cartIDs: [1, 2] })
    expect(String((upload!.body as { uniqueID: unknown }).uniqueID)).toMatch(/^\d{8,15}$/)
    await till.waitForSyncDialogGone()
    await till.page.locator('.swal2-popup', { hasText: 'Synchronized!' }).waitFor()
    await till.closeAlert()

    // Offline: the sync icon is replaced and Alt+S is refused.
    await browser.context.setOffline(true)
    await expect.poll(() => till.page.locator('.cart-head .sync-off').count()).toBe(1)
    await till.clearToasts()
    await till.key('Alt+S')
    await till.expectToast('Cannot sync, you are offline')
    await browser.context.setOffline(false)
    await till.close()
  })

  it('holds and recalls carts, shows seven lines and "+n more", and lists by the role rule', async () => {
    const till = await openTill()
    await till.key('Alt+H')
    await till.expectToast('Cart is empty!')
    await till.key('Alt+A')
    await till.expectToast('No Invoice Held!')
    // Eight lines held.
    for (const code of ['RICE-5KG', 'TIER-1', 'THIRD-1', 'LOW-3', 'ABC-UPPER', 'FILL-100', 'FILL-101', 'FILL-102']) await till.scan(code)
    await till.key('Alt+H')
    await till.expectToast('Invoice held successfully')
    expect(await till.cartRows.count()).toBe(0)
    // A second cart, held through the button.
    await till.scan('FILL-110')
    await till.holdButton()
    await till.key('Alt+A')
    await till.heldDialog.waitFor()
    expect(await till.heldCards.count()).toBe(2)
    const first = till.heldCards.first()
    expect(await first.locator('.held-count').innerText()).toBe('Items: 8')
    expect(await first.locator('tbody tr').count()).toBe(8)
    expect(await first.locator('.held-more').innerText()).toBe('+1 more')
    await till.shot('till-held-carts')
    // Recalling replaces what the cart holds.
    await till.heldDialog.locator('.till-modal-close').click()
    await till.scan('ZERO-0')
    await till.key('Alt+A')
    await first.click()
    await till.heldDialog.waitFor({ state: 'hidden' })
    expect((await till.cartLines()).map((l) => l.brand)).toEqual([
      'Golden Rice', 'Malt Drink', 'Third Cake', 'Low Stock Soap', 'Upper Oats', 'Filler 00', 'Filler 01', 'Filler 02',
    ])
    await till.key('Alt+E')

    // "Clear All" of a cashier clears its own held carts.
    await till.key('Alt+A')
    await till.heldDialog.getByRole('button', { name: 'Clear All' }).click()
    await till.page.locator('.swal2-confirm', { hasText: 'Yes, delete all!' }).click()
    await till.page.locator('.swal2-popup', { hasText: 'All hold invoices have been cleared.' }).waitFor()
    await till.closeAlert()
    await till.key('Alt+A')
    await till.expectToast('No Invoice Held!')
    await till.scan('FILL-120')
    await till.key('Alt+H')
    await till.close()

    // The sales representative sees none of the cashier's held carts.
    const rep = await openTill({ user: 'salesRep' })
    await rep.key('Alt+A')
    await rep.expectToast('No Invoice Held!')
    await rep.close()
  })

  it('leaves Enter to an open alert dialog: a code in the field is not scanned', async () => {
    const till = await openTill()
    await till.chooseTillMenu('Sync Structure Data')
    await till.page.locator('.swal2-popup', { hasText: 'Structure data synced successfully.' }).waitFor()
    await till.searchField.evaluate((el: HTMLInputElement) => {
      el.value = 'RICE-5KG'
      el.dispatchEvent(new Event('input'))
    })
    await till.searchField.focus()
    await till.page.keyboard.press('Enter')
    await till.page.keyboard.press('Alt+E')
    await till.settle()
    expect(await till.cartRows.count()).toBe(0)
    expect(await till.toasts()).not.toContain('Cart is already empty!')
    await till.closeAlert()
    await till.close()
  })
  // Last: the representative's password changes for good here.
  it('changes the password through its dialog: refusals, a wrong current password, success; Enter in an alert is the alert\'s', async () => {
    const till = await openTill({ user: 'salesRep' })
    await browser.context.setOffline(true)
    await till.host.setOnline(false)
    await till.key('Alt+U')
    await till.expectToast('No internet, operation requires Internet!')
    expect(await till.passwordDialog.count()).toBe(0)
    await browser.context.setOffline(false)
    await till.host.setOnline('probe')
    await expect.poll(() => till.badge.innerText()).toContain('Online')

    await till.chooseTillMenu('Update Password')
    await till.passwordDialog.waitFor()
    const field = (name: string) => till.passwordDialog.locator(`input[name="${name}"]`)
    const update = () => till.passwordDialog.getByRole('button', { name: 'Update' }).click()
    const cases: Array<[string, string, string, string]> = [
      ['', 'abcdef', 'abcdef', 'Fill All the Fields!'],
      ['1234', 'abcde', 'abcde', 'New Password Should Be At least 6 Characters'],
      ['1234', 'abcdef', 'abcdeg', 'New Password Mismatched!'],
    ]
    for (const [current, next, confirm, toast] of cases) {
      await till.clearToasts()
      await field('current_password').fill(current)
      await field('new_password').fill(next)
      await field('confirm_password').fill(confirm)
      await update()
      await till.expectToast(toast)
    }
    // Enter in the dialog runs the same check.
    await till.clearToasts()
    await field('new_password').fill('abcde')
    await field('confirm_password').fill('abcde')
    await till.page.keyboard.press('Enter')
    await till.expectToast('New Password Should Be At least 6 Characters')

    // A wrong current password: refused on the device, nothing sent; Enter in the error
    // dialog does not run the change again.
    await backend.clearRequests()
    await till.host.clearCalls()
    await field('current_password').fill('9999')
    await field('new_password').fill('abcdef')
    await field('confirm_password').fill('abcdef')
    await update()
    await till.page.locator('.swal2-popup', { hasText: 'Current password is incorrect' }).waitFor()
    await till.expectToast('Current password is incorrect')
    await till.page.keyboard.press('Enter')
    await till.settle()
    expect(await till.host.callsOf('bcrypt_compare')).toHaveLength(1)
    expect(await backend.requests({ endpoint: 'staff/password-reset' })).toEqual([])
    // (The Enter may have closed the error dialog: that is the dialog's own. Escape closes
    // it wherever the focus is, and does nothing once it is gone.)
    await till.page.keyboard.press('Escape')
    await till.swal().waitFor({ state: 'detached' })
    expect(await till.passwordDialog.isVisible()).toBe(true)

    // The right one: changed on the back end, the dialog closes.
    await field('current_password').fill('5678')
    await field('new_password').fill('abcdef')
    await field('confirm_password').fill('abcdef')
    await update()
    await till.page.locator('.swal2-popup', { hasText: 'Password Updated Successfully' }).waitFor()
    await till.expectToast('Password updated successfully')
    expect(await till.passwordDialog.count()).toBe(0)
    const [sent] = await backend.requests({ endpoint: 'staff/password-reset' })
    expect(sent!.body).toEqual({ password: '***', staffID: 12, storeID: 1, currentPassword: '***' })
    expect(browser.pageErrors.join('\n')).not.toContain('abcdef')
    await till.closeAlert()
    await till.close()
  })

})

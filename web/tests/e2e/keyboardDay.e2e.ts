// A day at the till by keys alone, in real Chromium: the login takes the keys as it shows,
// the store picker and "Select Till" are chosen by arrows, Tab and Enter; in the sales
// screen a held cart, the credit tab's customers and the deposit's customer are reached by
// keys, and neither two Enters nor a Tab after a choice does what the cashier did not mean.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { Backend, keepPageAcrossTests, launchBrowser, typeByHand, type TestBrowser } from './support'
import { ShellPage } from './pages/ShellPage'
import { TillPage } from './pages/TillPage'
import { PaymentPage } from './pages/PaymentPage'
import { CREDENTIALS, plainStockRow } from './fixtures/demoWorld'

const PRODUCT = { SID: 1, code: 'DAY-1', brand: 'Morning Oats', price: '1500' }

/** What has the keys: its id, else its class, with its text when it has little. */
function focused(page: Page): Promise<{ id: string; cls: string; text: string }> {
  return page.evaluate(() => {
    const a = document.activeElement as HTMLElement | null
    return { id: a?.id ?? '', cls: a?.className ?? '', text: (a?.innerText ?? '').trim().slice(0, 80) }
  })
}

/** Presses Tab (Shift+Tab when `back`) until `reached` holds, at most `limit` times. */
async function tabUntil(page: Page, reached: () => Promise<boolean>, { back = false, limit = 30 } = {}): Promise<void> {
  for (let i = 0; i < limit; i++) {
    if (await reached()) return
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab')
  }
  throw new Error('Tab never reached the element')
}

describe('a day by keys alone', () => {
  let browser: TestBrowser
  const backend = new Backend()
  let shell: ShellPage
  let till: TillPage
  let pay: PaymentPage

  beforeAll(async () => {
    await backend.seedMarket({ rows: [plainStockRow(PRODUCT.SID, PRODUCT.code, PRODUCT.brand, PRODUCT.price, 500)] })
    browser = await launchBrowser()
  })
  afterAll(() => browser?.close())
  // The cases walk one device's day in order, so the page outlives each case.
  beforeEach(async () => {
    if (!shell) {
      shell = await ShellPage.open(browser)
      keepPageAcrossTests(shell.page)
      till = new TillPage(shell.page)
      pay = new PaymentPage(till)
    }
  })
  afterEach(() => till.clearToasts())

  const page = () => shell.page

  it('logs in, picks the store and registers the till without the pointer', async () => {
    const admin = CREDENTIALS.admin
    await shell.settled()
    // The first field has the keys as the form shows: nothing typed is lost.
    await expect.poll(async () => (await focused(page())).id).toBe('username')
    await page().keyboard.type('nobody')
    // The tabs are reached by Shift+Tab and pressed by Enter; each form starts in its first
    // empty field, the one the user has not filled yet.
    await page().keyboard.press('Shift+Tab')
    await page().keyboard.press('Enter')
    await expect.poll(async () => (await focused(page())).id).toBe('code')
    await page().keyboard.press('Shift+Tab')
    await page().keyboard.press('Shift+Tab')
    await page().keyboard.press('Enter')
    await expect.poll(async () => (await focused(page())).id).toBe('password')
    expect(await page().locator('#username').inputValue()).toBe('nobody')

    // A refused login: once its alert is closed by Escape, the keys are back in the form.
    await page().keyboard.type('wrong')
    await page().keyboard.press('Enter')
    const refused = shell.swal()
    await refused.waitFor()
    await page().keyboard.press('Escape')
    await refused.waitFor({ state: 'detached' })
    await expect.poll(async () => (await focused(page())).id).toBe('password')
    await page().keyboard.press('Shift+Tab')
    await page().keyboard.type(admin.username!)
    await page().keyboard.press('Tab')
    await page().keyboard.type(admin.password!)
    await page().keyboard.press('Enter')

    // The store picker opens on its first card; the arrows move and choose, Enter continues.
    const cards = page().locator('.swal2-popup .store-card')
    await cards.first().waitFor()
    await expect.poll(async () => (await focused(page())).cls).toContain('store-card')
    expect(await page().locator('.swal2-popup .swal2-confirm').isDisabled()).toBe(true)
    for (let i = 0; i < 4; i++) {
      await page().keyboard.press('ArrowDown')
      const card = await focused(page())
      if (card.text.includes('Tillora Market')) break
    }
    expect(await page().locator('.swal2-popup .store-card[aria-checked="true"]').innerText()).toContain('Tillora Market')
    await page().keyboard.press('Enter')

    // "Select Till" starts on the first "Register" once the login's alert is gone.
    await shell.selectTill.waitFor()
    await expect
      .poll(async () => {
        const now = await focused(page())
        return now.cls.includes('btn-register') ? await page().evaluate(() => document.activeElement?.closest('.till-item')?.querySelector('.till-code')?.textContent) : null
      })
      .toBe('TM-001')
    await page().keyboard.press('Enter')
    await expect.poll(() => shell.screen(), { timeout: 30_000 }).toBe('Till')
    // The registration's product load is stored before the day goes on.
    await expect.poll(() => pay.stockOf(PRODUCT.SID), { timeout: 30_000 }).toBe(500)
    // The administrator leaves through the opening balance's "Logout", by Tab and Enter.
    expect(await till.shiftAnswer()).toBe('asked')
    await tabUntil(page(), async () => (await focused(page())).text === 'Logout')
    await page().keyboard.press('Enter')
    await shell.lockScreen.waitFor()
  })

  it('recalls a held cart by keys, and "Clear All" asks with the keys on its cancel button', async () => {
    await till.waitForSyncDialogGone()
    await till.userCard('Grace Eze').click()
    await page().locator('.password-box').waitFor()
    await expect.poll(() => page().evaluate(() => document.activeElement?.classList.contains('password-input'))).toBe(true)
    await page().keyboard.type(CREDENTIALS.cashier.password!)
    await page().keyboard.press('Enter')
    await till.screenRoot.waitFor()
    await till.openShiftIfAsked('0')
    await till.syncAtRest()
    await till.waitForSyncDialogGone()
    for (let i = 0; i < 2; i++) {
      await till.scan(PRODUCT.code)
      await expect.poll(() => till.cartRows.count()).toBe(1)
      await till.key('Alt+H')
      await expect.poll(() => till.cartRows.count()).toBe(0)
    }

    // Alt+A, Tab to a held cart's card, Enter: that cart is back and the dialog closes.
    await till.key('Alt+A')
    await till.heldDialog.waitFor()
    await expect.poll(() => till.heldCards.count()).toBe(2)
    await tabUntil(page(), async () => (await focused(page())).cls.includes('held-card'))
    await page().keyboard.press('Enter')
    await till.heldDialog.waitFor({ state: 'detached' })
    expect((await till.cartLines()).map((l) => l.brand)).toEqual([PRODUCT.brand])

    // "Clear All" by keys: its question starts on the cancel button, so Enter keeps the carts.
    await till.key('Alt+A')
    await till.heldDialog.waitFor()
    await tabUntil(page(), async () => (await focused(page())).text === 'Clear All')
    await page().keyboard.press('Enter')
    const question = page().locator('.swal2-popup', { hasText: 'Are you sure?' })
    await question.waitFor()
    await expect.poll(async () => (await focused(page())).cls).toContain('swal2-cancel')
    await page().keyboard.press('Enter')
    await question.waitFor({ state: 'detached' })
    expect(await till.heldCards.count()).toBe(1)

    // Escape closes the question too, wherever the keys are.
    await till.heldDialog.locator('.held-clear').click()
    await question.waitFor()
    await page().evaluate(() => (document.activeElement as HTMLElement | null)?.blur())
    await page().keyboard.press('Escape')
    await question.waitFor({ state: 'detached' })
    expect(await till.heldCards.count()).toBe(1)

    // Deleting is still one deliberate step away: Shift+Tab to "Yes, delete all!", Enter.
    await till.heldDialog.locator('.held-clear').click()
    await question.waitFor()
    await expect.poll(async () => (await focused(page())).cls).toContain('swal2-cancel')
    await page().keyboard.press('Shift+Tab')
    expect((await focused(page())).text).toBe('Yes, delete all!')
    await page().keyboard.press('Enter')
    await page().locator('.swal2-popup', { hasText: 'Deleted!' }).waitFor()
    await till.closeAlert(page().locator('.swal2-popup', { hasText: 'Deleted!' }))
    await till.heldDialog.waitFor({ state: 'detached' })
    await till.key('Alt+A')
    await till.expectToast('No Invoice Held!')
  })

  it('picks a credit customer from the list by the arrow keys and Enter, and Tab then passes the "×"', async () => {
    // The recalled cart from the case before is still in the cart.
    expect(await till.cartRows.count()).toBe(1)
    await pay.open()
    await tabUntil(page(), async () => (await page().evaluate(() => document.activeElement?.getAttribute('data-tab'))) === 'credit', { back: true })
    await page().keyboard.press('Enter')
    await expect.poll(async () => (await focused(page())).id, { timeout: 15_000 }).toBe('creditCustomer')
    await typeByHand(page(), 'chidi')
    await till.settle()
    await page().keyboard.press('ArrowDown')
    await expect.poll(async () => (await focused(page())).text).toBe('08031234567 | CHIDI NWOSU')
    await page().keyboard.press('Enter')
    await expect.poll(() => pay.field('credit-limit')).toBe('50,000')
    // The keys are back in the search; Tab goes on past the "×" to the customer's figures.
    expect((await focused(page())).id).toBe('creditCustomer')
    expect(await pay.dialog.locator('.select-clear').count()).toBe(1)
    await page().keyboard.press('Tab')
    expect(await page().evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('credit-limit')
    expect(await pay.field('credit-limit')).toBe('50,000')
    await pay.dialog.locator('.till-modal-close').click()
    await pay.dialog.waitFor({ state: 'detached' })
  })

  it('goes from the deposit\'s chosen customer to "Cash Received" by Tab; the "×" stays for the pointer', async () => {
    await till.key('Alt+D')
    const dialog = page().locator('#depositModal')
    await dialog.waitFor()
    await expect.poll(() => page().evaluate(() => document.activeElement?.closest('#depositModal .multiselect') !== null)).toBe(true)
    await typeByHand(page(), 'ngozi')
    await till.settle()
    await page().keyboard.press('ArrowDown')
    await page().keyboard.press('Enter')
    await expect.poll(() => dialog.locator('.multiselect-single-label').innerText()).toContain('NGOZI OKEKE')
    expect(await dialog.locator('#depositCurrentBalance').inputValue()).toContain('12,000')

    // Tab after the choice: "Cash Received", and the digits typed there count.
    await page().keyboard.press('Tab')
    await expect.poll(async () => (await focused(page())).id).toBe('depositCashRcv')
    await typeByHand(page(), '500')
    await till.settle()
    expect(await dialog.locator('#depositCashRcv').inputValue()).toBe('500')
    expect(await dialog.locator('.multiselect-single-label').innerText()).toContain('NGOZI OKEKE')
    // Back by Shift+Tab: the search again, not the "×".
    await page().keyboard.press('Shift+Tab')
    expect(await page().evaluate(() => document.activeElement?.closest('#depositModal .multiselect') !== null)).toBe(true)
    expect(await page().evaluate(() => document.activeElement?.classList.contains('multiselect-clear'))).toBe(false)

    // The "×" clears the customer when it is clicked.
    await dialog.locator('.multiselect-clear').click()
    await expect.poll(() => dialog.locator('.multiselect-single-label').count()).toBe(0)
    expect(await dialog.locator('#depositCashRcv').isDisabled()).toBe(true)
    await dialog.locator('.till-modal-close').click()
    await dialog.waitFor({ state: 'detached' })
  })
})

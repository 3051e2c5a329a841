// Amounts composed into the money fields (an input method, an on-screen keyboard), through
// the browser's own input protocol: what the field shows once the composition ends is what
// the shift and the sale store, full-width digits read as the digits they are.
import { afterAll, beforeAll, expect, it } from 'vitest'
import { Backend, composeText, launchBrowser, typeByHand, type TestBrowser } from './support'
import { TillPage } from './pages/TillPage'
import { PaymentPage } from './pages/PaymentPage'
import { PLAIN_SALE_SETTINGS, plainStockRow } from './fixtures/demoWorld'

const PRODUCTS = [plainStockRow(1, 'SCAN-A', 'Palm Oil', '1800', 5000)]

let browser: TestBrowser
const backend = new Backend()
beforeAll(async () => {
  await backend.seedMarket({ settings: PLAIN_SALE_SETTINGS, rows: PRODUCTS })
  browser = await launchBrowser()
})
afterAll(() => browser?.close())

it('a composed opening balance, cash received and cash counted show and count what was composed', async () => {
  const till = await TillPage.openSeated(browser, backend, { products: PRODUCTS.length, openShift: false })
  const pay = new PaymentPage(till)
  await till.openingDialog.waitFor()
  const opening = till.openingDialog.locator('#openingBalanceInput')
  await opening.click()
  await composeText(till.page, '1500')
  expect(await opening.inputValue()).toBe('1,500')
  await till.openingDialog.getByRole('button', { name: 'Open Till' }).click()
  await till.openingDialog.waitFor({ state: 'hidden' })
  const [open] = (await pay.shifts()).filter((s) => s.isActive === 0)
  expect(open?.tendered).toMatchObject({ Open: 1500 })
  await till.syncAtRest()

  await till.scan('SCAN-A')
  const before = await pay.queuedIds()
  await pay.open()
  const cash = pay.amountField('cash')
  await cash.click()
  // Full-width digits, as an input method in full-width mode gives them: read as 123.
  await composeText(till.page, '１２３')
  expect(await cash.inputValue()).toBe('123')
  await cash.selectText()
  await composeText(till.page, '２０００')
  expect(await cash.inputValue()).toBe('2,000')
  await pay.confirm()
  expect(await pay.alertTitle()).toBe('Invoice Processed!')
  expect(await pay.alertText()).toBe('Change: 200')
  const [sale] = await pay.queuedSince(before)
  expect(sale).toMatchObject({ totalRcv: 2000, totalDue: 1800 })
  await till.page.keyboard.press('Escape')
  await pay.alert.waitFor({ state: 'detached' })

  await till.key('Alt+C')
  await pay.closingDialog.waitFor()
  await pay.closingDialog.locator('#cashClosed').click()
  await composeText(till.page, '5000')
  expect(await pay.closingDialog.locator('#cashClosed').inputValue()).toBe('5,000')
  await pay.closingDialog.locator('#posClosed').click()
  await typeByHand(till.page, '100')
  await till.settle()
  await pay.closingDialog.locator('[data-testid="send-tendered"]').click()
  expect(await pay.alertTitle()).toBe('Shift Closed!')
  expect((await pay.shifts()).find((s) => s.uniqueID === open!.uniqueID)).toMatchObject({ isActive: 1, tendered: { Open: 1500, Cash: 5000, POS: 100 } })
  await pay.alertButton('Logout')
  await till.lockScreen.waitFor()
  await till.close()
})

// Selling while a synchronisation uploads a day's queue (2,000 sales, as after an outage):
// its progress dialog holds no scan, so a scan made during the upload is in the cart, and a
// code nothing took is replaced by the next scan rather than added to.
import { afterAll, beforeAll, expect, it } from 'vitest'
import { Backend, launchBrowser, scanKeys, type TestBrowser } from './support'
import { TillPage } from './pages/TillPage'
import { PaymentPage } from './pages/PaymentPage'
import { PLAIN_SALE_SETTINGS, plainStockRow } from './fixtures/demoWorld'

const PRODUCTS = [plainStockRow(1, 'SCAN-A', 'Palm Oil', '1800', 5000), plainStockRow(2, '40011002', 'Sugar Cubes', '600', 5000)]
const QUEUED = 2000

let browser: TestBrowser
const backend = new Backend()
beforeAll(async () => {
  await backend.seedMarket({ settings: PLAIN_SALE_SETTINGS, rows: PRODUCTS })
  browser = await launchBrowser()
})
afterAll(() => browser?.close())

it('scans during the upload of a big queue go into the cart; an unknown code is replaced by the next scan', async () => {
  const till = await TillPage.openSeated(browser, backend, { products: PRODUCTS.length })
  const pay = new PaymentPage(till)
  await till.syncAtRest()
  await till.scan('SCAN-A')
  await pay.open()
  await pay.amount('cash', '2000')
  await pay.confirm()
  expect(await pay.alertTitle()).toBe('Invoice Processed!')
  await till.page.keyboard.press('Escape')
  await pay.alert.waitFor({ state: 'detached' })
  const [sale] = await pay.queue()
  // A day's sales, each under an id of its own.
  const copies = Array.from({ length: QUEUED }, (_, i) => String(26_000_000_000_000 + i))
  await pay.store('offlineInvoices', copies.map((id) => ({ key: id, value: { ...sale, uniqueID: id } })))
  await till.clearToasts()

  const uploading = () => till.page.evaluate(() => window.__tilloraProbe!.offlineSync.isSyncing)
  await till.key('Alt+S')
  await till.page.locator('#syncProgressModal.show').waitFor()
  await expect.poll(uploading).toBe(true)
  const cartDuringUpload = async () => ({ cart: await till.cartLines(), uploading: await uploading() })

  await scanKeys(till.page, '40011002')
  await expect.poll(cartDuringUpload).toEqual({ cart: [{ brand: 'Sugar Cubes', qty: 1, total: '₦600' }], uploading: true })
  await scanKeys(till.page, '99999999')
  await expect.poll(() => till.searchField.inputValue()).toBe('99999999')
  await scanKeys(till.page, '40011002')
  await expect.poll(cartDuringUpload).toEqual({ cart: [{ brand: 'Sugar Cubes', qty: 2, total: '₦1,200' }], uploading: true })
  expect(await till.searchField.inputValue()).toBe('')
  expect(await till.toasts()).toEqual([])

  await till.syncAtRest()
  await till.waitForSyncDialogGone()
  expect(await pay.queue()).toEqual([])
  await till.close()
})

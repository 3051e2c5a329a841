// A new till whose first product load fails, in Chromium: the administrator is told that no
// products could be loaded and that "Reload Products" tries again; once products are on the
// till, a failed reload says that they were kept.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { Backend, launchBrowser, type TestBrowser } from './support'
import { ShellPage } from './pages/ShellPage'
import { CLEAN_MIX, CREDENTIALS, STORES } from './fixtures/demoWorld'

const manager = CREDENTIALS.manager

/** Products in the page's own cache (the key-value database), read in the page. */
function cachedProductCount(app: ShellPage): Promise<number> {
  return app.page.evaluate(
    () =>
      new Promise<number>((resolve, reject) => {
        const open = indexedDB.open('tilloraDB')
        open.onerror = () => reject(open.error)
        open.onsuccess = () => {
          const db = open.result
          if (!db.objectStoreNames.contains('products')) return resolve(0)
          // The list is kept in parts ("products:000000", ...); an old cache holds it whole.
          const range = IDBKeyRange.bound('products', 'products:\uffff')
          const get = db.transaction('products').objectStore('products').getAll(range)
          get.onsuccess = () => resolve(get.result.reduce((n, v) => n + (Array.isArray(v) ? v.length : 0), 0))
          get.onerror = () => reject(get.error)
        }
      }),
  )
}

describe('the first product load of a new till', () => {
  let browser: TestBrowser
  const backend = new Backend()

  beforeAll(async () => {
    await backend.reset('test')
    await backend.setCatalogue({ storeID: STORES.market.id, size: 150, seed: 3, mix: CLEAN_MIX })
    browser = await launchBrowser()
  })
  afterAll(() => browser?.close())
  afterEach(() => backend.clearFaults())

  it('says that no products could be loaded and how to retry, then reloads; a later failure keeps them', async () => {
    const app = await ShellPage.open(browser)
    await app.settled()
    await app.adminLogin(manager.username!, manager.password!)
    await app.selectTill.waitFor()

    await backend.addFault({ path: 'stock/fetchAllStock', kind: 'error', status: 500, text: 'Database unavailable', always: true })
    await app.tillRow('TM-001').locator('button', { hasText: 'Register' }).click()
    await expect.poll(() => app.tillCode.innerText(), { timeout: 30_000 }).toBe('TM-001')

    const popup = app.swal()
    await expect.poll(() => popup.locator('.swal2-html-container').innerText(), { timeout: 30_000 }).toMatch(/^No products could be loaded: /)
    const text = await popup.locator('.swal2-html-container').innerText()
    expect(text).toContain('received 0 of 150 products: Database unavailable.')
    expect(text).toContain('Use "Reload Products" in the settings menu to try again.')
    expect(text).not.toContain('previous products')
    expect(await cachedProductCount(app)).toBe(0)
    await app.shot('first-product-load-failed')
    await popup.locator('.swal2-close').click()
    await popup.waitFor({ state: 'detached' })

    // The sales screen asks for the opening balance first; a shift of 0 lets the menu through.
    await app.page.locator('[data-testid="till-screen"]').waitFor()
    await app.openShiftIfAsked()

    // "Reload Products" does what the message says, once the back end answers again.
    await backend.clearFaults()
    await app.chooseMenu('Reload Products')
    await app.dialogShown('reloadModal')
    await app.page.locator('#reloadModal .btn-primary').click()
    await app.toast('Products reloaded successfully!').waitFor({ timeout: 30_000 })
    expect(await cachedProductCount(app)).toBe(150)

    // Now the till has products: a failed reload keeps them and says so.
    await backend.addFault({ path: 'stock/fetchAllStock', kind: 'error', status: 500, text: 'Database unavailable', skip: 1 })
    await app.chooseMenu('Reload Products')
    await app.dialogShown('reloadModal')
    await app.page.locator('#reloadModal .btn-primary').click()
    await app.toast(/received 100 of 150 products.*The previous products were kept\.$/).waitFor({ timeout: 30_000 })
    expect(await cachedProductCount(app)).toBe(150)
    await app.close()
  })
})

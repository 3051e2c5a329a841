// The store picker in Chromium when the back end refuses the chosen store: the reason is
// what the administrator reads, as text, and no later dialog replaces it.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { Backend, launchBrowser, type TestBrowser } from './support'
import { ShellPage } from './pages/ShellPage'
import { CREDENTIALS, STORES } from './fixtures/demoWorld'

const admin = CREDENTIALS.admin

describe('the store picker when the chosen store is refused', () => {
  let browser: TestBrowser
  const backend = new Backend()

  beforeAll(async () => {
    await backend.reset('test')
    browser = await launchBrowser()
  })
  afterAll(() => browser?.close())
  afterEach(() => backend.clearFaults())

  async function pickRefusedStore(app: ShellPage, text: string): Promise<void> {
    await backend.addFault({ path: 'external/login', kind: 'error', status: 403, text, match: { selectedStore: STORES.wholesale.id } })
    await app.adminLogin(admin.username!, admin.password!)
    await app.page.locator('.swal2-popup .store-card').first().waitFor()
    await app.pickStore(STORES.wholesale.name)
  }

  it.each([
    ['a plain reason', 'Store access suspended'],
    ['a reason holding markup', '<img src=x onerror="window.__hit=1"><b>Suspended</b> until paid'],
  ])('shows the back end\'s reason (%s) and keeps it on screen', async (_name, text) => {
    const app = await ShellPage.open(browser)
    await app.settled()
    await pickRefusedStore(app, text)

    const popup = app.swal()
    await expect.poll(() => popup.locator('.swal2-title').innerText()).toBe('Error')
    expect(await popup.locator('.swal2-html-container').innerText()).toBe(text)
    // Nothing replaces the reason afterwards: the login shows it last, once its waiting
    // dialog has closed.
    expect(await popup.locator('.swal2-title').innerText()).toBe('Error')
    expect(await popup.locator('.swal2-html-container').innerText()).toBe(text)
    expect(await popup.locator('.swal2-html-container img, .swal2-html-container b').count()).toBe(0)
    expect(await app.page.evaluate(() => (window as unknown as { __hit?: number }).__hit)).toBeUndefined()
    await app.shot(`store-picker-refused-${_name.replace(/\s+/g, '-')}`)

    // Still on Login, with no line under the form; the dialog closes with its button.
    await popup.locator('.swal2-close').click()
    await popup.waitFor({ state: 'detached' })
    expect(await app.screen()).toBe('Login')
    expect(await app.page.locator('.login-error').count()).toBe(0)
    const logins = await backend.requests({ endpoint: 'external/login' })
    expect(logins.slice(-2).map((r) => [r.body.selectedStore, r.status])).toEqual([[undefined, 200], [STORES.wholesale.id, 403]])
    await app.close()
  })

  it('still logs in to a store the back end lets in', async () => {
    const app = await ShellPage.open(browser)
    await app.settled()
    await backend.addFault({ path: 'external/login', kind: 'error', status: 403, text: 'Store access suspended', match: { selectedStore: STORES.wholesale.id } })
    await app.adminLogin(admin.username!, admin.password!)
    await app.page.locator('.swal2-popup .store-card').first().waitFor()
    await app.pickStore(STORES.market.name)
    await app.selectTill.waitFor()
    await expect.poll(() => app.swal().innerText()).toContain('Login successful!')
    await app.close()
  })
})

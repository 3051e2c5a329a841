// The user's road through the first screens, in real Chromium against the sample back
// end: a fresh device logs in, registers a till, locks, unlocks offline, and uses the
// settings menu and its maintenance dialogs.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest'
import { Backend, launchBrowser, typeByHand, type TestBrowser } from './support'
import { ShellPage } from './pages/ShellPage'
import { PaymentPage } from './pages/PaymentPage'
import { TillPage } from './pages/TillPage'
import { CLEAN_MIX, CREDENTIALS, STORES } from './fixtures/demoWorld'

const admin = CREDENTIALS.admin
const cashier = CREDENTIALS.cashier

const ADMIN_MENU = ['-', 'Printer Settings', '-', 'Reload Products', '-', 'Update App (v0.0.0)', '-', 'Reset App', '-', 'Logout']
const CASHIER_MENU = ['-', 'Reload Products', '-', 'Update App (v0.0.0)', '-', 'Logout']

interface TillRow {
  id: number
  code: string
  assigned: number | string
}

async function tillsOfBackend(backend: Backend): Promise<TillRow[]> {
  const state = await backend.state<{ tills: TillRow[] }>()
  return state.tills
}

/** The last request seen by the back end so far (the start of a later look at the log). */
async function lastSeq(backend: Backend): Promise<number> {
  const all = await backend.requests()
  return all.length ? all[all.length - 1]!.seq : 0
}

/** Waits until the full product load that a registration starts has fetched its last page. */
async function productsLoaded(backend: Backend, since: number, total = 250): Promise<void> {
  const lastOffset = String(Math.floor((total - 1) / 100) * 100)
  await expect
    .poll(async () => (await backend.requests({ endpoint: 'stock/fetchAllStock', since })).some((r) => r.query.offset === lastOffset && r.status === 200), { timeout: 30_000 })
    .toBe(true)
}

/** Waits until the lock screen's own synchronisation has closed its dialog. */
async function syncDialogGone(app: ShellPage): Promise<void> {
  await app.page.waitForFunction(
    () =>
      !document.getElementById('app')?.hasAttribute('inert') &&
      !document.querySelector('#syncProgressModal.show') &&
      getComputedStyle(document.getElementById('syncProgressModal') ?? document.body).display !== 'block' &&
      document.querySelector('.modal-backdrop') === null,
    undefined,
    { timeout: 30_000 },
  )
}

describe('the app shell and its first screens', () => {
  let browser: TestBrowser
  const backend = new Backend()

  // Every test starts from a fresh back end and a fresh device (profile) of its own.
  beforeEach(async () => {
    await backend.reset('test')
    await backend.setCatalogue({ storeID: STORES.market.id, size: 250, seed: 7, mix: CLEAN_MIX })
    browser = await launchBrowser()
  })
  afterEach(() => browser?.close())

  /** A new page of the device just registered as `tillCode` by the store administrator, its products loaded. */
  async function registerDevice(tillCode = 'TM-001'): Promise<ShellPage> {
    const app = await ShellPage.open(browser)
    await app.settled()
    await app.adminLogin(CREDENTIALS.manager.username!, CREDENTIALS.manager.password!)
    await app.selectTill.waitFor()
    const beforeRegister = await lastSeq(backend)
    await app.tillRow(tillCode).locator('button', { hasText: 'Register' }).click()
    await expect.poll(() => app.tillCode.innerText()).toBe(tillCode)
    await productsLoaded(backend, beforeRegister)
    return app
  }

  /** The device registered as TM-001, its products loaded; no page left open. */
  async function registeredDevice(): Promise<void> {
    await (await registerDevice()).close()
  }

  it('takes a fresh device from Login through registration to the lock screen, and unlocks it offline with the keypad', async () => {
    const app = await ShellPage.open(browser)
    await app.settled()
    expect(await app.screen()).toBe('Login')
    await expect.poll(() => app.badge.innerText()).toContain('Online')
    await app.shot('login')

    // A login that the back end refuses shows its answer in a dialog and no line under the form.
    await app.adminLogin(admin.username!, 'wrong-password')
    await expect.poll(() => app.swal().innerText()).toContain('Invalid username or password')
    expect(await app.page.locator('.login-error').count()).toBe(0)
    await app.page.locator('.swal2-popup .swal2-close').click()
    await app.swal().waitFor({ state: 'detached' })

    // The administrator of two stores picks one, then sees its tills.
    await app.adminLogin(admin.username!, admin.password!)
    await app.page.locator('.swal2-popup .store-card').first().waitFor()
    await app.pickStore(STORES.market.name)
    await app.loginSucceeded()
    await app.selectTill.waitFor()
    await expect.poll(() => app.page.locator('.till-item').count()).toBe(3)
    expect(await app.page.locator('.profile-name').innerText()).toBe('Mrs. Ada Obi')
    expect(await app.tillRow('TM-003').innerText()).toMatch(/ASSIGNED[\s\S]*Active/i)
    expect(await app.tillRow('TM-003').locator('button').count()).toBe(0)
    expect(await app.tillRow('TM-001').locator('button', { hasText: 'Register' }).count()).toBe(1)
    await app.shot('select-till')

    const beforeRegister = await lastSeq(backend)
    await app.tillRow('TM-001').locator('button', { hasText: 'Register' }).click()
    await expect.poll(() => app.tillCode.innerText(), { timeout: 30_000 }).toBe('TM-001')
    await expect.poll(() => app.screen()).toBe('Till')
    expect(await app.storeName.innerText()).toBe(STORES.market.name)
    expect((await tillsOfBackend(backend)).find((t) => t.code === 'TM-001')?.assigned).toBe(1)
    await productsLoaded(backend, beforeRegister)

    // An administrator's menu, with its separators.
    expect(await app.menuLayout()).toEqual(ADMIN_MENU)
    await app.shot('menu-admin')
    // Choosing an entry closes the menu.
    await app.chooseMenu('Reload Products')
    await app.modal('reloadModal').waitFor({ state: 'visible' })
    expect(await app.menuButton.getAttribute('aria-expanded')).toBe('false')
    // The panel fades out: gone once its leave transition has run.
    await app.page.locator('.dropdown-panel').waitFor({ state: 'detached' })
    await app.page.locator('#reloadModal .btn-secondary', { hasText: 'Cancel' }).click()
    await app.modal('reloadModal').waitFor({ state: 'hidden' })

    // Logout: the lock screen with the store's cashiers and sales representatives.
    await app.chooseMenu('Logout')
    await app.lockScreen.waitFor()
    await syncDialogGone(app)
    await expect.poll(() => app.page.locator('.user-card .user-name').allInnerTexts()).toEqual(['Grace Eze', 'Musa Idris'])
    await app.page.fill('.search-input', 'GRACE')
    await expect.poll(() => app.page.locator('.user-card').count()).toBe(1)
    await app.page.fill('.search-input', 'idr')
    await expect.poll(() => app.page.locator('.user-card .user-name').allInnerTexts()).toEqual(['Musa Idris'])
    await app.page.fill('.search-input', '')
    await app.shot('lock-screen')

    // The network goes away: the badge and the sync icon follow at once.
    await browser.context.setOffline(true)
    await app.toast('Connection lost').waitFor()
    await expect.poll(() => app.badge.innerText()).toContain('Offline')
    expect(await app.page.locator('.users-title-row .material-icons').innerText()).toBe('sync_disabled')

    // A wrong password keeps the dialog open with what was typed.
    await app.unlockWithKeypad('Grace Eze', '99')
    expect(await app.page.locator('.unlock-btn').isDisabled()).toBe(false)
    await app.submitUnlock()
    await app.toast('Invalid password').waitFor()
    expect(await app.page.locator('.password-input').inputValue()).toBe('99')
    await app.page.locator('.key', { hasText: 'Clear' }).click()
    expect(await app.page.locator('.unlock-btn').isDisabled()).toBe(true)

    for (const d of cashier.password!) await app.page.locator('.keypad .key', { hasText: new RegExp(`^${d}$`) }).click()
    await app.page.locator('.keypad .key[aria-label="Backspace"]').click()
    await app.page.locator('.keypad .key', { hasText: /^4$/ }).click()
    expect(await app.page.locator('.password-input').inputValue()).toBe(cashier.password!)
    await app.shot('unlock-keypad')
    await app.submitUnlock()
    await expect.poll(() => app.screen()).toBe('Till')
    expect(await app.host.callsOf('bcrypt_compare')).not.toHaveLength(0)

    // A cashier's menu: no printer settings, no reset.
    expect(await app.menuLayout()).toEqual(CASHIER_MENU)
    await app.shot('menu-cashier')
    await app.chooseMenu('Logout')
    await app.lockScreen.waitFor()

    // The sales representative unlocks offline too, typing the password and pressing Enter.
    await app.userCard('Musa Idris').click()
    await app.page.fill('.password-input', CREDENTIALS.salesRep.password!)
    await app.page.press('.password-input', 'Enter')
    await expect.poll(() => app.screen()).toBe('Till')
    expect(await app.menuLayout()).toEqual(CASHIER_MENU)
    await app.chooseMenu('Logout')
    await app.lockScreen.waitFor()

    await browser.context.setOffline(false)
    await app.toast('Back online').waitFor()
    expect(browser.pageErrors.filter((e) => e.startsWith('pageerror'))).toEqual([])
    await app.close()
  })

  it('right after the registration the settings menu works by pointer over "Enter Opening Balance": no shift is opened, the keys stay in its entry', async () => {
    const app = await registerDevice()
    await app.openingDialog.waitFor()
    const entry = app.openingDialog.locator('#openingBalanceInput')
    const entryFocused = () => entry.evaluate((el) => el === document.activeElement)
    await expect.poll(entryFocused).toBe(true)
    await typeByHand(app.page, '25')
    await app.settle()

    // The gear and the menu's entries take the pointer (nothing covers them); what is typed
    // meanwhile still lands in the entry, and no shortcut acts behind the dialog.
    await app.menuButton.click()
    await app.page.locator('[data-testid="settings-menu"]').waitFor()
    expect((await app.menuItems.allInnerTexts()).map((t) => t.replace(/^\S+\s*/, '').trim())).toEqual(
      ADMIN_MENU.filter((entry) => entry !== '-'),
    )
    await typeByHand(app.page, '00')
    await app.settle()
    await app.page.keyboard.press('Alt+S')
    expect(await entry.inputValue()).toBe('2,500')
    expect(await entryFocused()).toBe(true)
    expect(await app.modal('syncProgressModal').isVisible()).toBe(false)

    // "Printer Settings" has the keyboard while it shows, and gives it back to the entry.
    await app.menuItems.filter({ hasText: 'Printer Settings' }).click()
    await app.dialogShown('printSettingsModal')
    expect(await app.page.evaluate(() => document.activeElement?.closest('#printSettingsModal') !== null)).toBe(true)
    await typeByHand(app.page, '9')
    await app.settle()
    expect(await entry.inputValue()).toBe('2,500')
    await app.page.keyboard.press('Escape')
    await app.modal('printSettingsModal').waitFor({ state: 'hidden' })
    await expect.poll(entryFocused).toBe(true)
    await typeByHand(app.page, '0')
    await app.settle()
    expect(await entry.inputValue()).toBe('25,000')

    // Tab and Shift+Tab never leave the dialog for the top bar.
    for (const key of ['Shift+Tab', 'Tab', 'Tab', 'Tab', 'Tab']) {
      await app.page.keyboard.press(key)
      expect(await app.page.evaluate(() => document.activeElement?.closest('#topnav, .till-row') ?? null), key).toBeNull()
    }

    // Nothing of this opened a shift, on the device or at the back end.
    expect(await new PaymentPage(new TillPage(app.page)).shifts()).toEqual([])
    expect((await backend.state<{ shifts: unknown[] }>()).shifts).toEqual([])
    expect(await backend.requests({ endpoint: 'till/syncOfflineBalance' })).toEqual([])
    expect(await app.openingDialog.isVisible()).toBe(true)
    await app.close()
  })

  it('starts a registered device on the lock screen after a restart, and the sync dialog there stays reachable', async () => {
    await registeredDevice()
    const app = await ShellPage.open(browser)
    await app.settled()
    await expect.poll(() => app.screen()).toBe('Users')
    await syncDialogGone(app)

    await app.restart()
    await app.settled()
    await expect.poll(() => app.screen()).toBe('Users')
    await syncDialogGone(app)

    // "Sync now" with a slow back end: the dialog is outside the inert page.
    await backend.addFault({ path: 'productCategory/load', kind: 'delay', ms: 1500 })
    await app.page.locator('[data-testid="sync-now"]').click()
    await app.modal('syncProgressModal').waitFor({ state: 'visible' })
    const reachable = await app.page.evaluate(() => {
      const dialog = document.getElementById('syncProgressModal')!
      return { inert: document.getElementById('app')!.hasAttribute('inert'), dialogInert: dialog.closest('[inert]') !== null }
    })
    expect(reachable).toEqual({ inert: true, dialogInert: false })
    await app.dialogShown('syncProgressModal')
    await app.shot('sync-progress')
    await syncDialogGone(app)
    await backend.clearFaults()
    await app.close()
  })

  it('prints each copy of a host print event through its own hidden frame, traced to the host', async () => {
    const app = await ShellPage.open(browser)
    await app.settled()
    await expect.poll(() => app.host.listenerCount('print-receipt-silent')).toBe(1)
    await app.host.emit('print-receipt-silent', { htmlContent: '<p>Receipt</p>', copies: 2 })
    await expect.poll(() => app.page.locator('iframe').count()).toBe(1)
    await expect
      .poll(async () => (await app.host.printLog()).at(-1), { timeout: 15_000 })
      .toBe('[Print Service] Job Complete. 2 copy/copies printed.')
    const log = await app.host.printLog()
    expect(log.filter((l) => l.includes('Sent to print spooler silently'))).toHaveLength(2)
    expect(log.filter((l) => l.includes('ERROR'))).toEqual([])
    expect(await app.page.locator('iframe').count()).toBe(0)
    await app.close()
  })

  it('reloads 250 products with progress 40 %, 80 %, 100 %, and says so only when it worked', async () => {
    await registeredDevice()
    const app = await ShellPage.open(browser)
    await app.settled()
    await syncDialogGone(app)
    await app.unlockWithKeypad('Grace Eze', cashier.password!)
    await app.submitUnlock()
    await expect.poll(() => app.screen()).toBe('Till')

    await app.page.evaluate(() => {
      const w = window as unknown as { seen: string[]; statuses: string[]; reloadsBefore: number }
      w.seen = []
      w.statuses = []
      w.reloadsBefore = window.__tilloraProbe!.tillProducts.productsReloaded
      new MutationObserver(() => {
        const bar = document.querySelector('#reloadModal .progress-bar')
        const text = bar?.textContent?.trim()
        if (text && w.seen[w.seen.length - 1] !== text) w.seen.push(text)
        const status = document.querySelector('#reloadModal .reload-status')?.textContent?.trim()
        if (status && w.statuses[w.statuses.length - 1] !== status) w.statuses.push(status)
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
    })
    const read = () => app.page.evaluate(() => {
      const w = window as unknown as { seen: string[]; statuses: string[]; reloadsBefore: number }
      return { seen: w.seen, statuses: w.statuses, reloaded: window.__tilloraProbe!.tillProducts.productsReloaded - w.reloadsBefore }
    })

    await backend.addFault({ path: 'stock/fetchAllStock', kind: 'delay', ms: 1200, skip: 1 })
    await app.chooseMenu('Reload Products')
    await app.dialogShown('reloadModal')
    expect(await app.page.locator('#reloadModal .last-reload').innerText()).toMatch(/^Products last reloaded: /)
    await app.page.locator('#reloadModal .btn-primary').click()
    await app.page.locator('#reloadModal .progress-bar', { hasText: '40%' }).waitFor()
    await app.animationsDone('#reloadModal') // the bar's own width animation
    await app.shot('reload-products')
    await app.toast('Products reloaded successfully!').waitFor({ timeout: 30_000 })
    await app.modal('reloadModal').waitFor({ state: 'hidden' })

    const run = await read()
    expect(run.seen.filter((t) => t !== '0%')).toEqual(['40%', '80%', '100%'])
    expect(run.statuses).toEqual([
      'Fetching products from server...',
      'Loading products 100 of 250...',
      'Loading products 200 of 250...',
      'Loading products 250 of 250...',
    ])
    expect(run.reloaded).toBe(1)

    // Offline: the failure is shown, nothing is claimed, no event.
    await browser.context.setOffline(true)
    await app.toast('Connection lost').waitFor()
    await app.chooseMenu('Reload Products')
    await app.dialogShown('reloadModal')
    await app.page.locator('#reloadModal .btn-primary').click()
    await app.toast('Failed to reload products: No internet, operation requires Internet!').waitFor()
    expect(await app.modal('reloadModal').isVisible()).toBe(true)
    await browser.context.setOffline(false)
    await app.toast('Back online').waitFor()

    // A page the back end fails: the same, and the dialog stays open.
    await backend.addFault({ path: 'stock/fetchAllStock', kind: 'error', status: 500, text: 'Database unavailable', skip: 1 })
    await app.page.locator('#reloadModal .btn-primary').click()
    await app.toast(/^Failed to reload products: Products could not be reloaded: received 100 of 250/).waitFor({ timeout: 30_000 })
    expect(await app.modal('reloadModal').isVisible()).toBe(true)
    expect((await read()).reloaded).toBe(1)
    expect(await app.page.locator('.ajs-message', { hasText: 'Products reloaded successfully!' }).count()).toBeLessThanOrEqual(1)
    await backend.clearFaults()
    await app.page.locator('#reloadModal .btn-secondary').click()
    await app.close()
  })

  it('shows the installed version, and offers an update at an online start in its dialog, notes as text', async () => {
    const offer = { version: '2.1.0', date: '2025-01-01', body: 'Faster <b>sync</b>\nFewer steps' }

    // Online start of a registered device: the silent check finds the offer and opens its
    // dialog; notes are text.
    await registeredDevice()
    const online = await ShellPage.open(browser)
    await online.host.setShellAnswer({ value: { code: 0, stdout: '2.0.1\r\n', stderr: '' } })
    await online.host.setUpdater({ check: { value: { shouldUpdate: true, manifest: offer } } })
    await online.restart()
    await online.modal('updateModal').waitFor({ state: 'visible' })
    expect(await online.page.locator('#updateModal .modal-body').innerText()).toContain('Version 2.1.0 is available!')
    expect(await online.page.locator('#updateModal .update-notes-text').innerText()).toBe('Faster <b>sync</b>\nFewer steps')
    expect(await online.page.locator('#updateModal .update-notes b').count()).toBe(0)
    await online.dialogShown('updateModal')
    await online.shot('update-offer')
    const [run] = await online.host.callsOf('shell.run')
    expect(run?.args).toMatchObject({ program: 'powershell', args: ['-Command', expect.stringContaining("if ($displayName -eq 'Tillora') {")] })
    await online.page.locator('#updateModal .btn-secondary', { hasText: 'Later' }).click()
    await online.modal('updateModal').waitFor({ state: 'hidden' })
    await online.settled()
    // The lock screen shown for a moment during the start-up leaves no dialog or backdrop
    // behind (the sales screen keeps a progress dialog of its own, closed).
    await expect
      .poll(() => online.page.evaluate(() => [document.querySelectorAll('#syncProgressModal.show, #syncProgressModal[style*="display: block"]').length, document.querySelectorAll('.modal-backdrop').length, document.body.classList.contains('modal-open')]))
      .toEqual([0, 0, false])
    expect(await online.menuLabels()).toContain('Update App (v2.0.1)')
    await online.close()
  })

  describe('with a clock the test moves', () => {
    // Its own profile: the clock is the whole profile's. Every page of it is offered 2.1.0.
    const offer = { version: '2.1.0', date: '2025-01-01', body: '' }
    let timed: TestBrowser
    beforeAll(async () => {
      timed = await launchBrowser({ answers: { 'service:updater.check': { value: { shouldUpdate: true, manifest: offer } } } })
      await timed.context.clock.install()
    })
    afterAll(() => timed?.close())

    async function start(offline: boolean): Promise<ShellPage> {
      const page = await timed.context.newPage()
      if (offline) {
        await page.addInitScript(() => {
          Object.defineProperty(Navigator.prototype, 'onLine', { configurable: true, get: () => false })
        })
      }
      const app = new ShellPage(page)
      await page.goto(new URL('/', inject('appUrl')).toString(), { waitUntil: 'load' })
      await app.settled()
      return app
    }

    it('checks nothing after an offline start, not even 4 hours later online; the menu still checks', async () => {
      const app = await start(true)
      await expect.poll(() => app.badge.innerText()).toContain('Online') // the host's probe answers
      await app.page.clock.fastForward(4 * 3_600_000 + 60_000)
      // A check that this started late still shows in the count after the menu's own below.
      expect(await app.host.callsOf('updater.check')).toEqual([])
      expect(await app.modal('updateModal').isVisible()).toBe(false)

      // The menu's own check: a confirmation whose "Later" closes it.
      await app.chooseMenu(/Update App/)
      const confirm = app.page.locator('.ajs-dialog', { hasText: 'Version 2.1.0 is available. Would you like to install it now?' })
      await confirm.waitFor()
      expect(await confirm.locator('.ajs-header').innerText()).toBe('Update Available')
      expect(await confirm.locator('.ajs-ok').innerText()).toBe('Update Now')
      await app.animationsDone('.ajs-dialog') // the dialog's fade-in
      await app.shot('update-confirm')
      await confirm.locator('.ajs-cancel', { hasText: 'Later' }).click()
      expect(await app.host.callsOf('updater.check')).toHaveLength(1)
      expect(await app.host.callsOf('updater.install')).toEqual([])
      await app.close()
    })

    it('checks again every 4 hours after an online start', async () => {
      const app = await start(false)
      await expect.poll(async () => (await app.host.callsOf('updater.check')).length).toBe(1)
      await app.modal('updateModal').waitFor({ state: 'visible' })
      await app.page.locator('#updateModal .btn-secondary', { hasText: 'Later' }).click()
      await app.page.clock.fastForward(4 * 3_600_000)
      await expect.poll(async () => (await app.host.callsOf('updater.check')).length).toBe(2)
      await app.close()
    })
  })

  it('keeps "Reset Application" disabled until the box is ticked, then resets and relaunches once', async () => {
    // Only an administrator who has just registered the device reaches "Reset App".
    const app = await registerDevice('TM-002')
    await resetFlow(app, browser, 'TM-002')
  })
})

/** The administrator's reset of a registered device, from the menu to the relaunch. */
async function resetFlow(app: ShellPage, device: TestBrowser, tillCode: string): Promise<void> {
  const backend = new Backend()

  // Offline, the menu refuses at once.
  await device.context.setOffline(true)
  await app.toast('Connection lost').waitFor()
  await app.chooseMenu('Reset App')
  await app.toast('You need internet connection to reset the app!').waitFor()
  expect(await app.modal('resetModal').isVisible()).toBe(false)
  await device.context.setOffline(false)
  await app.toast('Back online').waitFor()

  await app.chooseMenu('Reset App')
  await app.modal('resetModal').waitFor({ state: 'visible' })
  const button = app.page.locator('#resetModal .btn-danger')
  expect(await button.innerText()).toBe('Reset Application')
  expect(await button.isDisabled()).toBe(true)
  await app.dialogShown('resetModal')
  await app.shot('reset-app')
  await app.page.check('#confirmReset')
  expect(await button.isDisabled()).toBe(false)

  const reloaded = app.page.waitForEvent('load')
  await button.click()
  await reloaded
  await app.settled()
  expect(await app.host.relaunches()).toBe(1)
  await expect.poll(() => app.screen()).toBe('Login')
  expect((await tillsOfBackend(backend)).find((t) => t.code === tillCode)?.assigned).toBe(0)
  // The restarted page has settled on Login: its start-up asked for no second restart.
  expect(await app.host.relaunches()).toBe(1)
}

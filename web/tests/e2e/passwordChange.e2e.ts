// A cashier changes the password on the sales screen while the users refresh that follows
// fails; offline afterwards, the lock screen takes the new password and refuses the old.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { Backend, launchBrowser, type TestBrowser } from './support'
import { ShellPage } from './pages/ShellPage'
import { CLEAN_MIX, CREDENTIALS, STORES } from './fixtures/demoWorld'

const manager = CREDENTIALS.manager
const cashier = CREDENTIALS.cashier
const NEW_PASSWORD = '246810'

/** Opens a shift of 0 once the sales screen shows and asks for the opening balance. */
async function openShiftIfAsked(app: ShellPage): Promise<void> {
  await app.page.locator('[data-testid="till-screen"]').waitFor()
  await app.openShiftIfAsked()
}

async function unlock(app: ShellPage, name: string, password: string): Promise<void> {
  await app.userCard(name).click()
  await app.page.locator('.password-box').waitFor()
  await app.page.fill('.password-input', password)
  await app.submitUnlock()
}

describe('a password change whose users refresh fails', () => {
  let browser: TestBrowser
  const backend = new Backend()

  beforeAll(async () => {
    await backend.reset('test')
    await backend.setCatalogue({ storeID: STORES.market.id, size: 20, seed: 5, mix: CLEAN_MIX })
    browser = await launchBrowser()
  })
  afterAll(() => browser?.close())
  afterEach(async () => {
    await browser?.context.setOffline(false)
    await backend.clearFaults()
  })

  it('unlocks offline with the new password and not with the old', async () => {
    const app = await ShellPage.open(browser)
    await app.settled()
    await app.adminLogin(manager.username!, manager.password!)
    await app.selectTill.waitFor()
    await app.tillRow('TM-001').locator('button', { hasText: 'Register' }).click()
    await expect.poll(() => app.tillCode.innerText(), { timeout: 30_000 }).toBe('TM-001')
    await app.page.locator('#openingBalanceModal').getByRole('button', { name: 'Logout' }).click()
    await app.lockScreen.waitFor()
    await app.page.waitForFunction(() => document.querySelector('.modal-backdrop') === null && !document.getElementById('app')?.hasAttribute('inert'), undefined, { timeout: 30_000 })

    await unlock(app, 'Grace Eze', cashier.password!)
    await openShiftIfAsked(app)

    // The change goes through; every users refresh after it fails.
    await backend.addFault({ path: 'external/load-users', kind: 'error', status: 500, text: 'Users service down', always: true })
    await app.page.keyboard.press('Alt+u')
    const dialog = app.page.locator('#passwordModal')
    await dialog.locator('input[name="current_password"]').waitFor({ state: 'visible' })
    await dialog.locator('input[name="current_password"]').fill(cashier.password!)
    await dialog.locator('input[name="new_password"]').fill(NEW_PASSWORD)
    await dialog.locator('input[name="confirm_password"]').fill(NEW_PASSWORD)
    await dialog.locator('.password-update').click()
    await app.toast('Password updated successfully').waitFor({ timeout: 30_000 })
    const refreshes = await backend.requests({ endpoint: 'external/load-users' })
    expect(refreshes.at(-1)?.status).toBe(500)
    expect((await app.host.callsOf('bcrypt_hash')).map((c) => c.args.password)).toEqual([NEW_PASSWORD])
    await app.closeAlert(app.page.locator('.swal2-popup', { hasText: 'Password Updated Successfully' }))

    // Offline, on the lock screen.
    await browser.context.setOffline(true)
    await app.toast('Connection lost').waitFor()
    await app.chooseMenu('Logout')
    await app.lockScreen.waitFor()

    await unlock(app, 'Grace Eze', cashier.password!)
    await app.toast('Invalid password').waitFor()
    await app.page.locator('.password-input').fill(NEW_PASSWORD)
    await app.submitUnlock()
    await expect.poll(() => app.tillCode.isVisible()).toBe(true)
    await expect.poll(() => app.lockScreen.isVisible()).toBe(false)
    await app.close()
  })
})

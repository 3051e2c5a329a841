// The app shell and its first screens, as a user drives them: the top bar and settings
// menu, Login, SelectTill, the lock screen and the maintenance dialogs.
import type { Locator } from 'playwright-core'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { inject } from 'vitest'
import { AppPage } from './AppPage'
import type { TestBrowser } from '../support/browser'

export type ScreenName = 'Login' | 'SelectTill' | 'Users' | 'Till'

export class ShellPage extends AppPage {
  static async open(browser: TestBrowser, path = '/'): Promise<ShellPage> {
    const app = await AppPage.open(browser, path)
    return new ShellPage(app.page)
  }

  // ---- what is on the page ------------------------------------------------------
  get loginBox(): Locator { return this.page.locator('.login-box') }
  get selectTill(): Locator { return this.page.locator('.select-till-page') }
  get lockScreen(): Locator { return this.page.locator('.users-page') }
  get overlay(): Locator { return this.page.locator('.loader-overlay') }
  get menuButton(): Locator { return this.page.locator('#topnav .dropdown-trigger') }
  get menuItems(): Locator { return this.page.locator('[data-testid="settings-menu"] .menu-item') }
  get tillCode(): Locator { return this.page.locator('#topnav .till-code') }
  get storeName(): Locator { return this.page.locator('#topnav .store-name') }
  get badge(): Locator { return this.page.locator('[data-testid="network-status"]') }
  toast(text: string | RegExp): Locator { return this.page.locator('.ajs-message', { hasText: text }) }
  swal(): Locator { return this.page.locator('.swal2-popup') }
  modal(id: string): Locator { return this.page.locator(`#${id}`) }

  /** Waits until a Bootstrap dialog is open and its fade-in has ended. */
  async dialogShown(id: string): Promise<void> {
    await this.page.locator(`#${id}.show`).waitFor()
    await this.page.waitForFunction((i) => {
      const dialog = document.querySelector(`#${i} .modal-dialog`)
      return dialog !== null && getComputedStyle(dialog).transform === 'none' && getComputedStyle(document.getElementById(i)!).opacity === '1'
    }, id)
  }

  /**
   * On the sales screen of a user without an open shift, the opening-balance dialog
   * covers the page: a user opens the shift first (0 as the opening balance).
   */
  async openShiftIfAsked(): Promise<boolean> {
    const dialog = this.page.locator('#openingBalanceModal')
    if (!(await dialog.isVisible())) return false
    await dialog.locator('input').first().fill('0')
    await dialog.getByRole('button', { name: 'Open Till' }).click()
    await dialog.waitFor({ state: 'hidden' })
    return true
  }

  /** Which of the four screens is shown now (null while none is). */
  async screen(): Promise<ScreenName | null> {
    if (await this.loginBox.isVisible()) return 'Login'
    if (await this.selectTill.isVisible()) return 'SelectTill'
    if (await this.lockScreen.isVisible()) return 'Users'
    if (await this.page.locator('[data-testid="till-screen"]').isVisible()) return 'Till'
    if ((await this.page.locator('.screen-area').count()) === 1 && (await this.page.locator('.screen-area > *').count()) === 0) return 'Till'
    return null
  }

  /** Waits until the start-up's busy overlay is gone. */
  async settled(): Promise<void> {
    await this.page.waitForFunction(() => document.querySelector('.loader-overlay') === null && document.querySelector('.app-shell') !== null)
  }

  // ---- actions ------------------------------------------------------------------
  async adminLogin(username: string, password: string): Promise<void> {
    await this.page.fill('#username', username)
    await this.page.fill('#password', password)
    await this.page.click('button.login-submit')
  }

  /** Chooses a store in the store picker that an account of several stores gets. */
  async pickStore(name: string): Promise<void> {
    await this.page.locator('.swal2-popup .store-card', { hasText: name }).click()
    await this.page.locator('.swal2-popup .swal2-confirm').click()
  }

  /** Closes a SweetAlert2 dialog if one is open (e.g. the store picker's "Success"). */
  async dismissSwal(): Promise<void> {
    const popup = this.swal()
    if (await popup.isVisible()) {
      const button = popup.locator('.swal2-confirm, .swal2-close').first()
      if (await button.isVisible()) await button.click()
      await popup.waitFor({ state: 'detached' }).catch(() => {})
    }
  }

  tillRow(code: string): Locator {
    return this.page.locator('.till-item', { hasText: code })
  }

  async openMenu(): Promise<void> {
    await this.openShiftIfAsked()
    if ((await this.menuButton.getAttribute('aria-expanded')) !== 'true') await this.menuButton.click()
    await this.page.locator('#topnav .dropdown-trigger[aria-expanded="true"]').waitFor()
    await this.page.locator('.dropdown-panel:not(.dropdown-fade-leave-active):not(.dropdown-fade-enter-active)').waitFor()
  }

  /** The labels of the settings menu's entries, top to bottom. */
  async menuLabels(): Promise<string[]> {
    await this.openMenu()
    return (await this.menuItems.allInnerTexts()).map((t) => t.replace(/^\S+\s*/, '').trim())
  }

  /** Entries and separators in order: "-" stands for a separator line. */
  async menuLayout(): Promise<string[]> {
    await this.openMenu()
    return this.page.$$eval('[data-testid="settings-menu"] > *', (nodes) =>
      nodes.map((n) => (n.tagName === 'HR' ? '-' : (n.querySelector('span:not(.material-icons)')?.textContent ?? '').trim())),
    )
  }

  async chooseMenu(label: string | RegExp): Promise<void> {
    await this.openMenu()
    await this.menuItems.filter({ hasText: label }).click()
  }

  /** Closes the menu with a click outside it. */
  async closeMenu(): Promise<void> {
    await this.page.mouse.click(600, 780)
    await this.page.locator('#topnav .dropdown-trigger[aria-expanded="false"]').waitFor()
  }

  userCard(name: string): Locator {
    return this.page.locator('.user-card', { hasText: name })
  }

  /** Unlocks the lock screen as a user by tapping the keypad. */
  async unlockWithKeypad(name: string, digits: string): Promise<void> {
    await this.userCard(name).click()
    await this.page.locator('.password-box').waitFor()
    await this.page.getByRole('button', { name: 'Keypad' }).click()
    for (const d of digits) await this.page.locator('.keypad .key', { hasText: new RegExp(`^${d}$`) }).click()
  }

  async submitUnlock(): Promise<void> {
    await this.page.locator('.unlock-btn').click()
  }

  /** A screenshot at the window size into test-results/screens/ (never committed). */
  async shot(name: string): Promise<string> {
    const dir = resolve(inject('resultsDir'), '..', 'screens')
    mkdirSync(dir, { recursive: true })
    const file = join(dir, `${name}.png`)
    await this.page.screenshot({ path: file, fullPage: false })
    return file
  }
}

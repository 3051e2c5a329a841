// The page object every screen's page object builds on: the built app in one tab, with
// its host stand-in.
import type { Locator, Page } from 'playwright-core'
import { expect } from 'vitest'
import { openApp, type TestBrowser } from '../support/browser'
import { StandIn } from '../support/standIn'
import { screenshot } from '../support/screenshot'

export class AppPage {
  readonly host: StandIn

  constructor(readonly page: Page) {
    this.host = new StandIn(page)
  }

  static async open(browser: TestBrowser, path = '/'): Promise<AppPage> {
    return new AppPage(await openApp(browser, path))
  }

  /** The element the application mounts on. */
  get root(): Locator {
    return this.page.locator('#app')
  }

  title(): Promise<string> {
    return this.page.title()
  }

  /** Reloads the tab, as a restart of the program does (IndexedDB and the fake disk stay). */
  async restart(): Promise<void> {
    await this.page.reload({ waitUntil: 'load' })
  }

  /**
   * Waits until the page has handled what the test did last: two animation frames (the
   * input's handlers and Vue's update have run, the result is painted), then a task.
   */
  async settle(): Promise<void> {
    // Characters a field holds back while it tells a scan from typing are typed first.
    await this.page.waitForFunction(() => document.querySelector('[data-keys-held]') === null)
    await this.page.evaluate(
      () => new Promise<void>((ok) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(ok, 0)))),
    )
  }

  /** Waits until no CSS transition or animation runs inside `selector` (a fade, a bar's growth). */
  async animationsDone(selector: string): Promise<void> {
    // Polled from here, not in the page: a page under a test's fake clock draws no frames.
    await expect
      .poll(() =>
        this.page.evaluate(
          (s) => [...document.querySelectorAll(s)].every((el) => el.getAnimations({ subtree: true }).every((a) => a.playState !== 'running')),
          selector,
        ),
      )
      .toBe(true)
  }

  screenshot(name: string): Promise<string> {
    return screenshot(this.page, name)
  }

  close(): Promise<void> {
    return this.page.close()
  }
}

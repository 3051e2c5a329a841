// The page object every screen's page object builds on: the built app in one tab, with
// its host stand-in.
import type { Locator, Page } from 'playwright-core'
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

  screenshot(name: string): Promise<string> {
    return screenshot(this.page, name)
  }

  close(): Promise<void> {
    return this.page.close()
  }
}

// Debian's Chromium, headless, through playwright-core: one persistent profile per test
// file (a fresh user-data folder, so IndexedDB is real and starts empty).
import { chromium, type BrowserContext, type Page, type Request } from 'playwright-core'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { inject } from 'vitest'
import { standInScript, type StandInConfig } from './standIn'
import { reportFailure } from './failureReport'

import { CHROMIUM_FLAGS, CHROMIUM_PATH, VIEWPORT } from './chromium'

export { CHROMIUM_FLAGS, CHROMIUM_PATH, VIEWPORT }

export interface TestBrowser {
  context: BrowserContext
  userDataDir: string
  /** Every request any page of the profile made, in order. */
  requests: Request[]
  /** Uncaught errors and console errors of every page of the profile, from its first script on. */
  pageErrors: string[]
  /** The last console lines of every kind, for the report of a failed test. */
  consoleTail: string[]
  close(): Promise<void>
}

const CONSOLE_TAIL = 40

/** The profiles open now: a failed test reports on each (failureReport.ts). */
export const openBrowsers = new Set<TestBrowser>()

/**
 * The running test (testBounds.ts): the pages opened while it runs, in any profile (closed
 * with it), and its name once it has failed (a profile closed then reports first).
 */
export const runningTest: { pages: Set<Page> | null; failed: () => string | null } = { pages: null, failed: () => null }

/** A page that a file's cases share in order: it stays open after the test that opened it. */
export function keepPageAcrossTests(page: Page): void {
  runningTest.pages?.delete(page)
}

/** A browser profile with the host stand-in injected into every page before its scripts. */
export async function launchBrowser(standIn: StandInConfig = {}): Promise<TestBrowser> {
  const userDataDir = mkdtempSync(join(tmpdir(), 'tillora-e2e-'))
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: VIEWPORT,
  })
  await context.addInitScript({ content: standInScript({ backendOrigin: inject('backendUrl'), ...standIn }) })
  const requests: Request[] = []
  context.on('request', (r) => requests.push(r))
  const pageErrors: string[] = []
  const consoleTail: string[] = []
  const keep = (line: string) => {
    consoleTail.push(`${new Date().toISOString().slice(11, 23)} ${line}`)
    if (consoleTail.length > CONSOLE_TAIL) consoleTail.shift()
  }
  context.on('page', (p) => {
    runningTest.pages?.add(p)
    p.on('pageerror', (e) => {
      pageErrors.push(`pageerror: ${e.message}`)
      keep(`pageerror: ${e.message}`)
    })
    p.on('console', (m) => {
      if (m.type() === 'error') pageErrors.push(`console: ${m.text()}`)
      keep(`${m.type()}: ${m.text().slice(0, 300)}`)
    })
  })
  const browser: TestBrowser = {
    context,
    userDataDir,
    requests,
    pageErrors,
    consoleTail,
    async close() {
      const failed = runningTest.failed()
      if (failed && openBrowsers.has(browser)) await reportFailure(failed, [browser])
      openBrowsers.delete(browser)
      await context.close().catch(() => {})
      rmSync(userDataDir, { recursive: true, force: true })
    },
  }
  openBrowsers.add(browser)
  return browser
}

/** A new page of the profile on the built app (or a path of it), loaded. */
export async function openApp(browser: TestBrowser, path = '/'): Promise<Page> {
  const page = await browser.context.newPage()
  await page.goto(new URL(path, inject('appUrl')).toString(), { waitUntil: 'load' })
  return page
}

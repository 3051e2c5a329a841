// A browser test's pages live as long as the test: the pages it (or its beforeEach)
// opened are closed when it ends, and at once when it times out, so a timed-out test
// that is still running cannot drive a page while the next test runs (its next call on a
// closed page throws and ends it). A failure is reported before its pages close.
import { afterEach, beforeEach } from 'vitest'
import type { Page } from 'playwright-core'
import { openBrowsers, runningTest } from './browser'
import { reportFailure } from './failureReport'

async function closeAll(pages: Set<Page>): Promise<void> {
  await Promise.all([...pages].map((p) => p.close().catch(() => {})))
}

beforeEach(({ task, signal }) => {
  const pages = new Set<Page>()
  runningTest.pages = pages
  runningTest.failed = () => (task.result?.state === 'fail' ? task.name : null)
  signal.addEventListener('abort', () => {
    runningTest.pages = null
    void reportFailure(`${task.name} (timed out)`, openBrowsers).finally(() => closeAll(pages))
  })
})

afterEach(async ({ task }) => {
  const pages = runningTest.pages
  runningTest.pages = null
  runningTest.failed = () => null
  if (!pages) return
  // Profiles the test's own hooks closed have reported already (TestBrowser.close).
  if (task.result?.state === 'fail') await reportFailure(task.name, openBrowsers)
  await closeAll(pages)
})

// A failed browser test leaves what a person needs to see why: a screenshot of every open
// page and the last console lines of its profile, printed beside the failure.
import { beforeEach } from 'vitest'
import { openBrowsers } from './browser'
import { screenshot } from './screenshot'

beforeEach(({ task, onTestFailed }) => {
  onTestFailed(async () => {
    let n = 0
    for (const browser of openBrowsers) {
      for (const page of browser.context.pages()) {
        const file = await screenshot(page, `failed-${task.name.slice(0, 60)}-${++n}`).catch(() => 'none')
        console.error(`[failed test] page ${n} at ${page.url()}, screenshot ${file}`)
      }
      console.error(`[failed test] last console lines:\n${browser.consoleTail.join('\n')}`)
    }
  })
})

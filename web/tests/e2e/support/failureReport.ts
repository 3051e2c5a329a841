// What a person needs to see why a browser test failed: a screenshot of every open page
// of the profiles given and their last console lines, printed beside the failure.
import type { BrowserContext } from 'playwright-core'
import { screenshot } from './screenshot'

export async function reportFailure(testName: string, profiles: Iterable<{ context: BrowserContext; consoleTail: string[] }>): Promise<void> {
  let n = 0
  for (const profile of profiles) {
    for (const page of profile.context.pages()) {
      const file = await screenshot(page, `failed-${testName.slice(0, 60)}-${++n}`).catch(() => 'none')
      console.error(`[failed test] page ${n} at ${page.url()}, screenshot ${file}`)
    }
    console.error(`[failed test] last console lines:\n${profile.consoleTail.join('\n')}`)
  }
}

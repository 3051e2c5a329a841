// Screenshots land in test-results/e2e/ (never committed) for a person to look at.
import type { Page } from 'playwright-core'
import { inject } from 'vitest'
import { join } from 'node:path'

export async function screenshot(page: Page, name: string): Promise<string> {
  const file = join(inject('resultsDir'), `${name.replace(/[^A-Za-z0-9._-]+/g, '-')}.png`)
  await page.screenshot({ path: file, fullPage: false })
  return file
}

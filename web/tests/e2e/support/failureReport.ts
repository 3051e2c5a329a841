// What a person needs to see why a browser test failed: a screenshot of every open page
// of the profiles given, what of the page takes no pointer or keys at that moment (a
// screenshot cannot show it), and their last console lines, printed beside the failure.
import type { BrowserContext, Page } from 'playwright-core'
import { screenshot } from './screenshot'

/** Inert parts, open dialogs, the busy overlay, the focus, and what a click on the settings button would hit. */
function pageState(page: Page): Promise<string> {
  return page
    .evaluate(() => {
      const describe = (el: Element | null) => (el ? `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${el.className && typeof el.className === 'string' ? `.${el.className.trim().split(/\s+/).join('.')}` : ''}` : 'none')
      const gear = document.querySelector('#topnav .dropdown-trigger')
      const box = gear?.getBoundingClientRect()
      const hit = box ? document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2) : null
      return [
        `inert: ${[...document.querySelectorAll('[inert]')].map(describe).join(', ') || 'none'}`,
        `dialogs: ${[...document.querySelectorAll('[role="dialog"], .modal.show, .swal2-popup')].filter((d) => d.checkVisibility()).map(describe).join(', ') || 'none'}`,
        `busy overlay: ${document.querySelector('.loader-overlay') ? 'shown' : 'none'}`,
        `focus: ${describe(document.activeElement)}`,
        `settings button: ${gear ? `aria-expanded=${gear.getAttribute('aria-expanded')}, a click there hits ${describe(hit)}` : 'none'}`,
      ].join('\n')
    })
    .catch((error: unknown) => `unreadable (${String(error)})`)
}

export async function reportFailure(testName: string, profiles: Iterable<{ context: BrowserContext; consoleTail: string[] }>): Promise<void> {
  let n = 0
  for (const profile of profiles) {
    for (const page of profile.context.pages()) {
      const file = await screenshot(page, `failed-${testName.slice(0, 60)}-${++n}`).catch(() => 'none')
      console.error(`[failed test] page ${n} at ${page.url()}, screenshot ${file}\n${await pageState(page)}`)
    }
    console.error(`[failed test] last console lines:\n${profile.consoleTail.join('\n')}`)
  }
}

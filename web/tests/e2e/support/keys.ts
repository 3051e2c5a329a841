// Keys with the time stamps an input device gives them. The page tells a scanner from a
// person by the stamps alone; Playwright's own typing stamps each key when it is delivered,
// so on a busy machine a scanner's burst would spread out and a person's keys bunch up. Here
// the stamps are set on each key as it is sent, and the pace holds whatever the load.
import type { CDPSession, Page } from 'playwright-core'

/** A person's fast typing: well above a scanner's pace, still quick. */
export const PERSON_KEY_MS = 60
/** A keyboard-wedge scanner's pace. */
export const SCANNER_KEY_MS = 2

const sessions = new WeakMap<Page, Promise<CDPSession>>()

function session(page: Page): Promise<CDPSession> {
  let cdp = sessions.get(page)
  if (!cdp) {
    cdp = page.context().newCDPSession(page)
    sessions.set(page, cdp)
  }
  return cdp
}

interface KeyCode {
  key: string
  code: string
  windowsVirtualKeyCode: number
  text?: string
}

function keyOf(c: string): KeyCode {
  if (c === '\r') return { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' }
  if (/^\d$/.test(c)) return { key: c, code: `Digit${c}`, windowsVirtualKeyCode: c.charCodeAt(0), text: c }
  if (/^[a-z]$/i.test(c)) return { key: c, code: `Key${c.toUpperCase()}`, windowsVirtualKeyCode: c.toUpperCase().charCodeAt(0), text: c }
  const named: Record<string, [string, number]> = { '-': ['Minus', 189], '.': ['Period', 190], ' ': ['Space', 32], '/': ['Slash', 191] }
  const [code, vk] = named[c] ?? ['', 0]
  return { key: c, code, windowsVirtualKeyCode: vk, text: c }
}

/**
 * Types `text` into whatever has the focus, each key `gaps[i]` ms after the one before (a
 * number: the same gap throughout), then Enter `enterGap` ms after the last key unless it is
 * null. A person's keys are sent at their pace; a scanner's (`burst`) are sent at once with
 * stamps of the past, as a device's keys reach a busy page in one go.
 */
export async function typeWithStamps(
  page: Page,
  text: string,
  gaps: number | number[],
  { enterGap = typeof gaps === 'number' ? gaps : (gaps.at(-1) ?? SCANNER_KEY_MS), burst = false }: { enterGap?: number | null; burst?: boolean } = {},
): Promise<void> {
  const cdp = await session(page)
  const gapAt = (i: number) => (typeof gaps === 'number' ? gaps : (gaps[i] ?? gaps.at(-1) ?? 0))
  const keys = [...text].map((c, i) => ({ c, gap: i === 0 ? 0 : gapAt(i - 1) }))
  if (enterGap !== null) keys.push({ c: '\r', gap: enterGap })
  const total = keys.reduce((sum, k) => sum + k.gap, 0)
  let at = burst ? Date.now() - total : Date.now()
  const sent: Array<Promise<unknown>> = []
  for (const { c, gap } of keys) {
    at += gap
    // A stamp is never ahead of the clock, so the keys typed after these keep their order.
    if (!burst) while (Date.now() < at) await new Promise((ok) => setTimeout(ok, at - Date.now()))
    const k = keyOf(c)
    const timestamp = at / 1000
    const down = cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...k, unmodifiedText: k.text, timestamp })
    const up = cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: k.key, code: k.code, windowsVirtualKeyCode: k.windowsVirtualKeyCode, timestamp })
    if (burst) sent.push(down, up)
    else await Promise.all([down, up])
  }
  await Promise.all(sent)
}

/** A scanner's burst and its Enter into whatever has the focus. */
export function scanKeys(page: Page, code: string): Promise<void> {
  return typeWithStamps(page, code, SCANNER_KEY_MS, { burst: true })
}

/** A person's typing into whatever has the focus, with Enter after it when asked. */
export function typeByHand(page: Page, text: string, { enter = false } = {}): Promise<void> {
  return typeWithStamps(page, text, PERSON_KEY_MS, { enterGap: enter ? PERSON_KEY_MS : null })
}

/**
 * Text composed into whatever has the focus, as an input method composes it: the
 * composition grows a character at a time through the browser's input protocol, then the
 * whole of it is committed (the composition ends).
 */
export async function composeText(page: Page, text: string): Promise<void> {
  const cdp = await session(page)
  const chars = [...text]
  for (let i = 1; i <= chars.length; i++) {
    const part = chars.slice(0, i).join('')
    await cdp.send('Input.imeSetComposition', { text: part, selectionStart: part.length, selectionEnd: part.length })
  }
  await cdp.send('Input.insertText', { text })
}

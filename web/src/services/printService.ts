// The page's half of silent printing: the host turns each print request into the event
// "print-receipt-silent"; every copy is written into its own hidden frame whose print()
// the web view's kiosk printing sends to the default printer without a dialog. Each step
// goes to the console and to the host's standard output (log_print_step).
import { hostListen, invokeCommand, type StopListening, type TilloraHostEvent } from './hostBridge'
import { readWholeNumber } from '@/utils/numberText'

export const PRINT_EVENT = 'print-receipt-silent'

/** What the host sends with the event; a bare text is the HTML of one copy. */
export interface PrintJobPayload {
  htmlContent: string
  copies: number
}

/** Time the receipt's fonts, QR codes and pictures get before the print call. */
export const RENDER_WAIT_MS = 150
/** Time the frame stays after the print call, so the spooler has read it. */
export const CLEANUP_WAIT_MS = 1500

const TAG = '[Print Service]'

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))
const now = () => performance.now()
const ms = (value: number) => value.toFixed(2)

/** Writes a trace line to the console and hands it to the host without waiting. */
export function tracePrintStep(text: string): void {
  console.log(text)
  try {
    invokeCommand('log_print_step', { message: text }).catch(() => {})
  } catch {
    // A trace line must never disturb printing.
  }
}

function describe(error: unknown): string {
  if (error instanceof Error) return error.message
  return String(error)
}

/** The HTML and the number of copies of one event's payload. */
export function readPrintJob(payload: unknown): { html: string; copies: number } {
  if (typeof payload === 'string') return { html: payload, copies: 1 }
  const job = (payload ?? {}) as Partial<PrintJobPayload>
  const html = typeof job.htmlContent === 'string' ? job.htmlContent : String(job.htmlContent ?? '')
  const n = readWholeNumber(job.copies)
  return { html, copies: Number.isFinite(n) && n > 1 ? n : 1 }
}

function giveFocusBack(element: Element | null): void {
  window.focus()
  if (element instanceof HTMLElement && element !== document.body && element.isConnected) element.focus()
}

async function printCopy(html: string, copy: number, t0: number): Promise<void> {
  let frame: HTMLIFrameElement | null = null
  try {
    let t = now()
    frame = document.createElement('iframe')
    frame.setAttribute('aria-hidden', 'true')
    frame.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0;'
    document.body.appendChild(frame)
    tracePrintStep(`${TAG} [+${ms(now() - t)}ms] Copy ${copy}: Created and appended off-screen iframe.`)

    t = now()
    const doc = frame.contentWindow?.document ?? frame.contentDocument
    if (!doc) throw new Error('the frame has no document')
    doc.open()
    doc.write(html)
    doc.close()
    tracePrintStep(`${TAG} [+${ms(now() - t)}ms] Copy ${copy}: Wrote receipt HTML content and closed write channel.`)

    tracePrintStep(`${TAG} Copy ${copy}: Waiting ${RENDER_WAIT_MS}ms for fonts, QR codes, and assets to render...`)
    await wait(RENDER_WAIT_MS)
  } catch (error) {
    tracePrintStep(`${TAG} ERROR: Error during silent print setup for copy ${copy}: ${describe(error)}`)
    frame?.remove()
    return
  }

  tracePrintStep(`${TAG} Copy ${copy}: Focusing iframe and invoking native silent browser print...`)
  // The frame takes the focus to print; the cashier's field gets it back at once, or the
  // keys of the next scan would land in the frame until it is removed.
  const focused = document.activeElement
  try {
    const t = now()
    frame.contentWindow?.focus()
    frame.contentWindow?.print()
    giveFocusBack(focused)
    tracePrintStep(`${TAG} [+${ms(now() - t)}ms] Copy ${copy}: Sent to print spooler silently via WebView2.`)
    tracePrintStep(`${TAG} Copy ${copy}: Total elapsed time to spooler: ${ms(now() - t0)}ms`)
  } catch (error) {
    giveFocusBack(focused)
    tracePrintStep(`${TAG} ERROR: Silent print iframe error on copy ${copy}: ${describe(error)}`)
  }

  await wait(CLEANUP_WAIT_MS)
  const t = now()
  try {
    frame.src = 'about:blank'
    frame.remove()
  } catch (error) {
    console.error(`${TAG} Cleanup error:`, error)
  }
  tracePrintStep(`${TAG} [+${ms(now() - t)}ms] Copy ${copy}: Removed off-screen iframe from DOM and cleaned up memory.`)
}

/** The handler of "print-receipt-silent": prints the copies one after the other. */
export async function handlePrintEvent(event: TilloraHostEvent<unknown> | { payload: unknown }): Promise<void> {
  const t0 = now()
  tracePrintStep(`\n${TAG} === New Print Job Received ===`)
  tracePrintStep(`${TAG} [0.00ms] Event '${PRINT_EVENT}' received from native host.`)
  const { html, copies } = readPrintJob(event?.payload)
  tracePrintStep(`${TAG} Copies requested: ${copies}`)
  for (let copy = 1; copy <= copies; copy++) {
    await printCopy(html, copy, t0)
  }
  tracePrintStep(`${TAG} Job Complete. ${copies} copy/copies printed.`)
}

/** Registers the print service; resolves to the function that ends the registration. */
export function registerPrintService(): Promise<StopListening> {
  return hostListen(PRINT_EVENT, (event) => {
    void handlePrintEvent(event)
  })
}

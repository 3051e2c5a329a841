// The page's half of silent printing: the host turns each print request into the event
// "print-receipt-silent"; every copy is written into its own hidden frame whose print()
// the web view's kiosk printing sends to the default printer without a dialog. Each step
// goes to the console and to the host's standard output (log_print_step).
//
// A frame's print() answers the number the host gave that job, and the host tells how each
// job ended (the event "silent-print-finished", naming the job's number), so a job knows
// whether every copy reached the printer, and whoever asked for the job (sendPrintJob) learns
// it. Only the host numbers jobs and sends that event: no script of the page can claim one.
import { hostListen, invokeCommand, type StopListening, type TilloraHostEvent } from './hostBridge'
import { readWholeNumber } from '@/utils/numberText'
import { logError, logInfo } from '@/utils/log'

const PRINT_EVENT = 'print-receipt-silent'
export const PRINT_FINISHED_EVENT = 'silent-print-finished'

/** What the host sends when one frame's print has ended. */
interface PrintFinishedPayload {
  job: number
  frame: string
  printed: boolean
  error: string | null
}

/** How a job ended: the failure text of each copy that did not reach the printer. */
interface PrintJobOutcome {
  copies: number
  failures: string[]
}

/** What the host sends with the event; a bare text is the HTML of one copy. */
interface PrintJobPayload {
  htmlContent: string
  copies: number
}

/** Time the receipt's fonts, QR codes and pictures get before the print call. */
const RENDER_WAIT_MS = 150
/** Time the frame stays after the print call, so the spooler has read it. */
const CLEANUP_WAIT_MS = 1500

const TAG = '[Print Service]'

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))
const now = () => performance.now()
const ms = (value: number) => value.toFixed(2)

/** Writes a trace line to the console and hands it to the host without waiting. */
function tracePrintStep(text: string): void {
  logInfo(text)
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

// ---------------------------------------------------------------- outcomes of frame prints

/** The jobs the host took for this page's frames and has not yet reported, by their number. */
const awaitedJobs = new Map<number, (failure: string | null) => void>()
let hearingOutcomes = false
let frameCount = 0

function onPrintFinished(payload: unknown): void {
  const outcome = (payload ?? {}) as Partial<PrintFinishedPayload>
  const settle = typeof outcome.job === 'number' ? awaitedJobs.get(outcome.job) : undefined
  if (!settle) return
  awaitedJobs.delete(outcome.job as number)
  settle(outcome.printed === true ? null : String(outcome.error ?? 'the printer did not take the job'))
}

function isPromiseLike(value: unknown): value is PromiseLike<unknown> {
  return typeof (value as { then?: unknown } | null | undefined)?.then === 'function'
}

/**
 * Prints the frame and resolves to its failure text, or null once it reached the printer.
 * The host's print() answers a promise of the job's number: that job's outcome comes as an
 * event. Any other print() (no host listening for outcomes) counts as printed when it does
 * not throw.
 */
function printFrame(frame: HTMLIFrameElement): Promise<string | null> {
  frame.contentWindow?.focus()
  const taken = frame.contentWindow?.print() as unknown
  if (!hearingOutcomes || !isPromiseLike(taken)) return Promise.resolve(null)
  return new Promise<string | null>((resolve) => {
    taken.then(
      (job) => {
        if (typeof job === 'number') awaitedJobs.set(job, resolve)
        else resolve('the host did not number the print job')
      },
      (error: unknown) => resolve(describe(error)),
    )
  })
}

// ---------------------------------------------------------------- who asked for a job

/** Jobs sent from this page whose event has not arrived yet, oldest first. */
const expectedJobs: Array<{ html: string; settle: (outcome: PrintJobOutcome) => void }> = []

function takeExpectedJob(html: string): ((outcome: PrintJobOutcome) => void) | undefined {
  const at = expectedJobs.findIndex((job) => job.html === html)
  return at < 0 ? undefined : expectedJobs.splice(at, 1)[0]?.settle
}

/** A job sent with sendPrintJob: `printed` settles once every copy has been printed. */
export interface SentPrintJob {
  /** Resolves when every copy reached the printer; rejects with the first failure's text. */
  printed: Promise<void>
}

/**
 * Hands the receipt to the host's print_receipt_silent; resolves once the host has taken the
 * job (rejects with the command's error). Its `printed` tells how the printing ended. With
 * no print service listening the event finds nobody, and only the command's answer counts.
 */
export async function sendPrintJob(htmlContent: string, settings: unknown): Promise<SentPrintJob> {
  const expecting = hearingOutcomes
  let settle: (outcome: PrintJobOutcome) => void = () => {}
  const outcome = new Promise<PrintJobOutcome>((resolve) => (settle = resolve))
  const expected = { html: htmlContent, settle: (o: PrintJobOutcome) => settle(o) }
  if (expecting) expectedJobs.push(expected)
  try {
    await invokeCommand('print_receipt_silent', { htmlContent, settings })
  } catch (error) {
    const at = expectedJobs.indexOf(expected)
    if (at >= 0) expectedJobs.splice(at, 1)
    throw error
  }
  if (!expecting) return { printed: Promise.resolve() }
  return {
    printed: outcome.then(({ failures }) => {
      if (failures.length > 0) throw new Error(failures[0])
    }),
  }
}

function giveFocusBack(element: Element | null): void {
  window.focus()
  if (element instanceof HTMLElement && element !== document.body && element.isConnected) element.focus()
}

/**
 * One copy; resolves once it is finished (its frame removed), with the copy's outcome: its
 * failure text, or null once it reached the printer, which may be known only later.
 */
async function printCopy(html: string, copy: number, t0: number): Promise<{ outcome: Promise<string | null> }> {
  let frame: HTMLIFrameElement | null = null
  try {
    let t = now()
    frame = document.createElement('iframe')
    frame.name = `tillora-print-${++frameCount}`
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
    return { outcome: Promise.resolve(describe(error)) }
  }

  tracePrintStep(`${TAG} Copy ${copy}: Focusing iframe and invoking native silent browser print...`)
  // The frame takes the focus to print; the cashier's field gets it back at once, or the
  // keys of the next scan would land in the frame until it is removed.
  const focused = document.activeElement
  let outcome: Promise<string | null>
  try {
    const t = now()
    outcome = printFrame(frame)
    giveFocusBack(focused)
    tracePrintStep(`${TAG} [+${ms(now() - t)}ms] Copy ${copy}: Sent to print spooler silently via WebView2.`)
    tracePrintStep(`${TAG} Copy ${copy}: Total elapsed time to spooler: ${ms(now() - t0)}ms`)
  } catch (error) {
    giveFocusBack(focused)
    tracePrintStep(`${TAG} ERROR: Silent print iframe error on copy ${copy}: ${describe(error)}`)
    outcome = Promise.resolve(describe(error))
  }

  await wait(CLEANUP_WAIT_MS)
  const t = now()
  try {
    frame.src = 'about:blank'
    frame.remove()
  } catch (error) {
    logError(`${TAG} Cleanup error:`, error)
  }
  tracePrintStep(`${TAG} [+${ms(now() - t)}ms] Copy ${copy}: Removed off-screen iframe from DOM and cleaned up memory.`)
  // The host has the document already: the frame's removal does not cut its print short.
  return {
    outcome: outcome.then((failure) => {
      if (failure !== null) tracePrintStep(`${TAG} ERROR: Copy ${copy} was not printed: ${failure}`)
      return failure
    }),
  }
}

/** The handler of "print-receipt-silent": prints the copies one after the other. */
export async function handlePrintEvent(event: TilloraHostEvent<unknown> | { payload: unknown }): Promise<PrintJobOutcome> {
  const t0 = now()
  tracePrintStep(`\n${TAG} === New Print Job Received ===`)
  tracePrintStep(`${TAG} [0.00ms] Event '${PRINT_EVENT}' received from native host.`)
  const { html, copies } = readPrintJob(event?.payload)
  const asker = takeExpectedJob(html)
  tracePrintStep(`${TAG} Copies requested: ${copies}`)
  const outcomes: Array<Promise<string | null>> = []
  for (let copy = 1; copy <= copies; copy++) {
    outcomes.push((await printCopy(html, copy, t0)).outcome)
  }
  const failures = (await Promise.all(outcomes)).filter((failure): failure is string => failure !== null)
  // Counted once every copy's outcome is known: a copy that failed was not printed.
  tracePrintStep(`${TAG} Job Complete. ${copies - failures.length} copy/copies printed.`)
  const outcome = { copies, failures }
  asker?.(outcome)
  return outcome
}

/** Registers the print service; resolves to the function that ends the registration. */
export async function registerPrintService(): Promise<StopListening> {
  // Both listeners are asked for at once: each is a round trip to the host, and the start-up
  // (the login screen) waits for them.
  const [outcomes, jobs] = await Promise.allSettled([
    hostListen(PRINT_FINISHED_EVENT, (event) => onPrintFinished(event?.payload)),
    hostListen(PRINT_EVENT, (event) => {
      void handlePrintEvent(event)
    }),
  ])
  if (outcomes.status === 'rejected' || jobs.status === 'rejected') {
    if (outcomes.status === 'fulfilled') outcomes.value()
    if (jobs.status === 'fulfilled') jobs.value()
    throw outcomes.status === 'rejected' ? outcomes.reason : (jobs as PromiseRejectedResult).reason
  }
  hearingOutcomes = true
  return () => {
    jobs.value()
    outcomes.value()
    hearingOutcomes = false
  }
}

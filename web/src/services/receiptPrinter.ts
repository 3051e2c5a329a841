// Prints the sale, order, deposit and shift documents through the host's silent print.
// Each print reads the till's saved settings, builds the whole document and hands both
// to the host, which prints the settings' number of copies. The success toast waits until
// every copy reached the printer; a failure (a copy the printer did not take included) is
// shown in the "Printing Error" dialog and never reaches the caller: what was printed for
// is saved. The caller hands in the busy overlay and what the documents read of the page
// (the store, the user, the money form; for a sale, the customers its receipt names), so
// printing reads no store.
import { plainAlert } from '@/services/dialogs'
import { buildDepositReceiptHtml, buildOrderSlipHtml, buildPaidInvoiceHtml, buildShiftReportHtml, type ReceiptSource } from '@/receipts'
import { printSettingsOrDefault, type DepositRecord, type InvoiceRecord, type PrintSettingsRecord, type ShiftRecord } from '@/records'
import { printSettingsStore, STORE_KEYS } from '@/services/db'
import { sendPrintJob, type SentPrintJob } from '@/services/printService'
import { errorMessage, logError } from '@/utils/log'
import { Notifier } from '@/services/notifier'
import { TOASTS } from '@/services/toastTexts'

/** The busy overlay shown while a document is built and handed to the host. */
interface PrintOverlay {
  showLoader(): void
  hideLoader(): void
}

/** Where a document is printed from: the busy overlay, and what the document reads of the page. */
export interface PrintEnvironment {
  overlay: PrintOverlay
  source: ReceiptSource
}

/** The settings to print with: the saved record, or a copy of the defaults with its own margins. */
async function loadPrintSettings(): Promise<PrintSettingsRecord> {
  return printSettingsOrDefault(await printSettingsStore.getItem(STORE_KEYS.printSettings))
}

function errorText(error: unknown): string {
  return errorMessage(error) || String(error)
}

interface PrintJob {
  overlay: PrintOverlay
  record: unknown
  build: (settings: PrintSettingsRecord) => Promise<string>
  done: string
  failureLine: string
}

/**
 * Builds a document and hands it to the host under the busy overlay, which goes as soon as
 * the host has the job; then `done` once every copy reached the printer, or `failed` with
 * the error of whichever step failed.
 */
export async function printUnderOverlay(
  prepare: () => Promise<{ htmlContent: string; settings: unknown }>,
  done: () => void,
  failed: (error: unknown) => void,
  loader: PrintOverlay,
): Promise<void> {
  let sent: SentPrintJob
  try {
    loader.showLoader()
    const { htmlContent, settings } = await prepare()
    sent = await sendPrintJob(htmlContent, settings)
  } catch (error) {
    loader.hideLoader()
    failed(error)
    return
  }
  // The host has the job: the till is free again while the copies print.
  loader.hideLoader()
  try {
    await sent.printed
  } catch (error) {
    failed(error)
    return
  }
  done()
}

function print(job: PrintJob): Promise<void> {
  return printUnderOverlay(
    async () => {
      if (!job.record) throw new Error('Invoice not found')
      const settings = await loadPrintSettings()
      return { htmlContent: await job.build(settings), settings }
    },
    () => Notifier.success(job.done),
    (error) => {
      logError(job.failureLine, error)
      void plainAlert('error', 'Printing Error', errorText(error), { confirmButtonColor: '#8C1AF6' })
    },
    job.overlay,
  )
}

/** The paid receipt of a sale. */
export function printPaidInvoice(record: InvoiceRecord, customers: readonly unknown[], env: PrintEnvironment): Promise<void> {
  return print({
    overlay: env.overlay,
    record,
    build: (settings) => buildPaidInvoiceHtml(record, settings, customers, env.source),
    done: TOASTS.receiptPrinted,
    failureLine: 'Error printing invoice:',
  })
}

/** The slip of an order placed by a sales representative. */
export function printOrderSlip(record: InvoiceRecord, env: PrintEnvironment): Promise<void> {
  return print({
    overlay: env.overlay,
    record,
    build: (settings) => buildOrderSlipHtml(record, settings, env.source),
    done: TOASTS.receiptPrinted,
    failureLine: 'Error printing invoice:',
  })
}

/** The receipt of a customer deposit with the customer's new balance. */
export function printDepositReceipt(record: DepositRecord, balance: unknown, env: PrintEnvironment): Promise<void> {
  return print({
    overlay: env.overlay,
    record,
    build: (settings) => buildDepositReceiptHtml(record, balance, settings, env.source),
    done: TOASTS.receiptPrinted,
    failureLine: 'Error printing invoice:',
  })
}

/** The report of a closed shift; resolves once printing has ended or failed. */
export function printShiftReport(record: ShiftRecord | null | undefined, env: PrintEnvironment): Promise<void> {
  return print({
    overlay: env.overlay,
    record,
    build: (settings) => buildShiftReportHtml(record as ShiftRecord, settings, env.source),
    done: TOASTS.shiftClosedPrinted,
    failureLine: 'Error printing Closing Shift:',
  })
}

// Prints the sale, order, deposit and shift documents through the host's silent print.
// Each print reads the till's saved settings, builds the whole document and hands both
// to the host, which prints the settings' number of copies. A failure is shown in the
// "Printing Error" dialog and never reaches the caller: what was printed for is saved.
import Swal from 'sweetalert2'
import { buildDepositReceiptHtml, buildOrderSlipHtml, buildPaidInvoiceHtml, buildShiftReportHtml } from '@/receipts'
import { printSettingsOrDefault, type DepositRecord, type InvoiceRecord, type PrintSettingsRecord, type ShiftRecord } from '@/records'
import { printSettingsStore, STORE_KEYS } from '@/services/db'
import { invokeCommand } from '@/services/hostBridge'
import { Notifier } from '@/services/notifier'
import { useLoaderStore } from '@/stores/loader'
import { usePaymentStore } from '@/stores/payment'

/** The settings to print with: the saved record, or a copy of the defaults with its own margins. */
export async function loadPrintSettings(): Promise<PrintSettingsRecord> {
  return printSettingsOrDefault(await printSettingsStore.getItem(STORE_KEYS.printSettings))
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  const message = (error as { message?: unknown } | null)?.message
  return typeof message === 'string' ? message : String(error)
}

interface PrintJob {
  record: unknown
  build: (settings: PrintSettingsRecord) => Promise<string>
  done: string
  failureLine: string
}

async function print(job: PrintJob): Promise<void> {
  const loader = useLoaderStore()
  try {
    if (!job.record) throw new Error('Invoice not found')
    loader.showLoader()
    const settings = await loadPrintSettings()
    const htmlContent = await job.build(settings)
    await invokeCommand('print_receipt_silent', { htmlContent, settings })
    loader.hideLoader()
    Notifier.success(job.done)
  } catch (error) {
    loader.hideLoader()
    console.error(job.failureLine, error)
    void Swal.fire({ icon: 'error', title: 'Printing Error', text: errorText(error), confirmButtonColor: '#8C1AF6' })
  }
}

/** The paid receipt of a sale. */
export function printPaidInvoice(record: InvoiceRecord): Promise<void> {
  return print({
    record,
    build: (settings) => buildPaidInvoiceHtml(record, settings, usePaymentStore().customersLoaded ?? []),
    done: 'Receipt printed successfully',
    failureLine: 'Error printing invoice:',
  })
}

/** The slip of an order placed by a sales representative. */
export function printOrderSlip(record: InvoiceRecord): Promise<void> {
  return print({
    record,
    build: (settings) => buildOrderSlipHtml(record, settings),
    done: 'Receipt printed successfully',
    failureLine: 'Error printing invoice:',
  })
}

/** The receipt of a customer deposit with the customer's new balance. */
export function printDepositReceipt(record: DepositRecord, balance: unknown): Promise<void> {
  return print({
    record,
    build: (settings) => buildDepositReceiptHtml(record, balance, settings),
    done: 'Receipt printed successfully',
    failureLine: 'Error printing invoice:',
  })
}

/** The report of a closed shift; resolves once printing has ended or failed. */
export function printShiftReport(record: ShiftRecord | null | undefined): Promise<void> {
  return print({
    record,
    build: (settings) => buildShiftReportHtml(record as ShiftRecord, settings),
    done: 'Shift closed, receipt printed successfully',
    failureLine: 'Error printing Closing Shift:',
  })
}

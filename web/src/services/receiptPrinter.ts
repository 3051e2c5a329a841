// Prints the sale, order and deposit documents through the host's silent print.
// Placeholder of the shared names: filled in with the payment dialog.
import type { InvoiceRecord, DepositRecord } from '@/records'

export async function printPaidInvoice(_record: InvoiceRecord): Promise<void> {}
export async function printOrderSlip(_record: InvoiceRecord): Promise<void> {}
export async function printDepositReceipt(_record: DepositRecord, _balance: unknown): Promise<void> {}

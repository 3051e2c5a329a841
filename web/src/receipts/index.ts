// The receipt documents: functions from records and settings to whole HTML documents.
// Every text of a record, the store or the user is escaped once on its way in.
export { isNarrowPaper, paperLayout } from './paper'
export { buildReceiptCss } from './css'
export { buildReceiptHeader } from './header'
export { buildQrImage } from './qr'
export { buildOrderSlipHtml } from './orderSlip'
export { buildPaidInvoiceHtml } from './paidInvoice'
export { buildDepositReceiptHtml } from './depositReceipt'
export { buildShiftReportHtml } from './shiftReport'
export { buildTestReceiptHtml, type TestSale } from './testReceipt'
export type { ReceiptSource } from './context'

// The receipt documents: functions from records and settings to whole HTML documents.
// Every text of a record, the store or the user is escaped once on its way in.
export { isNarrowPaper, paperLayout, showsQrCode, type ReceiptSettings } from './paper'
export { buildReceiptCss } from './css'
export { cssLength, cssLengthOr } from './cssValues'
export { buildReceiptHeader } from './header'
export { buildQrImage } from './qr'
export { escapeHtml } from './escape'
export { capitaliseWords, makerAddress } from './context'
export { buildOrderSlipHtml } from './orderSlip'
export { buildPaidInvoiceHtml, type ReceiptCustomer } from './paidInvoice'
export { buildDepositReceiptHtml } from './depositReceipt'
export { buildShiftReportHtml } from './shiftReport'
export { buildTestReceiptHtml, type TestSale } from './testReceipt'

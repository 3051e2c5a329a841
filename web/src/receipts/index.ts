// The receipt documents: pure functions from records and settings to whole HTML documents.
// Placeholder of the shared names: the builders are filled in here.
import type { DepositRecord, InvoiceRecord, PrintSettingsRecord, ShiftRecord } from '@/records'

const notBuilt = (): Promise<string> => Promise.reject(new Error('receipt builder not built yet'))

export function buildPaidInvoiceHtml(_record: InvoiceRecord, _settings: PrintSettingsRecord, _customers: unknown[]): Promise<string> { return notBuilt() }
export function buildOrderSlipHtml(_record: InvoiceRecord, _settings: PrintSettingsRecord): Promise<string> { return notBuilt() }
export function buildDepositReceiptHtml(_record: DepositRecord, _balance: unknown, _settings: PrintSettingsRecord): Promise<string> { return notBuilt() }
export function buildShiftReportHtml(_record: ShiftRecord, _settings: PrintSettingsRecord): Promise<string> { return notBuilt() }
export function buildTestReceiptHtml(_sale: InvoiceRecord, _settings: PrintSettingsRecord): Promise<string> { return notBuilt() }

// The paid receipt of a sale: its means of payment, or the customer of a credit sale.
import type { InvoiceRecord } from '@/records/sale'
import { PAID_WATERMARK_CSS, itemColumnsCss } from './css'
import { aboveZero, capitaliseWords, paidChannels, parseBreakdown, receiptContext, type ReceiptSource } from './context'
import { poweredBy, receiptDocument, watermark } from './document'
import { html } from './escape'
import { documentHeader } from './header'
import { buildItemTable, cartOf, saleFooterRows, saleItemName } from './items'
import { paperLayout, type ReceiptSettings } from './paper'

interface ReceiptCustomer {
  id?: unknown
  name?: unknown
  [member: string]: unknown
}

function isSet(value: unknown): boolean {
  return value !== null && value !== undefined && value !== ''
}

/** The channel line and the status of a sale. */
function saleStatus(breakdown: Record<string, unknown>, customers: unknown): { channel: string; status: string } {
  const credit = breakdown.Credit as { amount?: unknown; cID?: unknown } | undefined
  if (!credit || typeof credit !== 'object') throw new Error('The payment breakdown has no Credit member')
  if (aboveZero(credit.amount) && isSet(credit.cID)) {
    // Ids arrive as numbers or as text depending on where the record came from.
    const list = Array.isArray(customers) ? (customers as ReceiptCustomer[]) : []
    const customer = list.find((c) => c && isSet(c.id) && String(c.id) === String(credit.cID))
    return { channel: customer ? 'Customer: ' + capitaliseWords(customer.name) : '', status: 'Credit' }
  }
  return { channel: paidChannels(breakdown).join(','), status: 'P A I D' }
}

export async function buildPaidInvoiceHtml(record: InvoiceRecord, settings: ReceiptSettings, customers: unknown, source: ReceiptSource): Promise<string> {
  const ctx = receiptContext(source)
  const { narrow } = paperLayout(settings)
  const breakdown = parseBreakdown(record.paymentData)
  const { channel, status } = saleStatus(breakdown, customers)
  const lines = cartOf(record)
  const header = await documentHeader(String(record.uniqueID), settings, ctx)
  const table = buildItemTable(lines, { narrow, itemName: saleItemName(ctx.store.settings), footer: saleFooterRows(record) }, ctx)
  const message = ctx.store.settings?.SalesMsg
  const body = html`${watermark('PAID')}${header}<div id="channels">${channel}</div><div id="printId">${status} | INV-${record.uniqueID}</div>${table}<footer><b>Staff:</b> ${record.userD} @ ${record.invTimeStamp}<br><b>${message}</b><br>${poweredBy(ctx.maker)}</footer>`
  return receiptDocument(settings, itemColumnsCss(settings) + PAID_WATERMARK_CSS, body)
}

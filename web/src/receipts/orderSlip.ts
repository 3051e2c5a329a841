// The unpaid order slip of a sales representative; its QR code is what a cashier scans.
import type { InvoiceRecord } from '@/records/sale'
import { itemColumnsCss } from './css'
import { receiptContext, type ReceiptSource } from './context'
import { poweredBy, receiptDocument } from './document'
import { html } from './escape'
import { documentHeader } from './header'
import { buildItemTable, cartOf, saleFooterRows, saleItemName } from './items'
import { paperLayout, type ReceiptSettings } from './paper'

export async function buildOrderSlipHtml(record: InvoiceRecord, settings: ReceiptSettings, source: ReceiptSource): Promise<string> {
  const ctx = receiptContext(source)
  const { narrow } = paperLayout(settings)
  const lines = cartOf(record)
  const header = await documentHeader('INV-' + record.uniqueID, settings, ctx)
  const table = buildItemTable(lines, { narrow, itemName: saleItemName(ctx.store.settings), footer: saleFooterRows(record) }, ctx)
  const body = html`${header}<div id="channels">Order Invoice #NOT PAID</div><div id="printId">U N P A I D | INV-${record.uniqueID}</div>${table}<footer>${record.userD} @ ${record.invTimeStamp}<br>${poweredBy(ctx.maker)}</footer>`
  return receiptDocument(settings, itemColumnsCss(settings), body)
}

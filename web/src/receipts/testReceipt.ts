// The fixed test receipt of the printer-settings dialog.
import type { InvoiceRecord } from '@/records/sale'
import { PAID_WATERMARK_CSS, itemColumnsCss } from './css'
import { aboveZero, receiptContext, type ReceiptSource } from './context'
import { poweredBy, receiptDocument, watermark } from './document'
import { html } from './escape'
import { documentHeader } from './header'
import { buildItemTable, cartOf, type FooterRow } from './items'
import { paperLayout, type ReceiptSettings } from './paper'

export type TestSale = Pick<InvoiceRecord, 'userD' | 'invTimeStamp' | 'uniqueID' | 'totalDue' | 'cart' | 'paymentData'> &
  Partial<Pick<InvoiceRecord, 'discount'>>

export async function buildTestReceiptHtml(sale: TestSale, settings: ReceiptSettings, source: ReceiptSource): Promise<string> {
  const ctx = receiptContext(source)
  const { narrow } = paperLayout(settings)
  const lines = cartOf(sale)
  const discount = sale.discount ?? 0
  const footer: FooterRow[] = []
  if (aboveZero(discount)) footer.push({ label: 'Discount: ', amount: discount })
  footer.push({ label: 'Total: ', amount: sale.totalDue })
  const header = await documentHeader(String(sale.uniqueID), settings, ctx)
  const table = buildItemTable(lines, { narrow, itemName: (line) => line.brand, footer }, ctx)
  const body = html`${watermark('PAID')}${header}<div id="channels">Cash, POS</div><div id="printId">P A I D | INV-${sale.uniqueID}</div>${table}<footer><b>Staff:</b> ${sale.userD}<br><b>Date:</b> ${sale.invTimeStamp}<br>${poweredBy(ctx.maker)}</footer>`
  return receiptDocument(settings, itemColumnsCss(settings) + PAID_WATERMARK_CSS, body)
}

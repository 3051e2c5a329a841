// The receipt of a customer's deposit: what was received and the new balance.
import type { DepositRecord } from '@/records/sale'
import { CENTRED_WATERMARK_CSS, plainTableCss } from './css'
import { capitaliseWords, paidChannels, parseBreakdown, receiptContext, type ReceiptSource } from './context'
import { poweredBy, receiptDocument, watermark } from './document'
import { html } from './escape'
import { documentHeader } from './header'
import type { ReceiptSettings } from './paper'

const DEPOSIT_CSS = `.depositChannels { text-align: center; margin: 2mm 0; }
`

/** The logged-in user as the documents name them: title and name. */
export function staffName(user: { title?: unknown; name?: unknown }): string {
  return [user.title ?? '', user.name ?? ''].map(String).join(' ')
}

export async function buildDepositReceiptHtml(record: DepositRecord, balance: unknown, settings: ReceiptSettings, source: ReceiptSource): Promise<string> {
  const ctx = receiptContext(source)
  const channels = paidChannels(parseBreakdown(record.paymentData)).join(',')
  const header = await documentHeader(String(record.uniqueID), settings, ctx)
  const body = html`${watermark('PAID')}${header}<div class="depositChannels">Channel(s) <b>${channels}</b><br><h3>${capitaliseWords(record.name)}</h3></div><table class="plainTable"><thead><tr><th>Received</th><th>Balance</th></tr></thead><tbody><tr><td>${ctx.money(record.totalDue)}</td><td>${ctx.money(balance)}</td></tr></tbody></table><footer><b>Staff:</b> ${staffName(ctx.user)} @ ${record.invTimeStamp}<br>${poweredBy(ctx.maker)}</footer>`
  return receiptDocument(settings, DEPOSIT_CSS + plainTableCss(settings) + CENTRED_WATERMARK_CSS, body)
}

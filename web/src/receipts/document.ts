// The frame of every document: doctype, charset, title, one style element, the body.
import { buildReceiptCss } from './css'
import { html, trusted, type Markup } from './escape'
import type { ReceiptSettings } from './paper'

export function receiptDocument(settings: ReceiptSettings, ownCss: string, body: Markup): string {
  // The stylesheet is built from checked lengths and fixed rules only.
  const css = trusted(buildReceiptCss(settings) + ownCss)
  return '<!DOCTYPE html>' + html`<html><head><meta charset="UTF-8"><title>Receipt</title><style>${css}</style></head><body>${body}</body></html>`.text
}

/** The closing lines of every document: a rule, the maker's address in bold, a rule. */
export function poweredBy(maker: string): Markup {
  return html`<hr>Powered by: <b>${maker}</b><br><hr>`
}

export function watermark(word: string): Markup {
  return html`<div class="watermark">${word}</div>`
}

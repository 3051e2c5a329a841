// The header of every document: the QR code (when shown) and the store block.
import { html, Markup, trusted } from './escape'
import type { ReceiptContext } from './context'
import { paperLayout, showsQrCode, type ReceiptSettings } from './paper'
import { buildQrImage } from './qr'

function storeBlock(name: unknown, address: unknown, phones: unknown, fullWidth: boolean, tag: 'div' | 'td'): Markup {
  const inner = html`<h3>${name}</h3><p>${address}<br>${phones}</p>`
  const style = fullWidth ? trusted(' style="width: 100%; text-align: center;"') : trusted('')
  return tag === 'td'
    ? html`<td id="printStore"${style}>${inner}</td>`
    : html`<div id="printStore"${style}>${inner}</div>`
}

function headerMarkup(
  qr: Markup,
  storeName: unknown,
  address: unknown,
  phoneNumbers: unknown,
  narrow: boolean,
  showQr: boolean,
): Markup {
  if (narrow) {
    const code = showQr ? html`<div style="text-align: center; margin-bottom: 2mm;">${qr}</div>` : ''
    return html`${code}${storeBlock(storeName, address, phoneNumbers, true, 'div')}`
  }
  if (showQr) {
    return html`<table id="headPrint"><tr><td id="printLogo">${qr}</td>${storeBlock(storeName, address, phoneNumbers, false, 'td')}</tr></table>`
  }
  return storeBlock(storeName, address, phoneNumbers, true, 'div')
}

/**
 * The header markup. `qrMarkup` is markup these builders made (an image element or "");
 * the store's texts are escaped.
 */
export function buildReceiptHeader(
  qrMarkup: string,
  storeName: unknown,
  address: unknown,
  phoneNumbers: unknown,
  narrow = false,
  showQr = true,
): string {
  return headerMarkup(trusted(qrMarkup ?? ''), storeName, address, phoneNumbers, narrow, showQr).text
}

/** A document's header for the active store; `qrText` null builds it with no code inside. */
export async function documentHeader(qrText: string | null, settings: ReceiptSettings, ctx: ReceiptContext): Promise<Markup> {
  const { narrow } = paperLayout(settings)
  const showQr = showsQrCode(settings)
  const qr = showQr && qrText !== null ? await buildQrImage(qrText, settings) : ''
  const s = ctx.store
  return headerMarkup(trusted(qr), s.name, s.address, s.phone_numbers, narrow, showQr)
}

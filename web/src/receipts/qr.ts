// The QR code of a document: a PNG data address in an image element.
import QRCode from 'qrcode'
import { html, trusted } from './escape'
import { paperLayout, type ReceiptSettings } from './paper'
import { logError } from '@/utils/log'

/** The image element of the text's QR code, or "" when it cannot be made. */
export async function buildQrImage(text: unknown, settings: ReceiptSettings): Promise<string> {
  const side = paperLayout(settings).qrSide
  try {
    const address = await QRCode.toDataURL(String(text ?? ''), {
      width: side,
      margin: 0,
      color: { dark: '#000', light: '#fff' },
    })
    // A data address of base64 text; anything else is not ours to insert.
    if (!/^data:image\/png;base64,[A-Za-z0-9+/=]+$/.test(address)) throw new Error('unexpected QR image address')
    return html`<img src="${trusted(address)}" alt="QR Code" width="${side}" height="${side}">`.text
  } catch (error) {
    logError('Error generating QR code:', error)
    return ''
  }
}

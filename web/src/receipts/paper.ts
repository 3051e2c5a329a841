// Paper rules: narrow thermal rolls (58 mm) get the two-column layout on a 50 mm body;
// every other paper the 80 mm layout on a 72 mm page.
import type { PrintSettingsRecord } from '@/records/printSettings'
import { cssLength } from './cssValues'

export type ReceiptSettings = Partial<PrintSettingsRecord> | null | undefined

/** Whether the settings select the narrow layout. */
export function isNarrowPaper(settings: ReceiptSettings = {}): boolean {
  const s = settings ?? {}
  return s.pageSize === 'thermal58' || s.pageWidth === '58mm' || s.pageWidth === '50mm'
}

const DEFAULT_PAGE_SIZE = '72mm 297mm'

interface PaperLayout {
  narrow: boolean
  bodyWidth: string
  tableWidth: string
  /** The @page size: width and height when both are set, else 72 mm by 297 mm. */
  pageSize: string
  smallText: string
  /** Side of the QR image in pixels. */
  qrSide: number
}

export function paperLayout(settings: ReceiptSettings): PaperLayout {
  const s = settings ?? {}
  const narrow = isNarrowPaper(s)
  const width = cssLength(s.pageWidth)
  const height = cssLength(s.pageHeight)
  return {
    narrow,
    bodyWidth: narrow ? '50mm' : '72mm',
    tableWidth: narrow ? '46mm' : '68mm',
    pageSize: width && height ? `${width} ${height}` : DEFAULT_PAGE_SIZE,
    smallText: narrow ? '85%' : '90%',
    qrSide: narrow ? 60 : 80,
  }
}

/** The QR code is shown unless the settings turn it off. */
export function showsQrCode(settings: ReceiptSettings): boolean {
  return (settings ?? {}).showQRCode !== false
}

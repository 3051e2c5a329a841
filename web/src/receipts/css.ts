// The stylesheet every receipt document starts with.
import { cssLengthOr } from './cssValues'
import { paperLayout, type ReceiptSettings } from './paper'

const EXACT = 'print-color-adjust: exact; -webkit-print-color-adjust: exact;'
const BREAK = 'white-space: normal; word-wrap: break-word; overflow-wrap: break-word; word-break: break-word;'
// Tables of amounts size their columns to the content: an amount is never broken (.money),
// so its column takes the amount's width and the text columns, whose long words break,
// give way. A fixed layout would break an amount wider than its share of the paper.
const TABLE_LAYOUT = 'table-layout: auto;'

export function buildReceiptCss(settings: ReceiptSettings): string {
  const s = settings ?? {}
  const p = paperLayout(s)
  const fontSize = cssLengthOr(s.fontSize, '12px')
  const headerFontSize = cssLengthOr(s.headerFontSize, '14px')
  return `
@page { margin: 0; size: ${p.pageSize}; padding: 0; }
* { margin: 0; padding: 0; box-sizing: border-box; ${EXACT} }
html { margin: 0; padding: 0; }
body { font-family: Arial, sans-serif; line-height: 1.2; width: ${p.bodyWidth}; max-width: ${p.bodyWidth}; margin: 0; padding: 2mm 2mm 0 2mm; font-size: ${fontSize}; background: #fff; color: #000; ${EXACT} }
.money { white-space: nowrap; }
.itemsTable { border-collapse: collapse; width: ${p.tableWidth}; ${TABLE_LAYOUT} margin: 1mm 0; border: 1px solid black; }
.itemsTable th { border: 1px solid black; padding: 1mm; text-align: left; font-size: ${p.smallText}; overflow: hidden; ${BREAK} }
.itemsTable td { border: 1px solid black; padding: 1mm; text-align: left; font-size: ${p.smallText}; overflow: hidden; ${BREAK} line-height: ${p.narrow ? '1.6' : '1.2'}; }
h1, h2, h3 { margin: 0 0 1mm 0; padding: 0; text-align: center; font-size: ${headerFontSize}; ${BREAK} width: ${p.tableWidth}; }
#channels, #printId { text-align: center; margin: 2mm 0; font-weight: bold; }
footer { margin-top: 3mm; text-align: center; font-size: ${p.smallText}; }
#headPrint { width: 100%; table-layout: fixed; border-collapse: collapse; }
#printLogo { width: 25%; text-align: center; vertical-align: top; padding: 0 1mm; }
#printLogo img { max-width: 100%; height: auto;${p.narrow ? ' max-height: 60px;' : ''} }
#printStore { width: 75%; text-align: center; vertical-align: top; padding: 0 1mm; }
#printStore h3 { margin: 0; padding: 0; width: 100%; ${BREAK} line-height: 1.2; }
#printStore p { margin: 1mm 0 0 0; padding: 0; width: 100%; ${BREAK} font-size: ${p.smallText}; line-height: 1.2; }
`
}

/**
 * Column widths of the item tables (order slip, paid receipt, test receipt). Only the item
 * column breaks its text; line numbers, quantities, prices and their headings stay whole.
 */
export function itemColumnsCss(settings: ReceiptSettings): string {
  const col = (n: number, rule: string) =>
    `.itemsTable thead th:nth-child(${n}), .itemsTable tbody td:nth-child(${n}) { ${rule} }`
  const whole = (n: number, rule: string) => col(n, `${rule} white-space: nowrap;`)
  if (paperLayout(settings).narrow) {
    return [col(1, 'width: 68%;'), whole(2, 'width: 32%; text-align: right; padding-right: 2mm;')].join('\n') + '\n'
  }
  return (
    [
      whole(1, 'width: 8%;'),
      col(2, 'width: 42%;'),
      whole(3, 'width: 12%;'),
      whole(4, 'width: 18%;'),
      whole(5, 'width: 20%;'),
    ].join('\n') + '\n'
  )
}

/** The plain tables of the deposit receipt and the shift report. */
export function plainTableCss(settings: ReceiptSettings): string {
  const p = paperLayout(settings)
  return `.plainTable { border-collapse: collapse; width: ${p.tableWidth}; ${TABLE_LAYOUT} margin: 1mm 0; }
.plainTable th, .plainTable td { border: 1px solid black; padding: 1mm; text-align: left; font-size: ${p.smallText}; ${BREAK} }
`
}

/** The faint word behind the paid receipt and the test receipt. */
export const PAID_WATERMARK_CSS = `.watermark { position: fixed; top: 20%; left: 20%; transform: rotate(-45deg); font-size: 48pt; color: rgba(0, 0, 0, 0.1); white-space: nowrap; z-index: -1; }
`

/** The faint word centred on the deposit receipt and the shift report. */
export const CENTRED_WATERMARK_CSS = `.watermark { position: fixed; top: 50%; left: 50%; transform: translate(-50%, -50%) rotate(-45deg); font-size: 5em; color: rgba(0, 0, 0, 0.1); white-space: nowrap; pointer-events: none; z-index: -1; }
`

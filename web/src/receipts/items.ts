// The item table of the order slip, the paid receipt and the test receipt.
import { html, type Markup } from './escape'
import { aboveZero, type ReceiptContext } from './context'

interface ItemLine {
  brand?: unknown
  sellingPrice?: unknown
  qty?: unknown
  Sub?: unknown
  stockIn?: unknown
  [member: string]: unknown
}

export interface FooterRow {
  label: string
  amount: unknown
}

interface ItemTableOptions {
  narrow: boolean
  /** The item cell's text of line n (from 1). */
  itemName: (line: ItemLine, n: number) => unknown
  footer: FooterRow[]
}

/** The footer rows of a sale: discount, VAT and service charge only above 0, the total always. */
export function saleFooterRows(record: { discount?: unknown; VAT?: unknown; serviceCharge?: unknown; totalDue?: unknown }): FooterRow[] {
  const rows: FooterRow[] = []
  if (aboveZero(record.discount)) rows.push({ label: 'Discount: ', amount: record.discount })
  if (aboveZero(record.VAT)) rows.push({ label: 'VAT: ', amount: record.VAT })
  if (aboveZero(record.serviceCharge)) rows.push({ label: 'Service Charge: ', amount: record.serviceCharge })
  rows.push({ label: 'Total: ', amount: record.totalDue })
  return rows
}

/** The cart of a record; a record without one is refused. */
export function cartOf(record: { cart?: unknown }): ItemLine[] {
  if (!Array.isArray(record?.cart)) throw new Error('The record has no cart')
  return record.cart as ItemLine[]
}

export function buildItemTable(lines: ItemLine[], options: ItemTableOptions, ctx: ReceiptContext): Markup {
  const { narrow } = options
  const money = ctx.money
  const head = narrow
    ? html`<tr><th>Item</th><th>Total</th></tr>`
    : html`<tr><th>SN</th><th>Item</th><th>Qty</th><th>Price</th><th>Total</th></tr>`
  const rows = lines.map((line, index) => {
    const n = index + 1
    const name = options.itemName(line, n)
    if (narrow) {
      return html`<tr><td>${name}<br>@ ${money(line.sellingPrice)} X ${line.qty}</td><td>${money(line.Sub)}</td></tr>`
    }
    return html`<tr><td>${n}</td><td>${name}</td><td>${line.qty}</td><td>${money(line.sellingPrice)}<br>/${line.stockIn}</td><td>${money(line.Sub)}</td></tr>`
  })
  const span = narrow ? 2 : 5
  const foot = options.footer.map(
    (row) => html`<tr><td colspan="${span}" style="text-align: right;">${row.label}<b>${money(row.amount)}</b></td></tr>`,
  )
  return html`<table class="itemsTable"><thead>${head}</thead><tbody>${rows}</tbody><tfoot>${foot}</tfoot></table>`
}

/** The item cell of a sale: the brand, or the store's word for hidden items and the line number. */
export function saleItemName(settings: { hideSalesItem?: unknown; hideSalesItemTxt?: unknown } | null | undefined) {
  const hide = settings?.hideSalesItem === 'Y'
  const word = settings?.hideSalesItemTxt
  const hiddenWord = word === null || word === undefined || word === '' ? 'Item' : String(word)
  return (line: ItemLine, n: number): unknown => (hide ? `${hiddenWord} ${n}` : line.brand)
}

// Receipts are HTML made from back-end and cashier text (store names, brands, customer
// names, messages). Every value goes through escapeHtml once; only markup that these
// builders made themselves, the money form and the QR image address go in as they are.

const ENTITIES: Readonly<Record<string, string>> = Object.freeze({
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
})

/** A value as HTML text: "" for null or missing, everything else as its text, escaped. */
function escapeHtml(value: unknown): string {
  if (value === null || value === undefined) return ''
  return String(value).replace(/[&<>"']/g, (c) => ENTITIES[c] ?? c)
}

/** Markup that is inserted as it is: made by the html template, or trusted on purpose. */
export class Markup {
  constructor(readonly text: string) {}
  toString(): string {
    return this.text
  }
}

/**
 * Markup that needs no escaping: the money form (digits, separators and the currency
 * sign) and the QR code's data address. Never for text that came from a record.
 */
export function trusted(text: string): Markup {
  return new Markup(text)
}

function piece(value: unknown): string {
  if (value instanceof Markup) return value.text
  if (Array.isArray(value)) return value.map(piece).join('')
  if (value === false) return ''
  return escapeHtml(value)
}

/** A template whose every inserted value is escaped, except Markup (and lists of it). */
export function html(strings: TemplateStringsArray, ...values: unknown[]): Markup {
  let out = strings[0] ?? ''
  for (let i = 0; i < values.length; i++) out += piece(values[i]) + (strings[i + 1] ?? '')
  return new Markup(out)
}

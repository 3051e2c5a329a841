// Deterministic catalogue generator: the same (size, seed, mix) always gives the same
// stock rows, in the back end's form (numbers and lists as text). Besides ordinary
// products it mixes in the rows a till has to cope with: inactive products, repeated
// SIDs, rows that do not parse, expired products and negative stock.
import { mulberry32, pick, intBetween } from './prng.mjs'

export const DEFAULT_MIX = Object.freeze({
  inactive: 0.04,
  duplicate: 0.02,
  malformed: 0.01,
  expired: 0.03,
  negative: 0.03,
})

const ADJECTIVES = ['big', 'RED', 'fresh', 'golden', 'CLASSIC', 'mini', 'family', 'premium', 'spicy', 'sweet',
  'creamy', 'crunchy', 'light', 'extra', 'royal', 'tropical', 'honey', 'smoky', 'zesty', 'wild']
const NOUNS = ['apple', 'rice', 'Noodles', 'tea', 'coffee', 'biscuits', 'juice', 'milk', 'bread', 'butter',
  'soap', 'detergent', 'toothpaste', 'cereal', 'yoghurt', 'water', 'sardines', 'beans', 'sugar', 'salt',
  'pasta', 'cocoa', 'chocolate', 'crackers', 'oats', 'corned beef', 'tomato paste', 'groundnut oil']
const SIZES = ['100g', '250g', '500g', '1kg', '2kg', '50cl', '75cl', '1L', '1.5L', '6 x 33cl', '12 pack']
const MAKERS = ['Tillora Foods', 'Sunrise Ltd', 'Green Valley', 'Harbour Mills', 'Eastwind', 'Blue Ridge']
const GENERICS = ['paracetamol', 'ibuprofen', 'vitamin c', 'ascorbic acid', 'amoxicillin', 'zinc', 'iron']
const UNITS = ['Piece', 'Pack', 'Carton', 'Bottle', 'Sachet']

function ean13(n) {
  const body = ('20' + String(n).padStart(10, '0')).slice(-12)
  let sum = 0
  for (let i = 0; i < 12; i++) sum += Number(body[i]) * (i % 2 ? 3 : 1)
  return body + ((10 - (sum % 10)) % 10)
}

function money(value) {
  return value.toFixed(2)
}

function oddlySpaced(rand, text) {
  // Some brands come with stray blanks and mixed case, as typed in a back office.
  if (rand() < 0.15) return `  ${text.replace(/ /g, '   ')} `
  return text
}

/**
 * Stock rows for one store.
 * @param {{size:number, seed?:number, firstSID?:number, categories?:Array<string|number>, mix?:object}} plan
 */
export function generateCatalogue({ size, seed = 1, firstSID = 1001, categories = [1, 2, 3, 4], mix = {} }) {
  const m = { ...DEFAULT_MIX, ...mix }
  const rand = mulberry32(seed)
  const rows = []
  let nextSID = firstSID
  for (let i = 0; i < size; i++) {
    const roll = rand()
    if (rows.length > 0 && roll < m.duplicate) {
      // The same SID again with changed values: the till keeps the first place, last values.
      const earlier = rows[Math.floor(rand() * rows.length)]
      const again = { ...earlier, sellingPrice: money(Number(earlier.sellingPrice) + 50), stockVersion: String(Number(earlier.stockVersion) + 1) }
      rows.push(again)
      continue
    }
    const sid = nextSID++
    const cost = intBetween(rand, 20, 4000) * 5
    const price = Math.round(cost * (1.1 + rand() * 0.4) / 10) * 10
    const brand = `${pick(rand, ADJECTIVES)} ${pick(rand, NOUNS)}${rand() < 0.5 ? ' ' + pick(rand, SIZES) : ''}`
    const descKind = rand()
    const description = descKind < 0.1 ? '[]' : descKind < 0.15 ? '{}' : descKind < 0.2 ? '{"other":"","size":""}'
      : JSON.stringify({ other: `${pick(rand, MAKERS)} ${pick(rand, SIZES)}`, size: pick(rand, SIZES) })
    const tiers = rand() < 0.2
      ? JSON.stringify([{ qty: '6', price: money(price * 6 * 0.95), name: 'Pack of 6' }, { qty: '12', price: money(price * 12 * 0.9), name: 'Dozen' }])
      : rand() < 0.5 ? '[]' : ''
    const genericsKind = rand()
    const generics = genericsKind < 0.1 ? JSON.stringify([pick(rand, GENERICS), pick(rand, GENERICS)])
      : genericsKind < 0.55 ? '[]' : '[""]'
    const row = {
      SID: String(sid),
      productCode: ean13(sid),
      brand: oddlySpaced(rand, brand),
      description,
      categoryID: String(categories.length ? categories[i % categories.length] : 0),
      discounts: tiers,
      expiryDate: rand() < 0.6 ? `20${intBetween(rand, 30, 34)}-${String(intBetween(rand, 1, 12)).padStart(2, '0')}-28` : '',
      generics,
      manufacturer: pick(rand, MAKERS),
      productType: 'Goods',
      itemShowTill: '1',
      costPrice: money(cost),
      sellingPrice: money(price),
      stockIn: pick(rand, UNITS),
      stockQty: String(intBetween(rand, 0, 400)),
      stockVersion: '1',
      isActive: '1',
    }
    const kind = rand()
    let edge = m.duplicate
    if (kind < (edge += m.inactive)) row.isActive = '0'
    else if (kind < (edge += m.malformed)) {
      const how = sid % 3
      if (how === 0) row.description = '{"other": "broken'
      else if (how === 1) row.description = 'null'
      else delete row.generics
    } else if (kind < (edge += m.expired)) row.expiryDate = `20${intBetween(rand, 19, 23)}-0${intBetween(rand, 1, 9)}-15`
    else if (kind < (edge += m.negative)) row.stockQty = String(-intBetween(rand, 1, 20))
    rows.push(row)
  }
  return rows
}

/** Whether the stock-download flags keep a row (flags as the till sends them: "true"/"false"). */
export function rowPassesFlags(row, { noNegativeQty, noExpired }, today = new Date()) {
  if (noNegativeQty === 'true' && parseInt(row.stockQty, 10) < 0) return false
  if (noExpired === 'true' && isExpired(row.expiryDate, today)) return false
  return true
}

export function isExpired(expiryDate, today = new Date()) {
  const text = String(expiryDate ?? '').trim()
  if (!/^\d{4}-\d{2}-\d{2}/.test(text) || text.startsWith('0000')) return false
  return text.slice(0, 10) < today.toISOString().slice(0, 10)
}

/** A needle matches the code, the brand or the description text, ignoring case. */
export function rowMatchesNeedle(row, needle) {
  const n = String(needle ?? '').trim().toLowerCase()
  if (!n) return true
  return [row.productCode, row.brand, row.description].some((v) => String(v ?? '').toLowerCase().includes(n))
}

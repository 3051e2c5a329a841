// The seeded worlds the server can start with.
//   demo  - what `make run` shows: one chain, two stores, tills, an administrator, cashiers,
//           sales representatives, a set-up code, customers, banks, categories, a catalogue.
//   test  - the demo world with a catalogue full of awkward rows and cheap password hashes,
//           so that browser tests run fast and meet every kind of row.
//   empty - nothing at all; tests load their own world through the control API.
// Passwords are given in plain text here and hashed when the state is built.
import { generateCatalogue } from './catalogue.mjs'

export const DEMO_CREDENTIALS = Object.freeze({
  admin: { username: 'admin', password: 'admin123', note: 'administrator of both stores (the store picker opens)' },
  manager: { username: 'manager', password: 'manager123', note: 'administrator of Tillora Market only' },
  setupCode: { code: 'DEMO-SETUP-1', note: 'set-up code for Tillora Market, issued by manager' },
  cashier: { username: 'cashier', password: '1234', note: 'cashier of Tillora Market' },
  salesRep: { username: 'salesrep', password: '5678', note: 'sales representative of Tillora Market' },
  cashier2: { username: 'cashier2', password: '1234', note: 'cashier of Tillora Wholesale (dedicated cashier)' },
  salesRep2: { username: 'salesrep2', password: '5678', note: 'sales representative of Tillora Wholesale' },
})

const MARKET_SETTINGS = {
  Curr: 'NGN', PMode: 'M', SalesQty: 'N', SalesExp: 'N', TillDiscount: 'Y', VATNumber: '7.5',
  ServiceCharge: '0', ServiceChargeType: 'P', AutoPrint: 'N', DelSingle: 'Y', hideSalesItem: 'N',
  hideSalesItemTxt: '', SalesMsg: 'Thank you for shopping with us!', DisCash: 'Y', DisPOSTrans: 'Y',
}

const WHOLESALE_SETTINGS = {
  ...MARKET_SETTINGS, PMode: 'S', SalesQty: 'Y', SalesExp: 'Y', VATNumber: '0', ServiceCharge: '500',
  ServiceChargeType: 'F', AutoPrint: 'Y', DelSingle: 'N', SalesMsg: 'Goods sold are not returnable.',
}

function world({ catalogueMix, sizes }) {
  const stores = [
    { id: 1, name: 'Tillora Market', branch_name: 'Ikeja', address: '12 Allen Avenue, Ikeja, Lagos',
      phone_numbers: '0801 234 5678, 0809 876 5432', LogoVer: 'store-1-v1.png', dedicatedCashier: 0,
      settings: MARKET_SETTINGS },
    { id: 2, name: 'Tillora Wholesale', branch_name: 'Lekki', address: '4 Admiralty Way, Lekki Phase 1, Lagos',
      phone_numbers: '0701 555 0101', LogoVer: 'store-2-v1.png', dedicatedCashier: 1,
      settings: WHOLESALE_SETTINGS },
  ]
  for (const s of stores) s.logo = `storesDP/${s.LogoVer}`

  const tills = [
    { id: 101, code: 'TM-001', name: 'Front till 1', storeID: 1, assigned: 0, printSettings: '' },
    { id: 102, code: 'TM-002', name: 'Front till 2', storeID: 1, assigned: 0,
      printSettings: JSON.stringify({ selectedPrinter: 'default', copies: 2, scale: 100, layout: 'portrait',
        margins: { top: 0, bottom: 0, left: 0, right: 0 }, allowBackgroundGraphics: false, fontSize: '12px',
        headerFontSize: '14px', pageSize: 'thermal58', pageWidth: '50mm', pageHeight: '297mm', autoPrint: true,
        showQRCode: true }) },
    { id: 103, code: 'TM-003', name: 'Back office till', storeID: 1, assigned: '1', printSettings: '' },
    { id: 201, code: 'TW-001', name: 'Counter 1', storeID: 2, assigned: 0, printSettings: '' },
    { id: 202, code: 'TW-002', name: 'Counter 2', storeID: 2, assigned: 1, printSettings: '' },
  ]

  const users = [
    { id: 1, username: 'admin', plainPassword: 'admin123', name: 'Ada Obi', title: 'Mrs.', gender: 'female',
      roles: ['store-admin'], stores: [1, 2], DPVer: 'admin-v1.png' },
    { id: 2, username: 'manager', plainPassword: 'manager123', name: 'Tunde Bello', title: 'Mr.', gender: 'male',
      roles: ['store-admin'], stores: [1], DPVer: '' },
    { id: 11, username: 'cashier', plainPassword: '1234', name: 'Grace Eze', title: 'Ms.', gender: 'female',
      roles: ['cashier'], stores: [1], DPVer: 'cashier-v1.png' },
    { id: 12, username: 'salesrep', plainPassword: '5678', name: 'Musa Idris', title: 'Mr.', gender: 'male',
      roles: ['sales-rep'], stores: [1], DPVer: '' },
    { id: 21, username: 'cashier2', plainPassword: '1234', name: 'Kemi Ade', title: 'Ms.', gender: 'female',
      roles: ['cashier'], stores: [2], DPVer: 'cashier2-v1.png' },
    { id: 22, username: 'salesrep2', plainPassword: '5678', name: 'John Okafor', title: 'Mr.', gender: 'male',
      roles: ['sales-rep'], stores: [2], DPVer: '' },
  ]
  for (const u of users) u.dp = u.DPVer ? `usersDP/${u.DPVer}` : ''

  const categories = [
    { id: 1, name: 'Groceries', status: 'active', storeID: 1 },
    { id: 2, name: 'Drinks', status: 'active', storeID: 1 },
    { id: 3, name: 'Household', status: 'active', storeID: 1 },
    { id: 4, name: 'Pharmacy', status: 'active', storeID: 1 },
    { id: 5, name: 'Seasonal', status: 'inactive', storeID: 1 },
    { id: 6, name: 'Bulk foods', status: 'active', storeID: 2 },
    { id: 7, name: 'Beverages', status: 'active', storeID: 2 },
    { id: 8, name: 'Cleaning', status: 'inactive', storeID: 2 },
  ]

  const customers = [
    { id: 1, storeID: 1, name: 'Chidi Nwosu', phone: '08031234567', email: 'chidi@example.com', balance: '0', creditLimit: '-50000', status: 'active' },
    { id: 2, storeID: 1, name: 'Bola Ahmed', phone: '08059876543', email: '', balance: '-49500', creditLimit: '-50000', status: 'active' },
    { id: 3, storeID: 1, name: 'Ngozi Okeke', phone: '08124445566', email: '', balance: 12000, creditLimit: 0, status: 'active' },
    { id: 4, storeID: 1, name: 'Old Account', phone: '08000000000', email: '', balance: '0', creditLimit: '-1000', status: 'inactive' },
    { id: 5, storeID: 2, name: 'Lekki Foods Ltd', phone: '07011112222', email: 'buy@lekkifoods.example', balance: '-250000', creditLimit: '-1000000', status: 'active' },
  ]

  const posBanks = [
    { id: 1, storeID: 1, name: 'Moniepoint POS' },
    { id: 2, storeID: 1, name: 'Opay POS' },
    { id: 3, storeID: 2, name: 'Zenith POS' },
  ]
  const transferBanks = [
    { id: 1, storeID: 1, name: 'Tillora Market Ltd', number: '0123456789', bank: 'GTBank', isActive: '1' },
    { id: 2, storeID: 1, name: 'Tillora Market (old)', number: '9876543210', bank: 'First Bank', isActive: '0' },
    { id: 3, storeID: 2, name: 'Tillora Wholesale Ltd', number: '1122334455', bank: 'Access Bank', isActive: '1' },
  ]

  const catalogues = {
    1: generateCatalogue({ size: sizes[0], seed: 1, firstSID: 1001, categories: [1, 2, 3, 4], mix: catalogueMix }),
    2: generateCatalogue({ size: sizes[1], seed: 2, firstSID: 50001, categories: [6, 7], mix: catalogueMix }),
  }

  const setupCodes = [{ code: 'DEMO-SETUP-1', storeID: 1, userID: 2, active: true }]

  // Two orders of the wholesale store's sales representative, waiting for its cashier.
  const orderLines = (rows) => rows.slice(0, 2).map((r, i) => {
    const qty = i + 2
    return { SID: r.SID, Qty: qty, Cost: r.costPrice, Sub: String(Number(r.sellingPrice) * qty), Discounted: r.sellingPrice, Price: r.sellingPrice }
  })
  const wholesaleActive = catalogues[2].filter((r) => r.isActive === '1')
  const orders = [
    { invID: 1001, storeID: 2, userID: 22, user: 'John Okafor', invoiceCode: '2511201030150', status: 'pending',
      invoiceData: JSON.stringify(orderLines(wholesaleActive.slice(0, 2))), regTimestamp: '2025-11-20 10:30:15' },
    { invID: 1002, storeID: 2, userID: 22, user: 'John Okafor', invoiceCode: '2511201145020', status: 'pending',
      invoiceData: JSON.stringify(orderLines(wholesaleActive.slice(2, 4))), regTimestamp: '2025-11-20 11:45:02' },
  ]
  for (const o of orders) {
    const lines = JSON.parse(o.invoiceData)
    o.itemsCount = lines.length
    o.totalDue = String(lines.reduce((s, l) => s + Number(l.Sub), 0))
  }

  return {
    chain: { id: 1, name: 'Tillora Demo Markets' },
    stores, tills, users, categories, customers, posBanks, transferBanks, catalogues, setupCodes, orders,
  }
}

export const SEEDS = {
  demo: () => ({ ...world({ catalogueMix: { duplicate: 0, malformed: 0 }, sizes: [250, 120] }), hashCost: 10 }),
  test: () => ({ ...world({ catalogueMix: {}, sizes: [250, 60] }), hashCost: 4 }),
  empty: () => ({ chain: { id: 1, name: 'Empty' }, stores: [], tills: [], users: [], categories: [], customers: [],
    posBanks: [], transferBanks: [], catalogues: {}, setupCodes: [], orders: [], hashCost: 4 }),
}

export function seedWorld(name) {
  const make = SEEDS[name]
  if (!make) throw new Error(`unknown seed "${name}" (demo, test or empty)`)
  return make()
}
